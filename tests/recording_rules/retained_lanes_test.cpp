/*
 * Checks how retained lanes are grouped by pass, how the latest pass shared by the armed
 * destinations is picked, how empty MIDI lanes are removed and which identities are collected from
 * a song. Grouping comes first: it validates the lanes and puts them in destination order, and the
 * choice of a pass works on its result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_rules/retained_lanes.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/recording_rules/take_fixture.h"

namespace velmora::tests {
namespace {

RetainedAudioLane audioLane(const std::string& destination, std::uint32_t pass, std::int64_t frames, bool complete)
{
    RetainedAudioLane lane;
    lane.trackId = destination;
    lane.passIndex = pass;
    lane.length = frames;
    lane.complete = complete;
    return lane;
}

// Without a note the lane counts as empty whatever its tick range. The range is taken as given, so
// an end before the start can be built too.
RetainedMidiLane midiLane(const std::string& destination, std::int32_t pass, bool withNote, std::int64_t start = 0,
                          std::int64_t end = 3840)
{
    RetainedMidiLane lane;
    lane.trackId = destination;
    lane.passIndex = pass;
    lane.startTick = start;
    lane.endTick = end;
    lane.complete = true;
    if (withNote)
        lane.recorded.notes = {takeNote(start, 240, 60)};
    return lane;
}

const std::vector<std::string> destinations = {"a", "b"};

TEST(RetainedLanes, GroupingRefusesTheFirstBadLane)
{
    struct Case {
        const char* name;
        std::vector<RetainedAudioLane> lanes;
        std::string refusal;
    };
    // Index i gives pass i / 2 % 256, so from i = 512 on the same destination and pass come round
    // again.
    std::vector<RetainedAudioLane> limit(maxRetainedLanes);
    for (std::size_t i = 0; i < limit.size(); ++i)
        limit[i] = audioLane(i % 2 ? "a" : "b", static_cast<std::uint32_t>(i / 2 % 256), 10, true);
    std::vector<RetainedAudioLane> repeatedAcrossLimit = limit; // repeats, but the count is checked first
    // The extra lane also has an unknown destination and a pass out of range; the count refusal
    // must win over those as well.
    repeatedAcrossLimit.push_back(audioLane("x", 300, 10, true));
    // Pass 255 is the last one accepted. The final case shows that a destination may return in a
    // later pass and that two destinations may share one.
    const Case cases[] = {
        {"16,385 lanes", repeatedAcrossLimit, "Too many retained recording lanes."},
        {"pass 256",
         {audioLane("a", 255, 10, true), audioLane("b", 256, 10, true)},
         "A take has an unknown destination or pass index."},
        {"a destination that was not armed",
         {audioLane("c", 0, 10, true)},
         "A take has an unknown destination or pass index."},
        {"one destination twice in a pass",
         {audioLane("a", 1, 10, true), audioLane("a", 1, 5, true)},
         "A recording pass repeats a destination."},
        {"one destination in two passes and two in one",
         {audioLane("a", 1, 10, true), audioLane("a", 2, 10, true), audioLane("b", 2, 10, true)},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalText<RecordingStateError>([&] { groupAudioLanesByPass(c.lanes, destinations); }), c.refusal);
    }
    // 16,384 lanes are fine when nothing repeats: 128 passes of two destinations each, 64 times over.
    std::vector<RetainedAudioLane> many;
    std::vector<std::string> wide;
    for (int d = 0; d < 64; ++d)
        wide.push_back("d" + std::to_string(d));
    // 64 destinations in each of 256 passes make 16,384 lanes, exactly the limit, with no pair
    // repeated.
    for (std::uint32_t pass = 0; pass < 256; ++pass)
        for (const auto& destination : wide)
            many.push_back(audioLane(destination, pass, 10, true));
    ASSERT_EQ(many.size(), maxRetainedLanes);
    EXPECT_EQ(groupAudioLanesByPass(many, wide).size(), 256u);

    // An empty MIDI lane is not listed but still takes its destination in the pass.
    const std::vector<RetainedMidiLane> midi = {midiLane("b", 0, false), midiLane("a", 0, true)};
    const auto grouped = groupMidiLanesByPass(midi, destinations);
    ASSERT_EQ(grouped.at(0).size(), 1u);
    EXPECT_EQ(grouped.at(0)[0]->trackId, "a");
    // A pass holding nothing but an empty lane gets no entry.
    EXPECT_TRUE(groupMidiLanesByPass({midiLane("b", 3, false)}, destinations).empty());
    EXPECT_EQ(refusalText<RecordingStateError>([&] {
                  groupMidiLanesByPass({midiLane("b", 0, false), midiLane("b", 0, true)}, destinations);
              }),
              "A recording pass repeats a destination.");
}

TEST(RetainedLanes, TheLatestCommonPassPrefersAWholeOne)
{
    struct Case {
        const char* name;
        std::vector<RetainedAudioLane> lanes;
        CommonPass expected;
    };
    // The expected values are the pass, whether one was found, the usable length and whether the
    // pass is whole. In the first case pass 2 lacks "b" and pass 1 is uneven, so the older pass 0
    // wins with both lanes complete at 1,000 frames. Without a whole pass the newest shared one is
    // used, cut to its shortest lane: min(1000, 900) = 900. A lane of length 0 rules its pass out.
    const Case cases[] = {
        {"pass 0 whole, pass 1 uneven, pass 2 one-sided",
         {audioLane("b", 0, 1000, true), audioLane("a", 0, 1000, true), audioLane("a", 1, 1000, true),
          audioLane("b", 1, 900, true), audioLane("a", 2, 1000, true)},
         {0, true, 1000, true}},
        {"without a whole pass the latest shared one, cut short",
         {audioLane("a", 0, 1000, true), audioLane("a", 1, 1000, true), audioLane("b", 1, 900, true),
          audioLane("a", 2, 1000, true)},
         {1, true, 900, false}},
        {"an unfinished lane makes the pass partial",
         {audioLane("a", 4, 500, true), audioLane("b", 4, 500, false)},
         {4, true, 500, false}},
        {"a silent lane disqualifies its pass", {audioLane("a", 0, 0, true), audioLane("b", 0, 500, true)}, {}},
        {"nothing shared", {audioLane("a", 0, 500, true), audioLane("b", 1, 500, true)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 2 is the number of destinations a pass must hold to be common.
        EXPECT_EQ(latestCommonAudioPass(groupAudioLanesByPass(c.lanes, destinations), 2), c.expected);
    }
    const auto grouped = groupAudioLanesByPass(cases[0].lanes, destinations);
    EXPECT_EQ(grouped.at(0)[0]->trackId, "a"); // destination order, not capture order
    EXPECT_FALSE(passHasIncompleteLane(grouped.at(0)));
    EXPECT_TRUE(passHasIncompleteLane(groupAudioLanesByPass(cases[2].lanes, destinations).at(4)));

    // MIDI lengths are ranges; one ending before its start counts as nothing.
    const std::vector<RetainedMidiLane> midi = {midiLane("a", 0, true, 0, 3840), midiLane("b", 0, true, 0, 1920),
                                                midiLane("a", 1, true, 4000, 3000), midiLane("b", 1, true, 0, 100)};
    // Pass 1 is newer, but its lane "a" runs from 4,000 to 3,000 and so has no length; pass 0
    // remains, cut to the shorter 1,920 ticks.
    EXPECT_EQ(latestCommonMidiPass(groupMidiLanesByPass(midi, destinations), 2), (CommonPass{0, true, 1920, false}));
}

TEST(RetainedLanes, EmptyMidiLanesAreDroppedInPlace)
{
    std::vector<RetainedMidiLane> lanes = {midiLane("a", 0, false), midiLane("a", 1, true), midiLane("b", 0, false),
                                           midiLane("b", 1, true)};
    // Used like std::remove: the lanes that stay keep their order and the returned iterator marks
    // their end. Without the erase the vector would still hold four lanes.
    lanes.erase(removeEmptyMidiLanes(lanes.begin(), lanes.end()), lanes.end());
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0].trackId, "a");
    EXPECT_EQ(lanes[1].trackId, "b");
    EXPECT_EQ(lanes[1].passIndex, 1);
}

TEST(RetainedLanes, SongIdentitiesCoverPatternsTracksPlacementsAndLanes)
{
    Song song = clipSong();
    addPatternTo(song, "p1");
    addMidiClip(song, 0, "clip-1", 0);
    MidiClip placement;
    placement.id = "kit-placement";
    song.tracks[2].kitSourceBackups = {placement};
    AutomationLane lane;
    lane.id = "lane-1";
    song.automationLanes = {lane};
    // Compared as a whole set, so an identity too many fails as surely as a missing one. The
    // placement kept in kitSourceBackups counts too.
    EXPECT_EQ(collectTakeSongIdentities(song),
              (std::set<std::string>{"p1", "keys", "clip-1", "vox", "bass", "kit-placement", "lane-1"}));
}

} // namespace
} // namespace velmora::tests
