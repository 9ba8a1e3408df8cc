/*
 * Checks the small ordering, range, lookup and clean-up helpers for recorded takes against
 * hand-made data, without an engine. The first test sorts shuffled vectors in place and reads them
 * back. The second puts values exactly on the edges of a range, where the helpers differ in
 * whether the upper end counts. The last builds a state and a song, then compares returned
 * iterators, removal counts and what is left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_rules/take_record_orders.h"
#include "tests/recording_rules/take_fixture.h"

namespace velmora::tests {
namespace {

TEST(TakeRecordOrders, StableOrdersKeepTiesInArrivalOrder)
{
    // The arguments are start, length and pitch. The sort goes by start and then pitch, so 0/60
    // comes first and 960/62 passes both 64s. The two notes at 960/64 have lengths 10 and 20 and
    // stay in arrival order, which the ids make visible.
    std::vector<Note> notes = {takeNote(960, 10, 64), takeNote(0, 10, 60), takeNote(960, 10, 62),
                               takeNote(960, 20, 64)};
    notes[0].id = "first 64";
    notes[3].id = "second 64";
    orderCompNotes(notes);
    std::vector<std::string> order;
    for (const Note& note : notes)
        order.push_back(std::to_string(note.startTick) + "/" + std::to_string(note.pitch) + note.id);
    EXPECT_EQ(order, (std::vector<std::string>{"0/60", "960/62", "960/64first 64", "960/64second 64"}));

    std::vector<ControllerEvent> controllers = {takeController(5, 7, 1), takeController(0, 7, 2),
                                                takeController(5, 1, 3)};
    // The tick alone decides here: at tick 5 controller 7 arrived before controller 1 and stays
    // there, giving the values 2, 1, 3.
    orderControllerEvents(controllers);
    EXPECT_EQ(controllers[0].value, 2);
    EXPECT_EQ(controllers[1].value, 1);
    EXPECT_EQ(controllers[2].value, 3);

    // At one tick a controller change comes before pitch bend, whatever arrived first.
    std::vector<AutomationMidiEvent> events = {
        {10, 0, 8192, true}, {10, 7, 1, false}, {0, 0, 1, true}, {10, 1, 2, false}};
    orderMidiControllerEvents(events);
    EXPECT_EQ(
        events,
        (std::vector<AutomationMidiEvent>{{0, 0, 1, true}, {10, 7, 1, false}, {10, 1, 2, false}, {10, 0, 8192, true}}));

    std::vector<RecordingCompSegment> segments(3);
    segments[0].start = 900;
    segments[1].start = 0;
    segments[2].start = 1ull << 63; // compared unsigned: last, not first
    orderCompSegments(segments);
    EXPECT_EQ(segments[0].start, 0u);
    EXPECT_EQ(segments[2].start, 1ull << 63);
}

TEST(TakeRecordOrders, RangeTestsAtTheirEdges)
{
    const auto point = [](std::int64_t tick) {
        AutomationPoint p;
        p.tick = tick;
        return p;
    };
    const auto midi = [](std::int64_t tick) { return AutomationMidiEvent{tick, 1, 0, false}; };
    struct Case {
        const char* name;
        bool actual;
        bool expected;
    };
    // Points and controller events count both ends of the range, while the MIDI window from 100 to
    // 200 holds 100 but not 200. A note overlaps when it starts before hi and ends after lo: 50 +
    // 51 = 101 does, 0 + 100 = 100 does not. By the same test a zero-length note counts at 150,
    // where 150 > 100, but not at 100.
    const Case cases[] = {
        {"points at lo and hi lie within", pointsWithinRange({point(100), point(200)}, 100, 200), true},
        {"a point past hi does not", pointsWithinRange({point(100), point(201)}, 100, 200), false},
        {"no points lie within", pointsWithinRange({}, 100, 200), true},
        {"a controller at lo counts", noControllerEventWithin({takeController(100, 1, 0)}, 100, 200), false},
        {"a controller at hi counts", noControllerEventWithin({takeController(200, 1, 0)}, 100, 200), false},
        {"a controller before lo does not", noControllerEventWithin({takeController(99, 1, 0)}, 100, 200), true},
        {"a MIDI event at hi is outside the window", noMidiEventInWindow({midi(200)}, 100, 200), true},
        {"a MIDI event at lo is inside", noMidiEventInWindow({midi(100)}, 100, 200), false},
        {"a note ending at lo does not overlap", noNoteOverlaps({takeNote(0, 100, 60)}, 100, 200), true},
        {"a note starting at hi does not overlap", noNoteOverlaps({takeNote(200, 10, 60)}, 100, 200), true},
        {"a note across lo overlaps", noNoteOverlaps({takeNote(50, 51, 60)}, 100, 200), false},
        {"a zero-length note inside overlaps", noNoteOverlaps({takeNote(150, 0, 60)}, 100, 200), false},
        {"a zero-length note at lo does not", noNoteOverlaps({takeNote(100, 0, 60)}, 100, 200), true},
        {"a note ending at the limit does not end after it", anyNoteEndsAfter({takeNote(0, 100, 60)}, 100), false},
        {"one tick more does", anyNoteEndsAfter({takeNote(1, 100, 60)}, 100), true},
        {"no notes end after anything", anyNoteEndsAfter({}, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;

    FrozenTrackPair pair;
    pair.sourceTrackId = "keys";
    pair.audioTrackId = "keys-audio";
    // One matching id is enough to refuse: the audio id in this call, the source id in the next.
    // With no pairs nothing can match, so even equal ids pass.
    EXPECT_FALSE(frozenPairsSpare({pair}, "other", "keys-audio"));
    EXPECT_FALSE(frozenPairsSpare({pair}, "keys", "other"));
    EXPECT_TRUE(frozenPairsSpare({pair}, "bass", "vox"));
    EXPECT_TRUE(frozenPairsSpare({}, "keys", "keys"));
}

TEST(TakeRecordOrders, LookupsAndCleanUps)
{
    RecordingState state;
    state.groups.resize(2);
    state.groups[0].id = "g1";
    state.groups[1].id = "g2";
    state.comps.resize(1);
    state.comps[0].id = "c1";
    state.comps[0].groupId = "g2";
    state.lanes.resize(3);
    state.lanes[0] = {"l1", "g2", "p1", "keys", "t1", "", false};
    state.lanes[1] = {"l2", "g2", "p2", "keys", "t2", "", false};
    state.lanes[2] = {"l3", "g2", "p2", "bass", "t3", "", false};
    RecordingCompSegment segment;
    segment.passId = "p2";
    EXPECT_EQ(findCompById(state.comps, state.comps[0]), state.comps.begin());
    // The group is found through the comp's groupId, not its own id, so c1 leads to g2 at index 1.
    EXPECT_EQ(findTakeGroupById(state.groups, state.comps[0]), state.groups.begin() + 1);
    // Group, pass and track must all match. l2 shares g2 and p2 with l3 and differs in the track,
    // so only index 2 fits.
    EXPECT_EQ(findLaneFor(state.lanes, state.groups[1], segment, "bass"), state.lanes.begin() + 2);
    EXPECT_EQ(findLaneFor(state.lanes, state.groups[0], segment, "bass"), state.lanes.end());
    RecordingComp stranger;
    stranger.id = "c9";
    stranger.groupId = "g9";
    EXPECT_EQ(findCompById(state.comps, stranger), state.comps.end());
    EXPECT_EQ(findTakeGroupById(state.groups, stranger), state.groups.end());

    std::vector<AutomationLane> lanes(3);
    lanes[0].id = "a";
    lanes[1].id = "b";
    lanes[2].id = "c";
    EXPECT_EQ(findAutomationLaneById(lanes, "b"), lanes.begin() + 1);
    // The id x matches no lane and is passed over, so the count reports lanes removed, not ids
    // asked for.
    EXPECT_EQ(removeAutomationLanesById(lanes, {"a", "x"}), 1u);
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0].id, "b");

    // "kit" is played only by a shared-kit placement; "loose" by nothing; "kept" is outside the set.
    Song song = clipSong();
    for (const char* id : {"kit", "loose", "kept", "clip"})
        addPatternTo(song, id);
    addMidiClip(song, 0, "c", 0, "clip");
    MidiClip placement;
    placement.id = "placement";
    placement.patternId = "kit";
    // The placement sits in the track's backups and not among its clips, so a clean-up that looked
    // at clips alone would drop kit.
    song.tracks[2].kitSourceBackups = {placement};
    EXPECT_EQ(removeUnusedPatterns(song, {"kit", "loose", "clip"}), 1u);
    std::vector<std::string> left;
    for (const MidiPattern& pattern : song.patterns)
        left.push_back(pattern.id);
    EXPECT_EQ(left, (std::vector<std::string>{"kit", "kept", "clip"}));
}

} // namespace
} // namespace velmora::tests
