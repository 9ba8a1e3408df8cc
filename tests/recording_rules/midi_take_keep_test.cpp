/*
 * Exercises the placing of a recorded take into a song, from the refusals down to the exact ticks,
 * ids and lane values written. keepRecordedMidiTake gets the current song to change and the
 * take-start song to compare it with, then places the take on the armed track or a new one. Notes
 * and controllers go into a new pattern played by a new clip, while bends become points of an
 * automation lane. The last part tests pedalMayHoldInRange by itself, which reads both the track's
 * controllers and its lanes.
 */
#include <gtest/gtest.h>

#include "recording_rules/midi_take_keep.h"
#include "recording_rules/unique_names.h"
#include "tests/recording_rules/take_fixture.h"

namespace velmora {
namespace {

using tests::Take;
using tests::takeBend;
using tests::takeController;
using tests::takeNote;

// One 4/4 bar in ticks. The fixture song has 8 bars and so ends at tick 30720: a note starting
// there is refused, while a controller on that tick is still accepted.
constexpr std::int64_t bar = 3840;

// Unpacks the take for the call under test. The current song is taken by reference and changed in
// place; the start song is read only.
MidiTakePlacement keep(Song& current, const Song& start, const Take& take, MidiTakeDestination destination,
                       std::int64_t at = 0, const std::string& armed = "keys")
{
    return keepRecordedMidiTake(current, start, armed, take.notes, take.controllers, take.bends, at, destination);
}

// Each case prepares both songs, keeps one take and expects its refusal (or a placement
// on the armed track, 0, or a new one, 3); a refusal changes neither song.
TEST(KeepRecordedMidiTake, RefusesWhatWouldDamageExistingMusicAndPlacesTheRest)
{
    const auto same = MidiTakeDestination::SameTrack;
    const auto separate = MidiTakeDestination::SeparateTrack;
    const Take notes{{takeNote(960, 480, 60)}, {}, {}};
    // This clip starts at tick 19200, well past a take at tick 10, so a volume change left behind
    // by the take would alter its notes.
    const auto withNotesOutside = [](Song& s) { tests::addMidiClip(s, 0, "late", 5 * bar); };
    const auto nothing = [](Song&) {};
    // The table probes both edges of each rule. Bends must be whole numbers from 0 to 16383, with
    // 8192 as the centre. On the armed track the last bend has to return to that centre and the
    // last pedal value has to be a release: 0 passes, 64 still counts as held. A new track accepts
    // a bend left off centre, as it has no other music to disturb.
    const struct Case {
        const char* name;
        std::function<void(Song&)> both; // applied to the take-start and the current song
        std::function<void(Song&)> meanwhile; // applied to the current song only
        Take take;
        MidiTakeDestination destination;
        // Empty when the take is to be placed.
        std::string refusal;
        // Stands at -1 for refusals, where the loop moves on before reading it.
        int trackIndex;
    } cases[] = {
        {"destination 2", nothing, nothing, notes, static_cast<MidiTakeDestination>(2),
         "Choose a supported recorded-take destination.", -1},
        {"muted while recording", nothing, [](Song& s) { s.tracks[0].muted = true; }, notes, same,
         "The armed track or a downstream sound source changed during this take. The take is retained for recovery.",
         -1},
        {"armed track deleted", nothing, [](Song& s) { s.tracks.erase(s.tracks.begin()); }, notes, same,
         "The armed MIDI track no longer exists. The take is retained for recovery.", -1},
        {"bend above range",
         nothing,
         nothing,
         {{}, {}, {takeBend(0, 16384)}},
         separate,
         "A recorded pitch bend is outside the valid take range.",
         -1},
        {"bend below range",
         nothing,
         nothing,
         {{}, {}, {takeBend(0, -1)}},
         separate,
         "A recorded pitch bend is outside the valid take range.",
         -1},
        {"fractional bend",
         nothing,
         nothing,
         {{}, {}, {takeBend(0, 8191.5)}},
         separate,
         "A recorded pitch bend is outside the valid take range.",
         -1},
        {"extreme bends accepted", nothing, nothing, {{}, {}, {takeBend(0, 0), takeBend(10, 16383)}}, separate, "", 3},
        {"bend left off centre",
         nothing,
         nothing,
         {{}, {}, {takeBend(0, 9000)}},
         same,
         "This take has no recorded final pitch-bend reset. The take is retained without adding a guessed reset or "
         "changing existing music.",
         -1},
        {"bend left off centre, new track", nothing, nothing, {{}, {}, {takeBend(0, 9000)}}, separate, "", 3},
        {"bend back to centre", nothing, nothing, {{}, {}, {takeBend(0, 9000), takeBend(20, 8192)}}, same, "", 0},
        {"pedal released",
         nothing,
         nothing,
         {{}, {takeController(0, 64, 127), takeController(50, 64, 0)}, {}},
         same,
         "",
         0},
        {"pedal held at the end",
         nothing,
         nothing,
         {{}, {takeController(0, 64, 0), takeController(50, 64, 64)}, {}},
         same,
         "The captured pedal remains held at the end. The take is retained without guessing a release time.",
         -1},
        {"CC 7 over notes outside the take",
         withNotesOutside,
         nothing,
         {{}, {takeController(10, 7, 90)}, {}},
         same,
         "This recorded controller can change notes outside its take. Keep it on an empty instrument track or "
         "recover it independently; existing music is preserved.",
         -1},
        {"CC 7 on an empty track", nothing, nothing, {{}, {takeController(10, 7, 90)}, {}}, same, "", 0},
        {"locked armed track", [](Song& s) { s.tracks[0].locked = true; }, nothing, notes, separate,
         "Unlock the armed MIDI track before keeping the retained take.", -1},
        {"note over a locked note",
         [](Song& s) {
             tests::addMidiClip(s, 0, "c1", 0);
             // The lock is set before the patterns are expanded, so the expansion already works
             // from a locked note.
             s.patterns[0].notes[0].locked = true;
             expandPatterns(s);
         },
         nothing,
         {{takeNote(0, 480, 67)}, {}, {}},
         same,
         "The take overlaps a locked MIDI note. The take is retained.",
         -1},
        {"note over a locked note, new track",
         [](Song& s) {
             // Same locked note as the case before, but with a new track as destination. A locked
             // note guards its own track only, whereas a locked armed track refuses both
             // destinations.
             tests::addMidiClip(s, 0, "c1", 0);
             s.patterns[0].notes[0].locked = true;
             expandPatterns(s);
         },
         nothing,
         {{takeNote(0, 480, 67)}, {}, {}},
         separate,
         "",
         3},
        {"note at the arrangement end",
         nothing,
         nothing,
         {{takeNote(8 * bar, 10, 60)}, {}, {}},
         same,
         "A recorded note lies outside the take's arrangement.",
         -1},
        {"controller at the arrangement end",
         nothing,
         nothing,
         {{}, {takeController(8 * bar, 64, 0)}, {}},
         same,
         "",
         0},
        {"legacy MIDI", [](Song& s) { s.tracks[0].notes.push_back(takeNote(0, 10, 60)); }, nothing, notes, same,
         "Convert this track's legacy MIDI to patterns before keeping a same-track take. The take is retained.", -1},
        {"locked section",
         [](Song& s) {
             // The take's note at tick 960 falls within this locked passage. A section spans all
             // tracks, so a separate track does not get round it.
             s.sections.push_back(Section{"s", "Verse", 0, 0, 1, 0.0f, true});
         },
         nothing, notes, separate,
         "The take overlaps a locked song section. Unlock that passage before keeping the retained take.", -1},
        {"read CC lane on a recorded mode CC",
         [](Song& s) {
             AutomationLane lane;
             lane.id = "bend";
             lane.targetId = "keys";
             // The same target kind that kept bends are written to. Controller 121 is MIDI's reset
             // of all controllers, which also touches pitch bend, so it clashes with this lane
             // although the lane holds no controller 121 itself.
             lane.target = 5;
             lane.points = {AutomationPoint{0, 0.0, 0, {}}};
             s.automationLanes.push_back(lane);
         },
         nothing,
         {{}, {takeController(10, 121, 0)}, {}},
         same,
         "Existing Read MIDI-controller automation controls a recorded CC. Turn that lane Off before recording again; "
         "this take is retained.",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song start = tests::clipSong();
        c.both(start);
        // Copied after the shared setup and before the later edit. What both songs have in common
        // does not count as a change during the take; what meanwhile does to this copy does.
        Song current = start;
        c.meanwhile(current);
        const Song before = current;
        // Declared outside the lambda so that the placement outlives the call.
        MidiTakePlacement placed;
        const std::string refusal =
            tests::refusalText<std::invalid_argument>([&] { placed = keep(current, start, c.take, c.destination); });
        EXPECT_EQ(refusal, c.refusal);
        if (!c.refusal.empty()) {
            // Compares the whole song, so a refusal that came after a partial edit would show up
            // here.
            EXPECT_TRUE(current == before);
            continue;
        }
        EXPECT_EQ(placed.trackIndex, c.trackIndex);
        // Must stop the test before the cast below, which would turn -1 into a huge index.
        ASSERT_GE(placed.trackIndex, 0);
        const Track& holder = current.tracks[static_cast<std::size_t>(placed.trackIndex)];
        EXPECT_EQ(holder.id, placed.trackId);
        // The new clip and pattern are appended, so they are the last of their lists.
        EXPECT_EQ(holder.midiClips.back().id, placed.clipId);
        EXPECT_EQ(current.patterns.back().id, placed.patternId);
    }
}

TEST(KeepRecordedMidiTake, AnEmptyTakeChangesNothingAndNewIdentitiesTakeTheSmallestFreeNumbers)
{
    Song song = tests::clipSong();
    const Song start = song;
    // An empty take yields a default placement and no exception, while applyMidiTake, called
    // directly below, refuses the same input.
    EXPECT_EQ(keep(song, start, {}, MidiTakeDestination::SameTrack), MidiTakePlacement{});
    EXPECT_TRUE(song == start);
    EXPECT_EQ(tests::refusalText<std::invalid_argument>([&] { applyMidiTake(song, song.tracks[0], {}, {}, {}, 0, 0); }),
              "The MIDI take contains no recorded events.");

    // Takes track number 1 and clip number 2 out of play. The new track must then be 2, while the
    // clip can still have 1, since each kind of id is counted separately.
    song.tracks[1].id = "recorded-track-1";
    tests::addMidiClip(song, 2, "recorded-clip-2", 0);
    // Copied after the edits above, otherwise they would look like changes made during the take.
    const Song named = song;
    const MidiTakePlacement placed =
        keep(song, named, {{takeNote(0, 100, 60)}, {}, {takeBend(0, 8192)}}, MidiTakeDestination::SeparateTrack);
    EXPECT_EQ(placed.trackId, "recorded-track-2");
    EXPECT_EQ(placed.patternId, "recorded-pattern-1");
    EXPECT_EQ(placed.clipId, "recorded-clip-1");
    EXPECT_EQ(song.automationLanes.back().id, "recorded-bend-1");
    EXPECT_EQ(song.tracks.back().name, "Keys take");

    std::set<std::string> used{"take-1", "take-3"};
    // Each call adds its result to the set. With 1 and 3 taken the first gives 2; the second finds
    // 1, 2 and 3 taken and gives 4.
    EXPECT_EQ(makeUniqueName("take-", used), "take-2");
    EXPECT_EQ(makeUniqueName("take-", used), "take-4");
}

TEST(KeepRecordedMidiTake, ThePatternSpansFromTheTakeStartToTheBarLineAfterItsLastEvent)
{
    // In the first case the take starts at 1920 and its last note ends at 4140, so the next bar
    // line is 7680 and the length 5760. In the second it starts at 26890 and ends at 27000; the
    // bar line is the song's end, 30720, which leaves 3830.
    const struct {
        std::int64_t start;
        Note last;
        std::int64_t length;
    } cases[] = {
        {bar / 2, takeNote(bar + 100, 200, 60), 2 * bar - bar / 2}, // mid-bar start, ends in bar 1
        {7 * bar + 10, takeNote(7 * bar + 20, 100, 60), bar - 10}, // the last bar ends with the arrangement
    };
    for (const auto& c : cases) {
        Song song = tests::clipSong();
        const Song start = song;
        const Take take{{takeNote(c.start + 5, 10, 64), c.last}, {}, {}};
        const MidiTakePlacement placed = keep(song, start, take, MidiTakeDestination::SameTrack, c.start);
        const MidiPattern& pattern = song.requirePattern(placed.patternId);
        EXPECT_EQ(pattern.lengthTicks, c.length);
        // The pattern carries its own meter from tick 0, even where the take began in the middle
        // of a bar.
        ASSERT_FALSE(pattern.meters.empty());
        EXPECT_EQ(pattern.meters.front().tick, 0);
        EXPECT_EQ(pattern.meters.front().numerator, 4);
        // Pattern ticks count from the take start: the first note was recorded at start + 5.
        EXPECT_EQ(pattern.notes.front().startTick, 5);
        EXPECT_EQ(pattern.notes.front().id, "recorded-note-1");
        EXPECT_TRUE(pattern.notes.front().regionId.empty());
        // Keeping a take raises the track's revision by exactly one.
        EXPECT_EQ(song.tracks[0].revision, start.tracks[0].revision + 1);
    }
}

TEST(KeepRecordedMidiTake, BendsBecomeHoldPointsAtTheirSongTicksAndTheLastAtATickWins)
{
    Song song = tests::clipSong();
    const Song start = song;
    // Deliberately out of order, with two bends at tick 1000. The later entry there, 4096,
    // replaces the 0, so four bends become three points sorted by tick.
    const Take take{{}, {}, {takeBend(2000, 16383), takeBend(1000, 0), takeBend(1000, 4096), takeBend(3000, 8192)}};
    keep(song, start, take, MidiTakeDestination::SameTrack, 500);
    const AutomationLane& lane = song.automationLanes.back();
    EXPECT_EQ(lane.targetId, "keys");
    EXPECT_EQ(lane.target, 5);
    ASSERT_EQ(lane.points.size(), 3u);
    // The take starts at 500, yet the point stays at 1000: lane points use song ticks, unlike the
    // notes in a pattern.
    EXPECT_EQ(lane.points[0].tick, 1000);
    // Raw bends map to -1 through 1 by value / 8191.5 - 1. So 0 gives -1, 16383 gives 1, and 4096
    // gives about -0.49997.
    EXPECT_DOUBLE_EQ(lane.points[0].value, 4096 / 8191.5 - 1.0);
    EXPECT_EQ(lane.points[1].tick, 2000);
    EXPECT_DOUBLE_EQ(lane.points[1].value, 16383 / 8191.5 - 1.0);
    EXPECT_EQ(lane.points[2].curve, 1);
    // A take of bends alone still gets a pattern, which stays empty.
    const MidiPattern& pattern = song.patterns.back();
    EXPECT_TRUE(pattern.notes.empty());
    EXPECT_TRUE(pattern.controllers.empty());
}

TEST(PedalMayHoldInRange, FollowsPedalControllersAndReadLanes)
{
    Song song = tests::clipSong();
    Track& track = song.tracks[0];
    track.controllers = {takeController(0, 64, 127), takeController(1000, 64, 0)};
    // The state on entering the range counts: the pedal went down at 0 and is still down at 500.
    EXPECT_TRUE(pedalMayHoldInRange(song, track, 500, 2000)); // released inside the range
    // A release on the first tick of the range takes effect before the range is judged.
    EXPECT_FALSE(pedalMayHoldInRange(song, track, 1000, 2000)); // released at its start
    // Controller 66 counts as a pedal as well as 64, and without a release it holds through any
    // later range.
    track.controllers = {takeController(0, 66, 100)};
    EXPECT_TRUE(pedalMayHoldInRange(song, track, 5000, 6000)); // never released
    track.controllers.clear();
    EXPECT_FALSE(pedalMayHoldInRange(song, track, 0, 100));
    AutomationLane lane;
    lane.targetId = "keys";
    lane.target = 4;
    lane.controllerNumber = 69;
    // Curve 1 holds each value until the next point, so the lane reads 0 up to tick 300 and 127
    // from there on.
    lane.points = {AutomationPoint{0, 0.0, 1, {}}, AutomationPoint{300, 127.0, 1, {}}};
    song.automationLanes.push_back(lane);
    EXPECT_TRUE(pedalMayHoldInRange(song, song.tracks[0], 100, 400));
    // The end of the range is exclusive: the pedal goes down at 300, just outside 0 to 300.
    EXPECT_FALSE(pedalMayHoldInRange(song, song.tracks[0], 0, 300));
    // With this read mode the lane no longer drives the controller, so its points are ignored.
    song.automationLanes.back().readMode = 1;
    EXPECT_FALSE(pedalMayHoldInRange(song, song.tracks[0], 100, 400));
}

} // namespace
} // namespace velmora
