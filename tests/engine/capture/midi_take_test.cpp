#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/monitoring/live_midi_monitor.h"
#include "engine/capture/midi_take_capture.h"
#include "engine/live/live_engine.h"
#include "engine/live/live_engine_impl.h"
#include "tests/engine/live_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::LiveRig;
using tests::liveSong;
using tests::refusalOf;

constexpr double rate = 48000.0;
constexpr std::int64_t framesPerBeat = 24000; // 120 BPM
constexpr std::int64_t bar = 4 * 960;

RecordingBounds loopBounds(std::int64_t in, std::int64_t out, std::uint32_t maxPasses = 256)
{
    RecordingBounds b;
    b.loop = true;
    b.loopIn = in;
    b.loopOut = out;
    b.maxPasses = maxPasses;
    return b;
}

RecordingBounds punchBounds(std::int64_t in, std::int64_t out)
{
    RecordingBounds b;
    b.punch = true;
    b.punchIn = in;
    b.punchOut = out;
    return b;
}

Song threeTrackSong()
{
    Song song = liveSong();
    song.tracks.push_back(tests::midiTrack("lead", false));
    return song;
}

// A live engine routed to every MIDI track of the song, all from input "kbd" on its own
// channel (track k listens to channel k + 1).
struct TakeRig {
    explicit TakeRig(Song song = liveSong()) : rig(rate, song, liveClockSeconds())
    {
        std::vector<MidiInputRoute> routes;
        int channel = 1;
        for (const Track& t : song.tracks)
            if (t.kind == 0)
                routes.push_back({t.id, "kbd", channel++, true, false});
        live.setMidiInputRouting(&rig.engine, routes);
        this->song = std::move(song);
    }
    // Plays a note on a channel at a transport frame (the transport started at `origin`).
    void note(int channel, int pitch, std::int64_t on, std::int64_t off)
    {
        const tests::BlockClock& c = rig.clock;
        live.sendSyntheticMidi("kbd", 0x90 + channel - 1, pitch, 100, c.timeAt(origin + on));
        live.sendSyntheticMidi("kbd", 0x80 + channel - 1, pitch, 0, c.timeAt(origin + off));
    }
    void send(int channel, int status, int pitch, std::int64_t at)
    {
        live.sendSyntheticMidi("kbd", status + channel - 1, pitch, status == 0x90 ? 100 : 0,
                               rig.clock.timeAt(origin + at));
    }
    void runTo(std::int64_t transportFrame) { rig.clock.runFor(origin + transportFrame - rig.clock.done, {512}); }
    void play()
    {
        rig.engine.play();
        origin = rig.clock.done;
    }

    LiveRig rig;
    LiveEngine live;
    Song song;
    std::int64_t origin = 0;
};

TEST(MidiTake, StartRefusalsLeaveNoTake)
{
    TakeRig t;
    std::vector<std::string> many(65, "keys");
    const struct {
        std::int64_t start;
        std::vector<std::string> armed;
        std::string refusal;
    } cases[] = {
        {0, many, "Arm 1–64 MIDI tracks before recording."},
        {0, {}, "Arm 1–64 MIDI tracks before recording."},
        {4 * bar, {"keys"}, "Recording must begin inside a valid arrangement."},
        {-1, {"keys"}, "Recording must begin inside a valid arrangement."},
        {0, {"keys", "keys"}, "A MIDI recording track was included twice."},
        {0, {"audio"}, "An armed MIDI track has no valid input route."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { t.live.startRecording(t.song, c.start, c.armed); }),
                  c.refusal);
    Song without = t.song;
    without.tracks.erase(without.tracks.begin());
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { t.live.startRecording(without, 0, {"keys"}); }),
              "An armed MIDI track is missing from the capture project.");
    EXPECT_EQ(t.live.midiTakeStatus(100).takeId, 0u);
    EXPECT_FALSE(t.live.isRecording());

    t.live.startRecording(t.song, 0, {"keys"});
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { t.live.startRecording(t.song, 0, {"synth"}); }),
              "Finish or cancel the current MIDI take before starting another.");
    EXPECT_EQ(refusalOf<std::logic_error>([&] { t.rig.engine.beginMidiRecording({}, 0, {}); }),
              "Choose 1–64 MIDI recording destinations.");
}

// Live-input storage is made by its first use, so an engine that is never played live
// (every offline render's) carries none of it: each track's live MIDI buffer comes
// with the track's first monitor session, the take ring with the first take. Measured
// as the heap in use, which grows by each when it is first used and not again.
TEST(MidiTake, TheLiveBuffersAndTheTakeRingAreMadeByTheirFirstUse)
{
    const auto heapBytes = [] { return test::heapBytesInUse(); };
    constexpr auto ringBytes = static_cast<std::int64_t>(MidiTakeCapture::ringSlots * sizeof(CapturedMidiRecord));
    constexpr auto bufferBytes = static_cast<std::int64_t>(LiveMidiMonitor::trackMidiBytes);

    LiveRig rig(rate, liveSong(), liveClockSeconds());
    const std::int64_t loaded = heapBytes();
    const MidiMonitorHandle keys = rig.engine.openMidiMonitor("keys", true);
    const std::int64_t monitored = heapBytes();
    EXPECT_GE(monitored - loaded, bufferBytes);
    EXPECT_LT(monitored - loaded, 2 * bufferBytes);
    rig.engine.openMidiMonitor("keys", false); // the track's buffer exists already
    EXPECT_LT(heapBytes() - monitored, bufferBytes / 2);

    const std::int64_t idle = heapBytes();
    rig.engine.beginMidiRecording({keys}, 0, {});
    EXPECT_GE(heapBytes() - idle, ringBytes);
}

TEST(MidiTake, AnOpenEndedTakeRecordsNotesAtTheTicksTheyWerePlayed)
{
    TakeRig t;
    t.live.startRecording(t.song, 0, {"keys", "synth"});
    t.play();
    // In time order: the input queue is first in, first out.
    t.send(2, 0x90, 64, framesPerBeat / 2); // beat 0.5 to 3 on "synth"
    t.send(1, 0x90, 60, framesPerBeat); // beat 1 to 2 on "keys"
    t.send(1, 0x80, 60, 2 * framesPerBeat);
    t.send(2, 0x80, 64, 3 * framesPerBeat);
    t.runTo(4 * framesPerBeat);
    const MidiTakeStatus status = t.live.midiTakeStatus(100);
    EXPECT_TRUE(status.started);
    EXPECT_FALSE(status.ended);
    ASSERT_EQ(status.views.size(), 2u);
    EXPECT_TRUE(status.views[0].live);
    EXPECT_GE(status.positionTick, 4 * 960 - 1);
    t.live.requestMidiTakeStop();
    EXPECT_FALSE(t.live.isCaptureIdle());
    t.rig.clock.run(512);
    EXPECT_TRUE(t.live.midiTakeStatus(0).ended);
    EXPECT_TRUE(t.live.isCaptureIdle());
    const std::vector<MidiTakePass> passes = t.live.finishRecordedTakes();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].trackId, "keys");
    EXPECT_EQ(passes[1].trackId, "synth");
    ASSERT_EQ(passes[0].recorded.notes.size(), 1u);
    ASSERT_EQ(passes[1].recorded.notes.size(), 1u);
    const Note& keys = passes[0].recorded.notes[0];
    EXPECT_EQ(keys.pitch, 60);
    EXPECT_EQ(keys.startTick, 960);
    EXPECT_EQ(keys.lengthTicks, 960);
    const Note& synth = passes[1].recorded.notes[0];
    EXPECT_EQ(synth.startTick, 480);
    EXPECT_EQ(synth.lengthTicks, 2400);
    EXPECT_FALSE(t.live.isRecording());
    EXPECT_TRUE(t.live.finishRecordedTakes().empty());
}

TEST(MidiTake, ALoopTakeOfThreePassesCutsOnePassPerTrackAndLoop)
{
    TakeRig t;
    t.rig.engine.setLoop(true, 0.0, 2.0); // one bar
    const RecordingBounds bounds = loopBounds(0, bar, 3);
    t.live.startRecording(t.song, 0, {"keys", "synth"}, bounds);
    t.play();
    const std::int64_t loop = 4 * framesPerBeat;
    for (int pass = 0; pass < 3; ++pass) {
        t.note(1, 60 + pass, pass * loop + framesPerBeat, pass * loop + 2 * framesPerBeat);
        t.note(2, 70 + pass, pass * loop + 2 * framesPerBeat, pass * loop + 3 * framesPerBeat);
        t.runTo((pass + 1) * loop);
    }
    t.rig.clock.run(512);
    const MidiRecordingStatus engineStatus = t.rig.engine.midiRecordingStatus();
    EXPECT_TRUE(engineStatus.ended);
    EXPECT_FALSE(engineStatus.failed);
    const std::vector<MidiTakePass> passes = t.live.finishRecordedTakes();
    ASSERT_EQ(passes.size(), 6u);
    for (std::size_t k = 0; k < passes.size(); ++k) {
        SCOPED_TRACE(k);
        const int pass = static_cast<int>(k / 2);
        EXPECT_EQ(passes[k].trackId, k % 2 == 0 ? "keys" : "synth");
        EXPECT_EQ(passes[k].passIndex, pass);
        EXPECT_TRUE(passes[k].complete);
        EXPECT_EQ(passes[k].startTick, 0);
        EXPECT_EQ(passes[k].endTick, bar);
        EXPECT_EQ(passes[k].endClock - passes[k].startClock, static_cast<std::uint64_t>(loop));
        ASSERT_EQ(passes[k].recorded.notes.size(), 1u);
        EXPECT_EQ(passes[k].recorded.notes[0].pitch, (k % 2 == 0 ? 60 : 70) + pass);
        EXPECT_EQ(passes[k].recorded.notes[0].startTick, k % 2 == 0 ? 960 : 1920);
    }
}

TEST(MidiTake, TheEngineWritesPassAndTakeRecordsInOrderAndAnEmptyLoopPassIsDropped)
{
    TakeRig t;
    t.rig.engine.setLoop(true, 0.0, 2.0);
    const RecordingBounds bounds = loopBounds(0, bar, 3);
    const MidiMonitorHandle keys = t.live.impl().routes.at(0)->session;
    const std::uint64_t take = t.rig.engine.beginMidiRecording({keys}, 0, bounds);
    EXPECT_EQ(refusalOf<std::logic_error>([&] { t.rig.engine.beginMidiRecording({keys}, 0, bounds); }),
              "Finish the current MIDI take before recording another.");
    t.play();
    const std::int64_t loop = 4 * framesPerBeat;
    t.note(1, 60, framesPerBeat, 2 * framesPerBeat); // only the first pass has notes
    t.runTo(3 * loop);
    t.rig.clock.run(512);
    EXPECT_EQ(refusalOf<std::logic_error>([&] { t.rig.engine.beginMidiRecording({keys}, 0, bounds); }),
              "Collect the preceding MIDI take before recording another.");
    std::string kinds;
    for (const CapturedMidiRecord& r : t.rig.engine.takeCapturedMidi()) {
        EXPECT_EQ(r.takeIdentity, take);
        kinds += std::to_string(r.kind);
        if (r.kind == 4)
            EXPECT_EQ(r.complete, 1);
    }
    EXPECT_EQ(kinds, "0111434342"); // a note-off arrives as played, then as the session applies it

    // The same through the live engine: the silent loop passes are not stored.
    t.rig.engine.stop();
    t.rig.engine.seek(0.0);
    t.rig.clock.run(512);
    t.live.startRecording(t.song, 0, {"keys"}, bounds);
    t.play();
    t.note(1, 62, framesPerBeat, 2 * framesPerBeat);
    t.runTo(3 * loop);
    t.rig.clock.run(512);
    const std::vector<MidiTakePass> passes = t.live.finishRecordedTakes();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].passIndex, 0);
}

TEST(MidiTake, APassStartReplaysWhatTheInstrumentHoldsOnceOnItsOwnChannel)
{
    Song song = liveSong();
    song.tracks[1].midiChannel = 4; // the fallback voices of "synth" play on channel 5
    TakeRig t(song);
    // Channel All: every channel of the input is a port of its own.
    t.live.setMidiInputRouting(&t.rig.engine, {{"synth", "kbd", 0, true, false}});
    t.rig.engine.setLoop(true, 0.0, 2.0);
    const MidiMonitorHandle synth = t.live.impl().routes.at(0)->session;
    t.live.sendSyntheticMidi("kbd", 0x91, 60, 40, 0.0); // channel 2
    t.live.sendSyntheticMidi("kbd", 0x92, 60, 100, 0.0); // channel 3: the same key, harder
    t.live.sendSyntheticMidi("kbd", 0xB1, 7, 90, 0.0);
    t.live.sendSyntheticMidi("kbd", 0xB1, 64, 127, 0.0); // pedal down on channel 2
    t.live.sendSyntheticMidi("kbd", 0x91, 64, 70, 0.0);
    t.live.sendSyntheticMidi("kbd", 0x81, 64, 0, 0.0); // key up, the pedal holds it
    t.rig.clock.run(512);
    const std::uint64_t take = t.rig.engine.beginMidiRecording({synth}, 0, loopBounds(0, bar, 1));
    t.play();
    t.runTo(framesPerBeat);

    std::vector<std::string> replay;
    for (const CapturedMidiRecord& r : t.rig.engine.takeCapturedMidi()) {
        ASSERT_EQ(r.takeIdentity, take);
        if (r.kind != 1)
            continue;
        EXPECT_EQ(r.position, 0.0);
        EXPECT_EQ(r.applied, 1);
        replay.push_back(std::to_string(r.event.type) + " p" + std::to_string(r.event.port) + " c"
                         + std::to_string(r.event.channel) + " " + std::to_string(r.event.number) + "="
                         + std::to_string(r.event.value));
    }
    const std::vector<std::string> expected = {"2 p0 c5 7=90", "0 p0 c5 60=100", "0 p0 c5 64=70"};
    EXPECT_EQ(replay, expected);
}

TEST(MidiTake, APunchTakeStartedPastItsPunchInFailsWithoutStarting)
{
    TakeRig t;
    const RecordingBounds bounds = punchBounds(960, 2 * 960);
    t.rig.engine.seek(1.0); // beat 2: past the punch-in
    t.rig.clock.run(512);
    t.live.startRecording(t.song, 0, {"keys"}, bounds);
    t.play();
    t.runTo(framesPerBeat);
    const MidiRecordingStatus s = t.rig.engine.midiRecordingStatus();
    EXPECT_TRUE(s.ended);
    EXPECT_TRUE(s.failed);
    EXPECT_FALSE(s.started);
    t.live.collectCapturedMidi();
    t.live.collectCapturedMidi();
    const auto warnings = t.live.midiCaptureWarnings();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "MIDI capture ended after its audio clock, destination, or bounded queue changed. The "
                         "captured prefix is retained for recovery."),
              1);
    EXPECT_TRUE(t.live.finishRecordedTakes().empty());
}

TEST(MidiTake, APunchTakeKeepsOnlyThePunchRangeAndSeekingEndsItFailed)
{
    TakeRig t;
    const RecordingBounds bounds = punchBounds(960, 3 * 960);
    t.live.startRecording(t.song, 0, {"keys"}, bounds);
    t.play();
    t.note(1, 50, framesPerBeat / 2, framesPerBeat / 2 + 100); // before the punch-in
    t.note(1, 60, 3 * framesPerBeat / 2, 2 * framesPerBeat);
    t.runTo(4 * framesPerBeat);
    const std::vector<MidiTakePass> passes = t.live.finishRecordedTakes();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].startTick, 960);
    EXPECT_EQ(passes[0].endTick, 3 * 960);
    EXPECT_TRUE(passes[0].complete);
    ASSERT_EQ(passes[0].recorded.notes.size(), 1u);
    EXPECT_EQ(passes[0].recorded.notes[0].startTick, 1440);

    t.rig.engine.stop();
    t.rig.engine.seek(0.0);
    t.rig.clock.run(512);
    t.live.startRecording(t.song, 0, {"keys"}, bounds);
    t.play();
    t.runTo(3 * framesPerBeat / 2);
    EXPECT_TRUE(t.rig.engine.midiRecordingStatus().started);
    t.rig.engine.seek(0.25);
    t.rig.clock.run(512);
    const MidiRecordingStatus s = t.rig.engine.midiRecordingStatus();
    EXPECT_TRUE(s.ended);
    EXPECT_TRUE(s.failed);
}

TEST(MidiTake, StatusBudgetsSplitTheNoteLimitOverTheLiveTracks)
{
    TakeRig t(threeTrackSong());
    t.live.startRecording(t.song, 0, {"keys", "synth", "lead"});
    t.play();
    for (int channel = 1; channel <= 3; ++channel)
        for (int n = 0; n < 40; ++n)
            t.note(channel, 40 + n, 1000 + n * 1000, 1000 + n * 1000 + 500);
    t.runTo(44000);
    const MidiTakeStatus s = t.live.midiTakeStatus(100);
    ASSERT_EQ(s.views.size(), 3u);
    EXPECT_EQ(s.views[0].notes.size(), 34u);
    EXPECT_EQ(s.views[1].notes.size(), 33u);
    EXPECT_EQ(s.views[2].notes.size(), 33u);
    EXPECT_TRUE(s.views[0].truncated);
    const MidiTakeStatus wide = t.live.midiTakeStatus(100'000);
    EXPECT_EQ(wide.views[0].notes.size(), 40u);
    EXPECT_EQ(refusalOf<std::logic_error>([&] { t.live.finishRecordedTake(); }),
              "Collect a multi-track take with finishRecordedTakes.");
    t.live.discardCapture();
    EXPECT_FALSE(t.live.isRecording());
    EXPECT_TRUE(t.live.finishRecordedTake().notes.empty());
}

TEST(MidiTake, NotesPlayedPastTheSongEndAreReportedNotDroppedSilently)
{
    Song shortSong = liveSong();
    shortSong.arrangementBars = 1;
    TakeRig t(shortSong);
    t.live.startRecording(t.song, 0, {"keys"});
    t.play();
    t.note(1, 60, framesPerBeat, framesPerBeat + 100);
    t.runTo(3 * framesPerBeat + 23000);
    // The transport stops at the end; the open-ended take keeps running.
    t.note(1, 61, 4 * framesPerBeat + 1000, 4 * framesPerBeat + 1200);
    t.runTo(5 * framesPerBeat);
    t.live.requestMidiTakeStop();
    t.rig.clock.run(512);
    const RecordedMidi recorded = t.live.finishRecordedTake();
    EXPECT_EQ(recorded.notes.size(), 1u);
    const auto warnings = t.live.midiCaptureWarnings();
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "MIDI capture: MIDI played after the end of the arrangement was not recorded. Lengthen "
                        "the arrangement before recording past its end."),
              warnings.end());
}

TEST(MidiTake, TheAudioThreadAllocatesNothingWhileATakeRecords)
{
    TakeRig t;
    t.rig.engine.setLoop(true, 0.0, 2.0);
    const RecordingBounds bounds = loopBounds(0, bar, 4);
    t.live.startRecording(t.song, 0, {"keys", "synth"}, bounds);
    t.play();
    for (int n = 0; n < 20; ++n)
        t.note(1 + n % 2, 50 + n, 500 + n * 4000, 2500 + n * 4000);
    tests::BlockClock& clock = t.rig.clock;
    clock.left.reserve(clock.left.size() + 200000);
    clock.right.reserve(clock.right.size() + 200000);
    const std::vector<int> blocks{512, 480};
    std::size_t allocations = 0;
    {
        const test::AllocationCounter counter;
        clock.runFor(6 * framesPerBeat, blocks);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(t.rig.engine.midiRecordingStatus().started);
    t.live.collectCapturedMidi();
    EXPECT_EQ(t.live.midiTakeStatus(1000).passIndex, 1);
}

CapturedMidiRecord record(std::uint64_t take, CapturedMidiKind kind, double beats, std::uint32_t pass,
                          std::uint8_t complete = 0)
{
    CapturedMidiRecord r;
    r.kind = static_cast<std::uint32_t>(kind);
    r.takeIdentity = take;
    r.position = beats;
    r.passIndex = pass;
    r.complete = complete;
    r.deviceClock = static_cast<std::uint64_t>(beats * framesPerBeat);
    return r;
}

CapturedMidiRecord noteRecord(std::uint64_t take, MidiMonitorHandle session, bool on, int pitch, double beats,
                              std::uint32_t pass)
{
    CapturedMidiRecord r = record(take, CapturedMidiKind::Event, beats, pass);
    r.event = tests::noteEvent(on, pitch, 0.0);
    r.session = session;
    return r;
}

// The live engine's checks of the record order, fed directly: a skipped pass index
// fails the take and keeps the passes stored before it.
TEST(MidiTake, ARecordOutOfOrderFailsTheTakeAndKeepsTheEarlierPasses)
{
    const struct {
        const char* name;
        std::uint32_t secondPass;
        double secondStart;
        std::size_t stored;
        bool failed;
    } cases[] = {
        {"next pass", 1, 0.0, 2, false},         {"skipped pass", 2, 0.0, 1, true},
        {"repeated pass", 0, 0.0, 1, true},      {"position not finite", 1, std::nan(""), 1, true},
        {"negative position", 1, -1.0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TakeRig t;
        const RecordingBounds bounds = loopBounds(0, bar);
        t.rig.engine.setLoop(true, 0.0, 2.0);
        t.live.startRecording(t.song, 0, {"keys"}, bounds);
        LiveEngine::Impl& d = t.live.impl();
        const std::uint64_t take = d.takeHandle.load();
        const MidiMonitorHandle keys = d.takeTracks.at(0).session;
        d.processCapturedRecords({
            record(take, CapturedMidiKind::FirstPassStart, 0.0, 0),
            noteRecord(take, keys, true, 60, 1.0, 0),
            noteRecord(take, keys, false, 60, 2.0, 0),
            record(take, CapturedMidiKind::PassEnd, 4.0, 0, 1),
            record(take, CapturedMidiKind::LaterPassStart, c.secondStart, c.secondPass),
            noteRecord(take, keys, true, 62, 1.0, c.secondPass),
            noteRecord(take, keys, false, 62, 2.0, c.secondPass),
            record(take, CapturedMidiKind::PassEnd, 4.0, c.secondPass, 1),
            record(take, CapturedMidiKind::TakeEnd, 4.0, c.secondPass),
        });
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.failed, c.failed);
        ASSERT_EQ(d.passes.size(), c.stored);
        EXPECT_EQ(d.passes[0].recorded.notes.at(0).pitch, 60);
        EXPECT_EQ(d.passes[0].endTick, bar);
        t.live.discardCapture();
    }
}

TEST(MidiTake, TheEngineRefusesBoundsThatDoNotFitTheArrangementOrTheTransport)
{
    TakeRig t;
    const MidiMonitorHandle keys = t.live.impl().routes.at(0)->session;
    RecordingBounds noPasses;
    noPasses.maxPasses = 0;
    const struct {
        std::int64_t start;
        RecordingBounds bounds;
        std::string refusal;
    } cases[] = {
        {0, noPasses, "Choose a valid recording start and 1–256 passes."},
        {4 * bar, {}, "Choose a valid recording start and 1–256 passes."},
        {960, loopBounds(0, bar),
         "Start loop recording at its loop-in tick, with a valid loop inside the arrangement."},
        {0, loopBounds(0, 5 * bar),
         "Start loop recording at its loop-in tick, with a valid loop inside the arrangement."},
        {960, punchBounds(0, bar), "Place punch-in/out inside the playback range and selected loop."},
        {0, punchBounds(bar, bar), "Place punch-in/out inside the playback range and selected loop."},
        {0, loopBounds(0, bar), "The transport loop must match the recording loop."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { t.rig.engine.beginMidiRecording({keys}, c.start, c.bounds); }),
                  c.refusal);
    t.rig.engine.setLoop(true, 0.0, 2.0);
    EXPECT_EQ(
        refusalOf<std::invalid_argument>([&] { t.rig.engine.beginMidiRecording({keys}, 0, punchBounds(0, 960)); }),
        "Disable transport looping for a single punch take.");
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                  t.rig.engine.beginMidiRecording({keys, keys}, 0, {});
              }),
              "A MIDI recording destination was included twice.");
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { t.rig.engine.beginMidiRecording({keys + 128}, 0, {}); }),
              "A MIDI recording destination is no longer available.");
    EXPECT_EQ(t.rig.engine.midiRecordingStatus().takeIdentity, 0u);
}

TEST(MidiTake, AFullCaptureRingFailsTheTakeAndStillTakesItsEndRecord)
{
    TakeRig t;
    const MidiMonitorHandle keys = t.live.impl().routes.at(0)->session;
    const std::uint64_t take = t.rig.engine.beginMidiRecording({keys}, 0, {});
    t.rig.clock.run(256); // the take starts: one pass-start record
    std::size_t sent = 0;
    while (!t.rig.engine.midiRecordingStatus().ended && sent < 80'000) {
        for (int k = 0; k < 1000; ++k, ++sent)
            t.live.sendSyntheticMidi("kbd", 0xB0, 1, static_cast<int>(sent % 128), 0.0);
        t.rig.clock.run(64);
    }
    const MidiRecordingStatus s = t.rig.engine.midiRecordingStatus();
    EXPECT_TRUE(s.ended);
    EXPECT_TRUE(s.failed);
    const std::vector<CapturedMidiRecord> records = t.rig.engine.takeCapturedMidi();
    ASSERT_EQ(records.size(), 65'536u);
    EXPECT_EQ(records.front().kind, 0u);
    EXPECT_EQ(records[65'534].kind, 1u);
    EXPECT_EQ(records.back().kind, 2u);
    EXPECT_EQ(records.back().takeIdentity, take);
    EXPECT_TRUE(t.rig.engine.takeCapturedMidi().empty());
}

TEST(MidiTake, ARunningTakeHoldsTheAudioDeviceUntilItEnds)
{
    TakeRig t;
    t.live.startRecording(t.song, 0, {"keys"});
    const AudioDeviceSettings settings = t.rig.engine.audioDeviceSettings();
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { t.rig.engine.applyAudioDeviceSettings(settings); }),
              "Finish or cancel the MIDI take before changing the audio device.");
    t.live.discardCapture();
    t.rig.clock.run(256); // the engine ends the cancelled take
    EXPECT_NE(refusalOf<std::exception>([&] { t.rig.engine.applyAudioDeviceSettings(settings); }),
              "Finish or cancel the MIDI take before changing the audio device.");
}

// What a hosted plug-in reads from the play head while a take runs, and after it ended.
TEST(MidiTake, ThePlayHeadTellsPlugInsWhileATakeRecords)
{
    TakeRig t;
    const auto playHead = [&] { return *t.rig.engine.impl().getPosition(); };
    EXPECT_FALSE(playHead().getIsRecording());
    t.live.startRecording(t.song, 0, {"keys"});
    t.play();
    t.runTo(framesPerBeat);
    EXPECT_TRUE(playHead().getIsPlaying());
    EXPECT_TRUE(playHead().getIsRecording());
    t.live.requestMidiTakeStop();
    t.rig.clock.run(512);
    ASSERT_TRUE(t.live.midiTakeStatus(0).ended);
    EXPECT_TRUE(playHead().getIsPlaying());
    EXPECT_FALSE(playHead().getIsRecording());
}

TEST(MidiTake, AStopAtEndTakeEndsOnTheLastSampleOfTheArrangement)
{
    Song oneBar = liveSong();
    oneBar.arrangementBars = 1;
    TakeRig t(oneBar);
    RecordingBounds bounds;
    bounds.stopAtRangeEnd = true;
    t.live.startRecording(t.song, 0, {"keys"}, bounds);
    t.play();
    t.note(1, 60, framesPerBeat, 2 * framesPerBeat);
    t.runTo(4 * framesPerBeat + 1000);
    const MidiRecordingStatus s = t.rig.engine.midiRecordingStatus();
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.failed);
    const std::vector<MidiTakePass> passes = t.live.finishRecordedTakes();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].endTick, bar);
    EXPECT_TRUE(passes[0].complete);
    EXPECT_EQ(passes[0].endClock - passes[0].startClock, static_cast<std::uint64_t>(4 * framesPerBeat));
    ASSERT_EQ(passes[0].recorded.notes.size(), 1u);
    EXPECT_EQ(passes[0].recorded.notes[0].startTick, 960);
}

TEST(MidiTake, ALoopTakeWaitsForTheCountInAndStartsOnTheLoopStart)
{
    TakeRig t;
    t.rig.engine.setLoop(true, 0.0, 2.0);
    const RecordingBounds bounds = loopBounds(0, bar, 1);
    t.live.startRecording(t.song, 0, {"keys"}, bounds);
    t.rig.engine.playWithCountIn(CountIn::OneBar);
    t.origin = t.rig.clock.done + 4 * framesPerBeat; // the transport starts after one bar of clicks
    t.note(1, 40, -framesPerBeat, -framesPerBeat / 2); // played during the count-in
    t.runTo(-1000);
    EXPECT_FALSE(t.rig.engine.midiRecordingStatus().started);
    t.note(1, 60, framesPerBeat, 2 * framesPerBeat);
    t.runTo(4 * framesPerBeat + 1000);
    const MidiRecordingStatus s = t.rig.engine.midiRecordingStatus();
    EXPECT_TRUE(s.started);
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.failed);
    const std::vector<MidiTakePass> passes = t.live.finishRecordedTakes();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].startClock, passes[0].endClock - static_cast<std::uint64_t>(4 * framesPerBeat));
    ASSERT_EQ(passes[0].recorded.notes.size(), 1u);
    EXPECT_EQ(passes[0].recorded.notes[0].pitch, 60);
    EXPECT_EQ(passes[0].recorded.notes[0].startTick, 960);
}

TEST(MidiTake, ATakeThatStopsAtTheEndRecordsOnlyWhatIsPlayedInIt)
{
    // The live engine lets go of held keys and centres the pitch wheel before a take
    // without punch or loop; that reset is not the player's, so a take in which nothing
    // was played holds nothing (and is not placed), and a played one holds only its notes.
    RecordingBounds stopAtEnd;
    stopAtEnd.stopAtRangeEnd = true;
    for (const bool played : {false, true}) {
        SCOPED_TRACE(played ? "played" : "nothing played");
        TakeRig t;
        t.live.sendSyntheticMidi("kbd", 0xE0, 0, 80, 0.0); // a bend left up before the take
        t.live.sendSyntheticMidi("kbd", 0x90, 60, 100, 0.0); // a key held into it
        t.rig.clock.run(512);
        t.live.startRecording(t.song, 0, {"keys"}, stopAtEnd);
        t.play();
        if (played)
            t.note(1, 62, framesPerBeat, 2 * framesPerBeat);
        t.runTo(3 * framesPerBeat);
        t.live.requestMidiTakeStop();
        t.rig.clock.run(512);
        const std::vector<MidiTakePass> passes = t.live.finishRecordedTakes();
        ASSERT_EQ(passes.size(), 1u);
        const RecordedMidi& recorded = passes[0].recorded;
        EXPECT_TRUE(recorded.pitchWheelPoints.empty());
        EXPECT_TRUE(recorded.controllerEvents.empty());
        ASSERT_EQ(recorded.notes.size(), played ? 1u : 0u);
        if (played)
            EXPECT_EQ(recorded.notes[0].pitch, 62);
    }
}

// A take that ends on the block that takes up its begin: a stop asked for before the
// audio thread saw the begin still records what was queued before the stop and ends
// cleanly; a loop take whose first pass cannot replay the player's controllers has
// started and ends failed at once.
TEST(MidiTake, ATakeEndingAsItStartsReportsWhatHappened)
{
    const struct {
        const char* name;
        bool loop;
        bool failed;
        std::size_t events;
    } cases[] = {
        {"stopped before its begin was taken up", false, false, 3},
        {"controller history too long for the first pass", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TakeRig t;
        const MidiMonitorHandle keys = t.live.impl().routes.at(0)->session;
        RecordingBounds bounds;
        if (c.loop) {
            t.rig.engine.setLoop(true, 0.0, 2.0);
            bounds = loopBounds(0, bar, 3);
            for (int k = 0; k < 1100; ++k)
                t.live.sendSyntheticMidi("kbd", 0xB0, 1 + k % 2, k % 128, 0.0);
            t.rig.clock.run(512);
        }
        const std::uint64_t take = t.rig.engine.beginMidiRecording({keys}, 0, bounds);
        if (c.loop) {
            t.play();
        } else {
            t.live.sendSyntheticMidi("kbd", 0x90, 60, 100, 0.0);
            t.live.sendSyntheticMidi("kbd", 0x80, 60, 0, 0.0);
            EXPECT_TRUE(t.rig.engine.requestMidiTakeStop(take));
        }
        t.rig.clock.run(512);
        const MidiRecordingStatus s = t.rig.engine.midiRecordingStatus();
        EXPECT_EQ(s.takeIdentity, take);
        EXPECT_TRUE(s.started);
        EXPECT_TRUE(s.ended);
        EXPECT_EQ(s.failed, c.failed);
        std::string kinds;
        for (const CapturedMidiRecord& r : t.rig.engine.takeCapturedMidi())
            kinds += std::to_string(r.kind);
        EXPECT_EQ(kinds, c.failed ? std::string("2") : "0" + std::string(c.events, '1') + "2");
    }
}

} // namespace
} // namespace velmora
