/*
 * Checks prepared events against lists worked out by a second, simpler route. expansionSong builds
 * a song with a tempo step, a looping clip, a cut clip and unusual notes; playClip turns clips
 * into lists of PlayedNote and PlayedController, and expectedEvents turns such lists into events,
 * with frameAt giving their frames. Notes must be sorted before they reach expectedEvents, because
 * a note's place in the list becomes the index its events carry. eventLines then makes both sides
 * text. The other tests cover chance, very short ratchets and automation with small songs whose
 * frames can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/schedule/schedule_preparation.h"
#include "model/automation/automation_evaluation.h"
#include "model/note_chance_seed.h"
#include "patterns/pattern_expansion.h"
#include "tests/engine/schedule/schedule_fixtures.h"

namespace velmora {
namespace {

using namespace tests;

// The test song: 8 bars, 120 BPM for the first two bars, then 90 BPM (a step).
constexpr std::int64_t tempoChangeTick = 7680;

// A second holds 1,920 ticks at 120 BPM and 1,440 at 90 BPM. Both formulas give 4 s at the change,
// so time has no jump there; tick 9,120 is 4 + 1,440 / 1,440 = 5 s.
double secondsAt(std::int64_t tick)
{
    if (tick < tempoChangeTick)
        return static_cast<double>(tick) / 1920.0;
    return 4.0 + static_cast<double>(tick - tempoChangeTick) / 1440.0;
}

std::int64_t frameAt(std::int64_t tick)
{
    // Rounds once, from the time since the song start, so rounding errors do not add up from note
    // to note.
    return std::llround(secondsAt(tick) * testRate);
}

// Times are in song ticks. A ratchets value of 0 makes a note silent while it keeps its place in
// the list.
struct PlayedNote {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int32_t pitch = 0;
    std::int32_t velocity = 0;
    std::int32_t ratchets = 1;
};

struct PlayedController {
    std::int64_t tick = 0;
    std::int32_t number = 0;
    std::int32_t value = 0;
};

// A clip read the way a musician reads it: pattern tick x of repeat k sounds at song tick
// clip start + k * pattern length + x - source offset, cut to the clip and to the repeat;
// a controller set earlier in a repeat that the clip enters midway is restated where it enters.
void playClip(const MidiPattern& pattern, const MidiClip& clip, std::vector<PlayedNote>& notes,
              std::vector<PlayedController>& controllers)
{
    // Must be above zero: it is the divisor for the first repeat and the step that ends the loop.
    const std::int64_t length = pattern.lengthTicks;
    const std::int64_t clipEnd = clip.startTick + clip.lengthTicks;
    // An offset beyond one pattern length skips whole repeats. With length 3,840 and offset 5,000
    // the first k is 1, whose origin lies 1,160 ticks before the clip start.
    const std::int64_t firstRepeat = clip.looping ? clip.sourceOffsetTicks / length : 0;
    for (std::int64_t k = firstRepeat;; ++k) {
        // For the looping clip of expansionSong the origins are -960, 2,880, 6,720 and 10,560. The
        // next, 14,400, is past the clip end at 11,520 and stops the loop.
        const std::int64_t origin = clip.startTick + k * length - clip.sourceOffsetTicks;
        if (origin >= clipEnd || (!clip.looping && k > 0))
            break;
        const std::int64_t from = std::max(clip.startTick, origin);
        const std::int64_t to = std::min(clipEnd, origin + length);
        for (const Note& source : pattern.notes) {
            // In the repeat with origin -960, the note at pattern tick 0 would end at -480, before
            // the clip starts, so it is dropped. The one at 2,880 sounds from 1,920 to 2,880.
            const std::int64_t start = std::max(origin + source.startTick, from);
            const std::int64_t end = std::min(origin + source.startTick + source.lengthTicks, to);
            if (start < end)
                notes.push_back({start, end - start, source.pitch + clip.transpose, source.velocity, 1});
        }
        // A controller at pattern tick 0 falls at -960 in that first repeat and is moved up to
        // tick 0. The limit is inclusive: a controller on the end tick counts, while a note
        // starting there does not.
        for (const ControllerEvent& source : pattern.controllers)
            if (origin + source.tick <= to)
                controllers.push_back({std::max(origin + source.tick, from), source.controller, source.value});
    }
}

Song expansionSong()
{
    Song song = songOfBars(8);
    TempoPoint slower;
    slower.tick = tempoChangeTick;
    slower.bpm = 90.0;
    song.tempos.push_back(slower);

    MidiPattern a;
    a.id = "pa";
    a.name = "Verse";
    a.lengthTicks = 3840;
    a.notes = {note(0, 480, 60, 100), note(960, 480, 64, 90), note(2880, 960, 67, 80)};
    a.controllers = {controller(0, 7, 100), controller(1920, 1, 64)};
    MidiPattern b;
    b.id = "pb";
    b.name = "Fill";
    b.lengthTicks = 1920;
    b.notes = {note(0, 240, 48, 70), note(1440, 480, 50, 60)};
    song.patterns = {a, b};

    Track& keys = addTrack(song, "keys");
    MidiClip loop;
    loop.id = "clip-loop";
    loop.patternId = "pa";
    loop.startTick = 0;
    loop.lengthTicks = 11520;
    // The clip enters the pattern 960 ticks in, and its 11,520 ticks then end partway through a
    // fourth repeat, so both edges cut a repeat.
    loop.sourceOffsetTicks = 960;
    loop.looping = true;
    MidiClip fill;
    fill.id = "clip-fill";
    fill.patternId = "pb";
    fill.startTick = 15360;
    // Shorter than the pattern's 1,920 ticks, so the pattern's end is cut off.
    fill.lengthTicks = 1700;
    fill.transpose = 12;
    // Must come before the next addTrack, which may move the tracks in memory and leave this
    // reference dangling.
    keys.midiClips = {loop, fill};

    Track& lead = addTrack(song, "lead");
    // 10 ticks do not divide evenly by 4 ratchets, which tests how the slices are rounded.
    Note ratchet = note(100, 10, 72, 110);
    ratchet.ratchets = 4;
    Note never = note(200, 100, 76, 50);
    never.probability = 0.0f;
    // The third note runs from 7,000 to 8,400 across the tempo change, so its ends, frames 175,000
    // and 216,000, come from different tempos. The last would end at 32,000, past the song end at
    // 30,720.
    lead.notes = {ratchet, never, note(7000, 1400, 74, 95), note(30000, 2000, 77, 40)};
    // The second controller sits exactly on the song end and shares its frame with the two closing
    // events.
    lead.controllers = {controller(500, 10, 30), controller(30720, 11, 5)};

    expandPatterns(song);
    return song;
}

std::vector<ScheduleEvent> expectedEvents(const std::vector<PlayedNote>& notes,
                                          const std::vector<PlayedController>& controllers, std::int64_t endFrame)
{
    std::vector<ScheduleEvent> events;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const PlayedNote& n = notes[i];
        // Cuts the note at the song end, tick 30,720: the note at 30,000 keeps 720 of its 2,000
        // ticks.
        const std::int64_t length = std::min<std::int64_t>(n.length, 30720 - n.start);
        // No more repeats than ticks, so each slice is at least one tick long. With 0 ratchets the
        // loop below does not run, and nothing is divided by zero.
        const std::int64_t repeats = std::min<std::int64_t>(n.ratchets, length);
        for (std::int64_t r = 0; r < repeats; ++r) {
            // Multiplying before dividing spreads the remainder: 10 ticks in 4 slices begin at +0,
            // +2, +5 and +7, and the last one ends at +10.
            const std::int64_t on = frameAt(n.start + r * length / repeats);
            // A slice may round to no frames at all; the note-off still comes at least one frame
            // after its note-on.
            const std::int64_t off = std::max(on + 1, frameAt(n.start + (r + 1) * length / repeats));
            // The final true is releasesPitch. eventLines does not print it, so these comparisons
            // do not check it.
            events.push_back({on, 2, n.pitch, n.velocity, static_cast<std::int32_t>(i), true});
            events.push_back({off, 0, n.pitch, 0, static_cast<std::int32_t>(i), true});
        }
    }
    for (const PlayedController& c : controllers)
        events.push_back({frameAt(c.tick), 1, c.number, c.value, 0, true});
    // Added after the song's own controllers, so that the stable sort leaves them behind a
    // controller on the same frame and of the same kind.
    events.push_back({endFrame, 1, 64, 0, 0, true});
    events.push_back({endFrame, 1, 123, 0, 0, true});
    // Kinds are numbered in playing order: off 0, controller 1, on 2, bend 3. Events equal in
    // frame and kind stay in the order they were added.
    std::stable_sort(events.begin(), events.end(), [](const ScheduleEvent& a, const ScheduleEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.kind < b.kind;
    });
    return events;
}

TEST(StreamingSchedule, EqualsAnIndependentExpansionOfPatternsLoopsChanceAndRatchets)
{
    const Song song = expansionSong();
    const auto data = prepare(song);

    EXPECT_EQ(data->songTicks, 30720);
    // 7,680 ticks at 1,920 a second are 4 s, and the other 23,040 at 1,440 a second are 16 s.
    EXPECT_DOUBLE_EQ(data->songSeconds, 20.0);
    EXPECT_EQ(data->musicalEndFrame, 960000);
    ASSERT_EQ(data->songTrackCount, 2u);
    ASSERT_EQ(data->tracks.size(), 3u); // two tracks and the master node
    EXPECT_EQ(data->tracks[2].track.id, "__velmora_master__");
    EXPECT_TRUE(data->song.tracks.empty());
    ASSERT_EQ(data->tempoSplits.size(), 2u);
    // The split gives frame, beat and BPM: tick 7,680 is beat 8 at frame 192,000.
    EXPECT_EQ(data->tempoSplits[1], (TempoSplit{192000, 8.0, 90.0}));

    // Keys: both clips, read from the patterns.
    std::vector<PlayedNote> keyNotes;
    std::vector<PlayedController> keyControllers;
    for (const MidiClip& clip : song.tracks[0].midiClips)
        playClip(*song.findPattern(clip.patternId), clip, keyNotes, keyControllers);
    // Start and then pitch must match the order of the prepared notes, or the note indexes in the
    // lines would differ.
    std::stable_sort(keyNotes.begin(), keyNotes.end(), [](const PlayedNote& a, const PlayedNote& b) {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
    std::stable_sort(keyControllers.begin(), keyControllers.end(),
                     [](const PlayedController& a, const PlayedController& b) { return a.tick < b.tick; });
    EXPECT_EQ(eventLines(data->tracks[0].events),
              eventLines(expectedEvents(keyNotes, keyControllers, data->musicalEndFrame)));
    ASSERT_EQ(data->tracks[0].noteStartFrames.size(), keyNotes.size());
    // Checks each start frame by index, which also shows that the prepared notes are in the
    // expected order.
    for (std::size_t i = 0; i < keyNotes.size(); ++i)
        EXPECT_EQ(data->tracks[0].noteStartFrames[i], frameAt(keyNotes[i].start)) << i;

    // Lead: the ratchet note repeats at +0, +2, +5 and +7 ticks; the note of probability 0
    // is silent but keeps its index; the last note is cut at the song end.
    const std::vector<PlayedNote> leadNotes = {
        {100, 10, 72, 110, 4}, {200, 100, 76, 50, 0}, {7000, 1400, 74, 95, 1}, {30000, 720, 77, 40, 1}};
    std::vector<PlayedNote> sounding = leadNotes;
    sounding[1].ratchets = 0;
    EXPECT_EQ(eventLines(data->tracks[1].events),
              eventLines(expectedEvents(sounding, {{500, 10, 30}, {30720, 11, 5}}, data->musicalEndFrame)));
    const std::vector<std::string> leadLines = eventLines(data->tracks[1].events);
    // Four on and off pairs, all before the next event at frame 12,500. Where a repeat ends as the
    // next begins, at 2,550 for one, the note-off comes first.
    const std::vector<std::string> ratchetLines(leadLines.begin(), leadLines.begin() + 8);
    EXPECT_EQ(
        ratchetLines,
        (std::vector<std::string>{"2500 on 72 110 #0", "2550 off 72 0 #0", "2550 on 72 110 #0", "2625 off 72 0 #0",
                                  "2625 on 72 110 #0", "2675 off 72 0 #0", "2675 on 72 110 #0", "2750 off 72 0 #0"}));

    // Every note has its chance value, whether it plays or not.
    for (std::size_t t = 0; t < 2; ++t) {
        const ScheduledTrack& scheduled = data->tracks[t];
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(scheduled.chanceValues.size(), scheduled.notes.size());
        for (std::size_t i = 0; i < scheduled.notes.size(); ++i)
            EXPECT_EQ(scheduled.chanceValues[i], noteChanceSeed(song, song.tracks[t], scheduled.notes[i]));
    }

    // The master channel plays nothing but its two closing events.
    EXPECT_EQ(eventLines(data->tracks[2].events),
              (std::vector<std::string>{"960000 cc 64 0 #0", "960000 cc 123 0 #0"}));
}

TEST(StreamingSchedule, ChancePlaysOnlyAboveTheNotesValue)
{
    // The reference note hashes to 0x9C683497, which is 0.61096... of 2^32.
    Song song = songOfBars(4);
    Track& track = addTrack(song, "t");
    Note reference = note(0, 480, 60, 100, "n");
    reference.regionId = "p";
    track.notes = {reference};
    // Checks the hash by itself first, so a failure here is told apart from one in the comparison
    // with the probability.
    EXPECT_EQ(noteChanceSeed(song, track, reference), 0x9C683497u);

    struct Case {
        float probability;
        bool plays;
    };
    // The value is about 0.610965, so 0.61096 stays silent and 0.61097 plays. No 32-bit value
    // reaches 2^32, so probability 1 always plays.
    const Case cases[] = {{0.0f, false},    {0.6109f, false}, {0.61096f, false},
                          {0.61097f, true}, {0.62f, true},    {1.0f, true}};
    for (const Case& c : cases) {
        song.tracks[0].notes[0].probability = c.probability;
        const auto data = prepare(song);
        const bool played = std::any_of(data->tracks[0].events.begin(), data->tracks[0].events.end(),
                                        [](const ScheduleEvent& e) { return e.kind == 2; });
        EXPECT_EQ(played, c.plays) << c.probability;
        // The value is the same in all cases: it does not depend on the probability.
        EXPECT_EQ(data->tracks[0].chanceValues, (std::vector<std::uint32_t>{0x9C683497u}));
    }

    // A stored value wins over the hash.
    song.tracks[0].notes[0].chanceSeed = 7;
    song.tracks[0].notes[0].probability = 0.5f;
    EXPECT_EQ(prepare(song)->tracks[0].chanceValues, (std::vector<std::uint32_t>{7u}));
}

TEST(StreamingSchedule, RatchetsLongerThanTheNoteBecomeOnePerTick)
{
    Song song = songOfBars(4);
    Note fast = note(0, 3, 60);
    fast.ratchets = 32;
    addTrack(song, "t").notes = {fast};
    // 3 ticks at 48 kHz are 75 frames: one repeat per tick.
    EXPECT_EQ(
        eventLines(prepare(song)->tracks[0].events),
        (std::vector<std::string>{"0 on 60 90 #0", "25 off 60 0 #0", "25 on 60 90 #0", "50 off 60 0 #0",
                                  "50 on 60 90 #0", "75 off 60 0 #0", "384000 cc 64 0 #0", "384000 cc 123 0 #0"}));

    // At a rate where all three ticks share frame 0, every repeat still ends one frame after it starts.
    std::atomic<std::int32_t> counter{1};
    // At 100 Hz three ticks last 0.16 of a frame, so starts and ends all round to 0 and the ends
    // are pushed to 1. The counter is passed because the shorter prepare takes no rate.
    const auto slow = prepare(song, counter, nullptr, 100.0);
    const std::vector<std::string> lines = eventLines(slow->tracks[0].events);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"0 on 60 90 #0", "0 on 60 90 #0", "0 on 60 90 #0", "1 off 60 0 #0",
                                        "1 off 60 0 #0", "1 off 60 0 #0"}));
}

TEST(StreamingSchedule, AutomationControllersAndPitchBendJoinTheEvents)
{
    Song song = songOfBars(4);
    addTrack(song, "t");
    AutomationLane bend;
    bend.id = "automation-00000000000000000000000000000001";
    bend.targetId = "t";
    bend.target = static_cast<std::int32_t>(AutomationTarget::PitchBend);
    bend.points = {{960, 0.25, 1, {}}};
    AutomationLane cc;
    cc.id = "automation-00000000000000000000000000000002";
    cc.targetId = "t";
    cc.target = static_cast<std::int32_t>(AutomationTarget::MidiController);
    cc.controllerNumber = 74;
    cc.points = {{960, 0.5, 1, {}}};
    song.automationLanes = {bend, cc};

    const auto data = prepare(song);
    // Takes the values from automationMidiEvents itself, so this test covers the frames and
    // merging of the events, not how a lane is evaluated.
    const std::vector<AutomationMidiEvent> automation = automationMidiEvents(withMasterNode(song), "t");
    // Otherwise the comparison could pass on the two closing events alone.
    ASSERT_FALSE(automation.empty());
    std::vector<ScheduleEvent> expected;
    // The plain 1,920 ticks a second hold because this song stays at 120 BPM; frameAt would apply
    // the tempo step.
    for (const AutomationMidiEvent& e : automation)
        expected.push_back({std::llround(static_cast<double>(e.tick) / 1920.0 * testRate), e.pitchBend ? 3 : 1,
                            e.controller, e.value, 0, true});
    expected.push_back({data->musicalEndFrame, 1, 64, 0, 0, true});
    expected.push_back({data->musicalEndFrame, 1, 123, 0, 0, true});
    std::stable_sort(expected.begin(), expected.end(), [](const ScheduleEvent& a, const ScheduleEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.kind < b.kind;
    });
    EXPECT_EQ(eventLines(data->tracks[0].events), eventLines(expected));
    EXPECT_EQ(data->tracks[0].lanes.size(), 2u);
}

} // namespace
} // namespace velmora
