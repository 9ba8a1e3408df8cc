// Keeping a recovered recent performance, without a workspace: the source song's tick
// and two-hour limits, the takes' destination and clock checks, the placement on the
// original tracks (all or nothing, pitch bends in a bend lane, kit-wide streams once)
// and the memory of kept performances.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/workspace/recent_midi/recent_midi_keep.h"
#include "model/song.h"
#include "tests/recording_rules/take_fixture.h"

namespace velmora {
namespace {

using tests::refusalText;
using tests::takeBend;
using tests::takeController;
using tests::takeNote;

constexpr std::int64_t bar = 3840;

// One recovered pass per track, each with a note; the source is the clip tests' song.
RetrospectiveMidiRecovery performanceOn(const Song& source, const std::vector<std::string>& tracks,
                                        std::int64_t start = 0, std::int64_t end = 2 * bar)
{
    RetrospectiveMidiRecovery performance;
    performance.id = 3;
    performance.documentIdentity = 5;
    performance.startTick = start;
    performance.endTick = end;
    performance.song = std::make_shared<const Song>(source);
    for (const std::string& track : tracks) {
        RecoveredMidiPass recovered;
        recovered.route.trackId = track;
        recovered.pass.trackId = track;
        recovered.pass.startTick = start;
        recovered.pass.endTick = end;
        recovered.pass.startClock = 100;
        recovered.pass.endClock = 900;
        recovered.pass.recorded.notes = {takeNote(start + 960, 480, 60)};
        performance.passes.push_back(recovered);
    }
    return performance;
}

TEST(RecentMidiRecoverySong, RefusesTicksAndTimesPastTheCeilingsAndLengthensAShortSong)
{
    Song fast = tests::clipSong();
    fast.tempoMode = 0;
    fast.settings.baseTempo = 1000.0; // 115,200,000 ticks are exactly two hours
    fast.tempos[0].bpm = 1000.0;
    const Song slow = tests::clipSong(); // 120 BPM: two hours end at tick 13,824,000
    const std::string ticks = "Recent MIDI exceeds the musical tick ceiling.";
    const std::string hours = "Recent MIDI exceeds the two-hour arrangement limit.";
    const struct Case {
        const char* name;
        const Song& song;
        std::int64_t start, end;
        std::string refusal;
    } cases[]{
        {"ends at the tick ceiling", fast, 0, 115'200'000, ""}, {"one tick past it", fast, 0, 115'200'001, ticks},
        {"starts before the song", slow, -1, bar, ticks},       {"empty window", slow, bar, bar, ticks},
        {"ends at two hours", slow, 0, 13'824'000, ""},         {"one tick past two hours", slow, 0, 13'824'001, hours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RetrospectiveMidiRecovery performance = performanceOn(c.song, {"keys"}, c.start, c.end);
        EXPECT_EQ(refusalText<std::invalid_argument>([&] { desktop::recentMidiRecoverySong(performance); }), c.refusal);
    }

    // The eight-bar song grows to reach a performance that ends in bar 11.
    const Song grown = desktop::recentMidiRecoverySong(performanceOn(slow, {"keys"}, bar, 10 * bar + 5));
    EXPECT_EQ(grown.lengthTicks(), 10 * bar + 5);
    EXPECT_EQ(grown.arrangementBars, 11);
    EXPECT_EQ(desktop::recentMidiRecoverySong(performanceOn(slow, {"keys"})).lengthTicks(), 8 * bar);

    RetrospectiveMidiRecovery sourceless = performanceOn(slow, {"keys"});
    sourceless.song = nullptr;
    RetrospectiveMidiRecovery takeless = performanceOn(slow, {});
    for (const auto* performance : {&sourceless, &takeless})
        EXPECT_EQ(refusalText<std::invalid_argument>([&] { desktop::recentMidiRecoverySong(*performance); }),
                  "The original recent performance is unavailable.");
}

TEST(RecentMidiTakes, EveryTakeMustStillNameItsRouteTrackAndThePerformanceClock)
{
    const Song song = tests::clipSong();
    const std::string refusal = "The recent performance no longer matches its original destination or clock.";
    const struct Case {
        const char* name;
        std::function<void(RecoveredMidiPass&)> change;
        std::string refusal;
    } cases[]{
        {"unchanged", [](RecoveredMidiPass&) {}, ""},
        {"moved to another track", [](RecoveredMidiPass& p) { p.pass.trackId = "keys"; }, refusal},
        {"starts elsewhere", [](RecoveredMidiPass& p) { p.pass.startTick += 1; }, refusal},
        {"ends elsewhere", [](RecoveredMidiPass& p) { p.pass.endTick -= 1; }, refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RetrospectiveMidiRecovery performance = performanceOn(song, {"keys", "bass"});
        c.change(performance.passes[1]);
        EXPECT_EQ(refusalText<std::invalid_argument>([&] { desktop::recentMidiTakes(performance); }), c.refusal);
    }
    const auto takes = desktop::recentMidiTakes(performanceOn(song, {"keys", "bass"}));
    ASSERT_EQ(takes.size(), 2u);
    EXPECT_EQ(takes[1].trackId, "bass");
}

TEST(KeepRecoveredRecentMidi, PlacesEveryTakeOnItsTrackOrNoneAtAll)
{
    const Song source = tests::clipSong();
    // Both takes fit: one clip each, on keys (0) and bass (2), bends in a lane of keys.
    {
        Song target = source;
        std::vector<MidiTakePass> takes = desktop::recentMidiTakes(performanceOn(source, {"keys", "bass"}));
        takes[0].recorded.pitchWheelPoints = {takeBend(bar, 9000), takeBend(bar + 200, 8192)};
        const auto placements = desktop::keepRecoveredMidi(target, source, takes, 0);
        ASSERT_EQ(placements.size(), 2u);
        EXPECT_EQ(placements[0].trackIndex, 0);
        EXPECT_EQ(placements[1].trackIndex, 2);
        for (const desktop::RecentMidiPlacement& placement : placements) {
            const auto& clips = target.tracks[static_cast<std::size_t>(placement.trackIndex)].midiClips;
            ASSERT_EQ(clips.size(), 1u);
            EXPECT_EQ(clips[0].id, placement.clipId);
            ASSERT_NE(target.findPattern(clips[0].patternId), nullptr);
            EXPECT_EQ(target.findPattern(clips[0].patternId)->notes.size(), 1u);
        }
        ASSERT_EQ(target.automationLanes.size(), 1u);
        const AutomationLane& lane = target.automationLanes[0];
        EXPECT_EQ(lane.targetId, "keys");
        EXPECT_EQ(lane.target, static_cast<std::int32_t>(AutomationTarget::PitchBend));
        EXPECT_FALSE(lane.points.empty());
    }
    // One take refused (its track was locked when played): the target keeps nothing of either.
    {
        Song locked = source;
        locked.tracks[2].locked = true;
        Song target = locked;
        const auto takes = desktop::recentMidiTakes(performanceOn(locked, {"keys", "bass"}));
        EXPECT_EQ(refusalText([&] { desktop::keepRecoveredMidi(target, locked, takes, 0); }),
                  "Unlock the armed MIDI track before keeping the retained take.");
        EXPECT_EQ(target, locked);
    }
    // A pedal still held would need a guessed release: refused, nothing placed.
    {
        Song target = source;
        auto takes = desktop::recentMidiTakes(performanceOn(source, {"keys"}));
        takes[0].recorded.controllerEvents = {takeController(960, 64, 127)};
        EXPECT_EQ(refusalText([&] { desktop::keepRecoveredMidi(target, source, takes, 0); }),
                  "The captured pedal remains held at the end. The take is retained without guessing a release "
                  "time.");
        EXPECT_EQ(target, source);
    }
    // Takes without events place nothing and change nothing; two takes on one track are refused.
    {
        Song target = source;
        auto takes = desktop::recentMidiTakes(performanceOn(source, {"keys"}));
        takes[0].recorded = {};
        EXPECT_TRUE(desktop::keepRecoveredMidi(target, source, takes, 0).empty());
        EXPECT_EQ(target, source);
        const auto twice = desktop::recentMidiTakes(performanceOn(source, {"keys", "keys"}));
        EXPECT_EQ(refusalText([&] { desktop::keepRecoveredMidi(target, source, twice, 0); }),
                  "A MIDI recording group contains a duplicate destination. All takes are retained.");
    }
}

TEST(KeptRecentMidi, RemembersTheLargest256KeysAndForgetsAKeepWhoseClipsAreGone)
{
    desktop::KeptRecentMidi kept;
    for (std::uint64_t i = 0; i < 257; ++i)
        kept.remember({1, i, 0, 0}, {"clip-" + std::to_string(i)});
    EXPECT_EQ(kept.keys.size(), 256u);
    EXPECT_EQ(kept.clips.size(), 256u);
    EXPECT_EQ(*kept.keys.begin(), (desktop::RecentMidiKey{1, 1, 0, 0}));
    EXPECT_EQ(kept.clips.count({1, 0, 0, 0}), 0u);

    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "clip-7", 0);
    EXPECT_TRUE(kept.stillInProject({1, 7, 0, 0}, song));
    EXPECT_FALSE(kept.stillInProject({1, 0, 0, 0}, song)); // never kept, or forgotten
    EXPECT_FALSE(kept.stillInProject({1, 8, 0, 0}, song)); // its clip is gone ...
    EXPECT_EQ(kept.keys.count({1, 8, 0, 0}), 0u); // ... so it may be kept again
    EXPECT_EQ(kept.clips.count({1, 8, 0, 0}), 0u);

    // The key: document, performance, and the first take's two capture clocks.
    const RetrospectiveMidiRecovery performance = performanceOn(song, {"keys", "bass"});
    EXPECT_EQ(desktop::recentMidiKeyOf(performance), (desktop::RecentMidiKey{5, 3, 100, 900}));
}

} // namespace
} // namespace velmora
