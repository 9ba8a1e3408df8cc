/*
 * Checks how empty clips stacked under another clip are found, removed, reported and replaced in
 * the selection. A clip counts as hidden when its pattern is empty, nothing else uses that
 * pattern, and another clip on the same track has the same start and length. Finding lists each
 * hidden clip with the clip that covers it. Removal leaves the locked ones in place, and its
 * result feeds both the message and the step that moves the selection to the covering clips.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clip_editing/hidden_duplicates.h"
#include "tests/clip_editing/clip_song_fixture.h"

namespace velmora {
namespace {

using Ids = std::vector<std::string>;

// An empty pattern of its own for a new MIDI clip.
void addEmptyClip(Song& song, int track, const std::string& id, std::int64_t start, std::int64_t length = 3840)
{
    // The pattern must be in the song before addMidiClip runs, which would otherwise create one
    // with two notes under the missing id. One pattern per clip keeps it unshared.
    MidiPattern pattern;
    pattern.id = "empty-" + id;
    pattern.lengthTicks = length;
    song.patterns.push_back(pattern);
    tests::addMidiClip(song, track, id, start, pattern.id, length);
}

struct Found {
    std::string clip;
    std::string covering;
    bool locked;
};

std::vector<Found> found(const Song& song)
{
    std::vector<Found> result;
    for (const HiddenDuplicateClip& hidden : findHiddenDuplicateClips(song))
        result.push_back({hidden.clipId, hidden.coveringClipId, hidden.locked});
    return result;
}

TEST(HiddenDuplicates, OnlyEmptyClipsOfTheirOwnUnderAnotherOfTheSamePlacementAreFound)
{
    struct Case {
        const char* what;
        void (*build)(Song&);
        std::vector<Found> expected;
    };
    const Case cases[] = {
        {"two empty clips: the second is hidden under the first",
         [](Song& s) {
             addEmptyClip(s, 0, "e1", 0);
             addEmptyClip(s, 0, "e2", 0);
         },
         {{"e2", "e1", false}}},
        {"empty, with notes, empty: both empty ones are under the one with notes",
         [](Song& s) {
             addEmptyClip(s, 0, "e1", 0);
             // n1 plays the two-note pattern p1, so it covers e1 even though e1 is stored before
             // it.
             tests::addMidiClip(s, 0, "n1", 0);
             addEmptyClip(s, 0, "e2", 0);
         },
         {{"e1", "n1", false}, {"e2", "n1", false}}},
        {"same start, another length: no group",
         [](Song& s) {
             addEmptyClip(s, 0, "e1", 0);
             // Clip and pattern are both 1920 long, so e2 ends before e1 and the two do not
             // coincide.
             addEmptyClip(s, 0, "e2", 0, 1920);
         },
         {}},
        {"clips on two tracks at one place: no group",
         [](Song& s) {
             addEmptyClip(s, 0, "e1", 0);
             addEmptyClip(s, 2, "e2", 0);
         },
         {}},
        {"a linked copy is never hidden and covers the empty one",
         [](Song& s) {
             addEmptyClip(s, 0, "e1", 0);
             addEmptyClip(s, 0, "e2", 0);
             // The copy keeps e1's pattern id, so that pattern is used by two clips. e1 must stay,
             // even though the link sits elsewhere at 7680.
             MidiClip linked = s.tracks[0].midiClips[0];
             linked.id = "link";
             linked.startTick = 7680;
             s.tracks[0].midiClips.push_back(linked);
         },
         {{"e2", "e1", false}}},
        {"a pattern a shared kit keeps is never hidden, and covers",
         [](Song& s) {
             addEmptyClip(s, 0, "e1", 0);
             addEmptyClip(s, 0, "e2", 0);
             // The backup holds e2 and with it the pattern id. That turns the first case round: e1
             // is now the hidden one, although it is stored first.
             s.tracks[2].kitSourceBackups.push_back(s.tracks[0].midiClips[1]);
         },
         {{"e1", "e2", false}}},
        {"a clip whose pattern is missing covers",
         [](Song& s) {
             addEmptyClip(s, 0, "e1", 0);
             addEmptyClip(s, 0, "e2", 0);
             // e1 now names a pattern the song does not have, so it is not taken for an empty clip
             // and stays as the cover.
             s.tracks[0].midiClips[0].patternId = "missing";
         },
         {{"e2", "e1", false}}},
        {"groups by start, then length",
         [](Song& s) {
             // Stored with the latest start first, but listed by start and then length: (0, 1920),
             // (0, 7680), (7680, 3840).
             addEmptyClip(s, 0, "late", 7680);
             addEmptyClip(s, 0, "late2", 7680);
             addEmptyClip(s, 0, "long", 0, 7680);
             addEmptyClip(s, 0, "short", 0, 1920);
             addEmptyClip(s, 0, "long2", 0, 7680);
             addEmptyClip(s, 0, "short2", 0, 1920);
         },
         {{"short2", "short", false}, {"long2", "long", false}, {"late2", "late", false}}},
        {"locked clips are listed as locked",
         [](Song& s) {
             addEmptyClip(s, 0, "e1", 0);
             addEmptyClip(s, 0, "e2", 0);
             addEmptyClip(s, 2, "f1", 0);
             addEmptyClip(s, 2, "f2", 0);
             // One lock sits on the clip, the other on the track; both must show up on the hidden
             // clip.
             s.tracks[0].midiClips[1].locked = true;
             s.tracks[2].locked = true;
         },
         {{"e2", "e1", true}, {"f2", "f1", true}}},
    };
    for (const Case& c : cases) {
        Song song = tests::clipSong();
        c.build(song);
        const auto result = found(song);
        // The loop reads both lists with one index, so a different size has to stop the test here.
        ASSERT_EQ(result.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < result.size(); ++i) {
            EXPECT_EQ(result[i].clip, c.expected[i].clip) << c.what;
            EXPECT_EQ(result[i].covering, c.expected[i].covering) << c.what;
            EXPECT_EQ(result[i].locked, c.expected[i].locked) << c.what;
        }
    }
}

TEST(HiddenDuplicates, RemovalTakesClipAndPatternAndCountsWhatStays)
{
    Song song = tests::clipSong();
    addEmptyClip(song, 0, "e1", 0);
    addEmptyClip(song, 0, "e2", 0);
    addEmptyClip(song, 0, "e3", 0);
    addEmptyClip(song, 2, "f1", 0);
    addEmptyClip(song, 2, "f2", 0);
    song.tracks[0].midiClips[2].locked = true; // e3
    // A locked section over f2 refuses its removal.
    Section section;
    // One bar from bar 0 is ticks 0 to 3840, the full extent of all five clips. So e2 on keys is
    // kept as well as f2, and with the locked e3 the count is 3.
    section.startBar = 0;
    section.barCount = 1;
    section.locked = true;
    song.sections.push_back(section);
    Song unlockedSection = song;
    // With the section open, only the lock on e3 is left: e2 and f2 go, and one clip is kept.
    unlockedSection.sections.back().locked = false;

    struct Case {
        const char* what;
        Song song;
        Ids removed;
        std::size_t kept;
        const char* message;
    };
    const Case cases[] = {
        {"a locked section keeps them",
         song,
         {},
         3,
         "No hidden duplicate clips were removed. 3 locked clips were left in place. Unlock to remove."},
        {"one locked clip stays",
         unlockedSection,
         {"e2", "f2"},
         1,
         "Removed 2 hidden duplicate clips stacked under another clip. Nothing that plays changed; Undo puts them "
         "back. 1 locked clip was left in place. Unlock to remove."},
    };
    for (const Case& c : cases) {
        // Removal edits the song in place, so each case works on a copy and keeps its own song for
        // the comparison when nothing was removed.
        Song edited = c.song;
        const HiddenDuplicateRemoval removal = removeHiddenDuplicateClips(edited);
        Ids removed;
        for (const HiddenDuplicateClip& hidden : removal.removed) {
            removed.push_back(hidden.clipId);
            EXPECT_EQ(edited.findMidiClip({hidden.trackId, hidden.clipId}), nullptr) << c.what;
            EXPECT_EQ(edited.findPattern(hidden.patternId), nullptr) << c.what;
        }
        EXPECT_EQ(removed, c.removed) << c.what;
        EXPECT_EQ(removal.keptCount, c.kept) << c.what;
        EXPECT_EQ(hiddenDuplicateRemovalMessage(removal.removed.size(), removal.keptCount), c.message) << c.what;
        if (removed.empty())
            EXPECT_EQ(edited, c.song) << c.what;
        // What is left holds no removable duplicate but the kept ones.
        EXPECT_EQ(findHiddenDuplicateClips(edited).size(), c.kept) << c.what;
    }
}

TEST(HiddenDuplicates, MessagesForEveryCount)
{
    struct Case {
        std::size_t removed;
        std::size_t kept;
        const char* text;
    };
    // Noun and verb follow each count by itself, and the sentence on kept clips is absent when
    // that count is 0.
    const Case cases[] = {
        {0, 0, "No hidden duplicate clips found."},
        {1, 0,
         "Removed 1 hidden duplicate clip stacked under another clip. Nothing that plays changed; Undo puts "
         "them back."},
        {0, 2, "No hidden duplicate clips were removed. 2 locked clips were left in place. Unlock to remove."},
        {1, 1,
         "Removed 1 hidden duplicate clip stacked under another clip. Nothing that plays changed; Undo puts "
         "them back. 1 locked clip was left in place. Unlock to remove."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hiddenDuplicateRemovalMessage(c.removed, c.kept), c.text) << c.removed << " " << c.kept;
    EXPECT_EQ(hiddenDuplicateOpenNote(1),
              "This project has 1 empty clip hidden under another clip. Choose Edit > "
              "Remove hidden duplicate clips to clean up.");
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(hiddenDuplicateOpenNote(3).rfind("This project has 3 empty clips hidden", 0), 0u);
}

TEST(HiddenDuplicates, TheSelectionMovesToTheCoveringClipsOnce)
{
    HiddenDuplicateRemoval removal;
    removal.removed = {{"keys", "e2", "p-e2", "e1", false}, {"bass", "f2", "p-f2", "f1", false}};
    ClipSelection selection;
    selection.selectedTrackIndex = 0;
    selection.primaryClipId = "e2";
    selection.selectedClipIds = {"e2", "e1", "other"};
    // The pair (keys, e2) turns into (keys, e1), which is already there and is kept once. (bass,
    // e2) stays, because e2 was removed from keys, not from bass.
    selection.timelineClipSelection = {{"keys", "e2"}, {"keys", "e1"}, {"bass", "f2"}, {"bass", "e2"}};
    // The selection knows its track by index alone, while the removal names tracks by id, so the
    // caller has to pass the matching id.
    moveSelectionToCoveringClips(selection, "keys", removal);
    EXPECT_EQ(selection.primaryClipId, "e1");
    EXPECT_EQ(selection.selectedClipIds, (Ids{"e1", "other"}));
    EXPECT_EQ(selection.timelineClipSelection,
              (std::vector<TimelineClipRef>{{"keys", "e1"}, {"bass", "f1"}, {"bass", "e2"}}));

    // Without a selected track the identities of the selected track are not looked up.
    ClipSelection none;
    none.selectedTrackIndex = -1;
    none.primaryClipId = "e2";
    moveSelectionToCoveringClips(none, "", removal);
    EXPECT_EQ(none.primaryClipId, "e2");
}

} // namespace
} // namespace velmora
