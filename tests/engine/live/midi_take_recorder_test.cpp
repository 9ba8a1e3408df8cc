#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/live/midi_take_recorder.h"
#include "model/song.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::refusalOf;

// Four 4/4 bars at the default tempo: L = 15,360 ticks.
Song takeSong()
{
    Song song;
    song.arrangementBars = 4;
    return song;
}

// A recorder whose take started at tick 0 at capture time 10 s; at(tick) gives the
// capture time of a tick.
struct Take {
    Song song = takeSong();
    std::unique_ptr<MidiTakeRecorder> recorder = createMidiTakeRecorder();
    double start = 10.0;

    Take() { recorder->begin(song, 0, start); }
    double at(std::int64_t tick) const { return start + song.secondsAtTick(tick); }
};

struct Played {
    std::int64_t start, length;
    std::int32_t pitch, velocity;
};

void expectNotes(const std::vector<Note>& notes, const std::vector<Played>& expected)
{
    ASSERT_EQ(notes.size(), expected.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].startTick, expected[i].start) << i;
        EXPECT_EQ(notes[i].lengthTicks, expected[i].length) << i;
        EXPECT_EQ(notes[i].pitch, expected[i].pitch) << i;
        EXPECT_EQ(notes[i].velocity, expected[i].velocity) << i;
        EXPECT_FALSE(notes[i].locked);
        EXPECT_TRUE(notes[i].id.empty() && notes[i].regionId.empty());
        EXPECT_EQ(notes[i].probability, 1.0f);
        EXPECT_EQ(notes[i].ratchets, 1);
    }
}

TEST(MidiTakeRecorder, ThePedalKeepsKeyLengthsAndReachesTheTakeAsControllerEvents)
{
    Take take;
    MidiTakeRecorder& r = *take.recorder;
    r.noteOn(60, 100, take.at(0));
    r.controllerChange(64, 127, take.at(240));
    r.noteOff(60, take.at(480)); // key up under the pedal: the note sounds on
    r.noteOn(64, 90, take.at(600));
    r.noteOff(64, take.at(700));
    r.noteOn(64, 80, take.at(800)); // struck again under the pedal: the first keeps its key length
    r.controllerChange(64, 0, take.at(960));
    r.noteOff(64, take.at(1200));
    const RecordedMidi midi = r.finish(take.at(2000));
    expectNotes(midi.notes, {{0, 480, 60, 100}, {600, 100, 64, 90}, {800, 400, 64, 80}});
    ASSERT_EQ(midi.controllerEvents.size(), 2u);
    EXPECT_EQ(midi.controllerEvents[0].tick, 240);
    EXPECT_EQ(midi.controllerEvents[0].controller, 64);
    EXPECT_EQ(midi.controllerEvents[0].value, 127);
    EXPECT_EQ(midi.controllerEvents[1].tick, 960);
    EXPECT_EQ(midi.controllerEvents[1].value, 0);
    EXPECT_FALSE(r.isRecording());
}

TEST(MidiTakeRecorder, FinishingClosesWhatIsStillOpenWithinTheSong)
{
    Take take;
    MidiTakeRecorder& r = *take.recorder;
    const std::int64_t length = take.song.lengthTicks();
    r.noteOn(50, 70, take.at(100));
    r.noteOn(52, 0, take.at(150)); // a note-on of velocity 0 is a note-off
    r.noteOn(55, 70, take.at(300));
    r.noteOn(55, 0, take.at(300)); // closed on its own start tick: length 1
    r.noteOn(57, 64, take.at(400));
    r.noteOn(57, 0, take.at(500));
    r.pitchWheel(12000, take.at(200));
    r.controllerChange(64, 100, take.at(300));
    r.noteOn(70, 60, take.at(length - 100)); // held past the song's end: cut there
    const RecordedMidi midi = r.finish(take.at(length) + 5.0);
    expectNotes(midi.notes,
                {{100, length - 100, 50, 70}, {300, 1, 55, 70}, {400, 100, 57, 64}, {length - 100, 100, 70, 60}});
    // The pedal and the wheel come back to rest at the end tick, which stays inside the song.
    ASSERT_EQ(midi.controllerEvents.size(), 2u);
    EXPECT_EQ(midi.controllerEvents[1].tick, length - 1);
    EXPECT_EQ(midi.controllerEvents[1].controller, 64);
    EXPECT_EQ(midi.controllerEvents[1].value, 0);
    ASSERT_EQ(midi.pitchWheelPoints.size(), 2u);
    EXPECT_EQ(midi.pitchWheelPoints[0].value, 12000.0);
    EXPECT_EQ(midi.pitchWheelPoints[0].curve, static_cast<std::int32_t>(AutomationCurve::Hold));
    EXPECT_EQ(midi.pitchWheelPoints[1].tick, length - 1);
    EXPECT_EQ(midi.pitchWheelPoints[1].value, 8192.0);
}

TEST(MidiTakeRecorder, EventsOutsideTheTakeOrOutOfRangeAreIgnored)
{
    Take take;
    MidiTakeRecorder& r = *take.recorder;
    const std::int64_t length = take.song.lengthTicks();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    r.noteOn(60, 90, take.start - 0.5); // before the start
    r.noteOn(128, 90, take.at(10));
    r.noteOn(-1, 90, take.at(10));
    r.noteOn(61, 90, nan);
    r.controllerChange(128, 1, take.at(10));
    r.controllerChange(1, 128, take.at(10));
    r.pitchWheel(16384, take.at(10));
    r.noteOn(62, 90, take.at(100));
    r.noteOn(62, 90, take.at(length) + 1.0); // at the song's end: ends the sounding note, opens nothing
    r.controllerChange(7, 100, take.at(length) + 1.0);
    const RecordedMidi midi = r.finish(take.at(length) + 2.0);
    expectNotes(midi.notes, {{100, length - 100, 62, 90}});
    EXPECT_TRUE(midi.controllerEvents.empty());
    EXPECT_TRUE(midi.pitchWheelPoints.empty());
}

TEST(MidiTakeRecorder, ControllersMergePerTickAndNotesOfOnePitchNeverOverlap)
{
    Take take;
    MidiTakeRecorder& r = *take.recorder;
    r.controllerChange(1, 10, take.at(100));
    r.controllerChange(1, 20, take.at(100)); // same tick, same controller: one event, later value
    r.controllerChange(96, 1, take.at(100));
    r.controllerChange(96, 1, take.at(100)); // data increment: one event per message
    r.pitchWheel(9000, take.at(100));
    r.pitchWheel(9100, take.at(100));
    r.noteOn(60, 90, take.at(200));
    r.noteOn(60, 91, take.at(200)); // struck twice on one tick: one note starts there
    r.noteOff(60, take.at(300));
    const RecordedMidi midi = r.finish(take.at(400));
    ASSERT_EQ(midi.controllerEvents.size(), 3u);
    EXPECT_EQ(midi.controllerEvents[0].value, 20);
    EXPECT_EQ(midi.controllerEvents[1].controller, 96);
    EXPECT_EQ(midi.controllerEvents[2].controller, 96);
    ASSERT_EQ(midi.pitchWheelPoints.size(), 2u); // the second is the rest point at the end
    EXPECT_EQ(midi.pitchWheelPoints[0].value, 9100.0);
    expectNotes(midi.notes, {{200, 100, 60, 91}});
}

TEST(MidiTakeRecorder, RefusesBadStartsAndEndsWithTheirSentences)
{
    const Song song = takeSong();
    auto r = createMidiTakeRecorder();
    const std::string invalid = "Recording must begin inside a valid arrangement.";
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { r->begin(song, -1, 0.0); }), invalid);
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { r->begin(song, song.lengthTicks(), 0.0); }), invalid);
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { r->begin(song, 0, std::nan("")); }), invalid);
    // Idle: nothing to finish, nothing to show.
    const RecordedMidi idle = r->finish(1.0);
    EXPECT_TRUE(idle.notes.empty() && idle.controllerEvents.empty() && idle.pitchWheelPoints.empty());
    EXPECT_TRUE(r->snapshot(1.0, 10).notes.empty());

    r->begin(song, 960, 5.0);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r->begin(song, 0, 0.0); }),
              "Finish or cancel the current MIDI take before starting another.");
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { r->finish(std::nan("")); }), "Recording end time is invalid.");
    EXPECT_TRUE(r->isRecording());
    r->noteOn(60, 90, 5.0); // the start tick maps to the start time
    const RecordedMidi midi = r->finish(5.0 + song.secondsAtTick(1440) - song.secondsAtTick(960));
    expectNotes(midi.notes, {{960, 480, 60, 90}});
    r->begin(song, 0, 0.0); // the next take may start after finish
    r->noteOn(40, 90, 0.1);
    r->cancel();
    EXPECT_FALSE(r->isRecording());
    EXPECT_TRUE(r->finish(1.0).notes.empty());
}

TEST(MidiTakeRecorder, SnapshotsShowOpenAndNewestNotesWithinTheirLimit)
{
    Take take;
    MidiTakeRecorder& r = *take.recorder;
    r.noteOn(48, 90, take.at(0));
    r.noteOff(48, take.at(100));
    r.noteOn(50, 90, take.at(200));
    r.noteOff(50, take.at(300));
    r.controllerChange(64, 127, take.at(350));
    r.noteOn(60, 90, take.at(400));
    r.noteOff(60, take.at(480)); // released under the pedal: key length, not held
    r.noteOn(62, 90, take.at(500)); // still held
    const MidiTakeSnapshot all = r.snapshot(take.at(1000), 10);
    expectNotes(all.notes, {{0, 100, 48, 90}, {200, 100, 50, 90}, {400, 80, 60, 90}, {500, 500, 62, 90}});
    EXPECT_EQ(all.heldPitches, std::vector<std::int32_t>{62});
    EXPECT_FALSE(all.truncated);
    const MidiTakeSnapshot three = r.snapshot(take.at(1000), 3);
    expectNotes(three.notes, {{200, 100, 50, 90}, {400, 80, 60, 90}, {500, 500, 62, 90}});
    EXPECT_TRUE(three.truncated);
    const MidiTakeSnapshot none = r.snapshot(take.at(1000), 0);
    EXPECT_TRUE(none.notes.empty());
    EXPECT_TRUE(none.truncated);
}

TEST(MidiTakeRecorder, TheNoteLimitDropsLaterNotesButKeepsControllers)
{
    Song song;
    song.arrangementBars = 1000; // room for 200,001 notes one tick apart
    auto r = createMidiTakeRecorder();
    r->begin(song, 0, 0.0);
    const double tick = song.secondsAtTick(1);
    for (std::int64_t i = 0; i < 200'001; ++i) {
        r->noteOn(60, 90, static_cast<double>(i) * tick);
        r->noteOff(60, (static_cast<double>(i) + 0.6) * tick);
    }
    EXPECT_TRUE(r->hasOverflowed());
    r->controllerChange(7, 90, 200'010.0 * tick);
    const RecordedMidi midi = r->finish(200'020.0 * tick);
    EXPECT_EQ(midi.notes.size(), MidiTakeRecorder::maxNotes);
    ASSERT_EQ(midi.controllerEvents.size(), 1u);
    EXPECT_EQ(midi.controllerEvents[0].controller, 7);
    EXPECT_TRUE(r->hasOverflowed()); // survives finish for the owner to ask
}

} // namespace
} // namespace velmora
