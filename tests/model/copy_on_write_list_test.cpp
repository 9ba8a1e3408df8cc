// The long lists of a song are shared between copies until one copy changes:
// every change reaches only the copy it was made on, whatever way it was made,
// and a reference handed out before a copy never reaches the copy.

#include "model/copy_on_write_list.h"
#include "model/note.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

CopyOnWriteList<Note> threeNotes()
{
    std::vector<Note> notes(3);
    for (int i = 0; i < 3; ++i) {
        notes[static_cast<std::size_t>(i)].startTick = 960 * i;
        notes[static_cast<std::size_t>(i)].pitch = 60 + i;
        notes[static_cast<std::size_t>(i)].id = "note-" + std::to_string(i);
    }
    CopyOnWriteList<Note> list(std::move(notes));
    return list;
}

std::vector<std::int32_t> pitches(const CopyOnWriteList<Note>& list)
{
    std::vector<std::int32_t> result;
    for (const Note& note : list)
        result.push_back(note.pitch);
    return result;
}

TEST(CopyOnWriteList, EveryKindOfChangeReachesOnlyTheCopyItWasMadeOn)
{
    struct Change {
        const char* name;
        std::function<void(CopyOnWriteList<Note>&)> apply;
        std::vector<std::int32_t> expected;
    };
    const Note extra{.pitch = 70};
    const std::vector<Change> changes = {
        {"element", [](auto& list) { list[1].pitch = 1; }, {60, 1, 62}},
        {"iteration",
         [](auto& list) {
             for (Note& note : list)
                 note.pitch += 10;
         },
         {70, 71, 72}},
        {"push_back", [&](auto& list) { list.push_back(extra); }, {60, 61, 62, 70}},
        {"emplace_back", [](auto& list) { list.emplace_back().pitch = 5; }, {60, 61, 62, 5}},
        {"insert at a position read before the change",
         [&](auto& list) { list.insert(std::as_const(list).begin() + 1, extra); },
         {60, 70, 61, 62}},
        {"erase at a position read before the change",
         [](auto& list) { list.erase(std::as_const(list).begin()); },
         {61, 62}},
        {"erase a range", [](auto& list) { list.erase(list.begin() + 1, list.end()); }, {60}},
        {"erase_if through the items",
         [](auto& list) { std::erase_if(list.edit(), [](const Note& n) { return n.pitch == 61; }); },
         {60, 62}},
        {"sort",
         [](auto& list) { std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.pitch > b.pitch; }); },
         {62, 61, 60}},
        {"clear", [](auto& list) { list.clear(); }, {}},
        {"resize", [](auto& list) { list.resize(1); }, {60}},
        {"assign a vector", [&](auto& list) { list = std::vector<Note>{extra}; }, {70}},
        {"a mutable vector reference",
         [](auto& list) {
             std::vector<Note>& items = list;
             items.pop_back();
         },
         {60, 61}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const CopyOnWriteList<Note> original = threeNotes();
        CopyOnWriteList<Note> copy = original;
        EXPECT_TRUE(copy.sharesWith(original));
        change.apply(copy);
        EXPECT_EQ(pitches(copy), change.expected);
        EXPECT_EQ(pitches(original), (std::vector<std::int32_t>{60, 61, 62}));
        EXPECT_FALSE(copy.sharesWith(original));
    }
}

TEST(CopyOnWriteList, AReferenceHandedOutBeforeACopyNeverReachesTheCopy)
{
    CopyOnWriteList<Note> list = threeNotes();
    Note& first = list[0];
    CopyOnWriteList<Note> copy = list; // the list has handed out a reference: the copy owns its items
    EXPECT_FALSE(copy.sharesWith(list));
    first.pitch = 1;
    EXPECT_EQ(list[0].pitch, 1);
    EXPECT_EQ(std::as_const(copy)[0].pitch, 60);

    // Once settled (no reference remains), copies share again and stay apart on change.
    list.settle();
    CopyOnWriteList<Note> shared = list;
    EXPECT_TRUE(shared.sharesWith(list));
    shared[2].pitch = 3;
    EXPECT_EQ(pitches(list), (std::vector<std::int32_t>{1, 61, 62}));
    EXPECT_EQ(pitches(shared), (std::vector<std::int32_t>{1, 61, 3}));

    // Assigning over a list that handed out a reference keeps the reference valid.
    CopyOnWriteList<Note> target = threeNotes();
    Note& kept = target[0];
    target = shared;
    kept.pitch = 9;
    EXPECT_EQ(std::as_const(target)[0].pitch, 9);
    EXPECT_EQ(std::as_const(shared)[0].pitch, 1);
}

TEST(CopyOnWriteList, DerivedValuesAreKeptOnlyWhileTheItemsCannotChange)
{
    CopyOnWriteList<Note> list = threeNotes();
    std::uint64_t value = 0;
    list.keepDerived(0, 42);
    ASSERT_TRUE(list.recallDerived(0, value));
    EXPECT_EQ(value, 42u);

    const CopyOnWriteList<Note> copy = list;
    ASSERT_TRUE(copy.recallDerived(0, value)); // shared items share what was derived from them

    list[0].pitch = 1; // changed: nothing kept, neither now nor after a later keep
    EXPECT_FALSE(list.recallDerived(0, value));
    list.keepDerived(0, 7);
    EXPECT_FALSE(list.recallDerived(0, value));
    list.settle();
    EXPECT_FALSE(list.recallDerived(0, value));
    list.keepDerived(0, 7);
    EXPECT_TRUE(list.recallDerived(0, value));
    EXPECT_EQ(value, 7u);
    ASSERT_TRUE(copy.recallDerived(0, value)); // the other copy's items and values are its own
    EXPECT_EQ(value, 42u);
}

TEST(CopyOnWriteList, ManyThreadsCopyAndReadOneListWhileEachChangesItsOwnCopy)
{
    CopyOnWriteList<Note> source = threeNotes();
    source.settle();
    std::vector<std::thread> threads;
    std::vector<int> sums(8, 0);
    for (std::size_t t = 0; t < sums.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round) {
                CopyOnWriteList<Note> copy = std::as_const(source);
                copy[0].pitch = static_cast<std::int32_t>(t);
                sums[t] += std::as_const(copy)[0].pitch + std::as_const(source)[0].pitch;
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < sums.size(); ++t)
        EXPECT_EQ(sums[t], 2000 * (static_cast<int>(t) + 60));
    EXPECT_EQ(pitches(source), (std::vector<std::int32_t>{60, 61, 62}));
}

} // namespace
} // namespace velmora
