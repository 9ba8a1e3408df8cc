#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "document/document_session.h"
#include "engine/live/live_engine_impl.h"
#include "engine/live/recovered_midi_keep.h"
#include "engine/live/recent_midi_recovery.h"
#include "model/memory_estimate.h"
#include "model/timing/tempo_timeline.h"
#include "tests/engine/live_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::refusalOf;

constexpr double rate = 9600.0; // low, so that two minutes of performance render quickly
constexpr std::int64_t framesPerTick = 5; // 120 BPM at 9.6 kHz

MidiInputRoute route(const std::string& track)
{
    return {track, "kbd", 0, true, false};
}

Song longSong()
{
    Song song = tests::liveSong();
    song.arrangementBars = 80; // 160 s at 120 BPM
    return song;
}

struct Rig {
    explicit Rig(Song s = longSong()) : song(s), rig(rate, std::move(s), liveClockSeconds())
    {
        live.setMidiInputRouting(&rig.engine, {route("keys")});
    }
    tests::BlockClock& clock() { return rig.clock; }
    void send(int status, int note, int velocity, std::int64_t frame)
    {
        live.sendSyntheticMidi("kbd", status, note, velocity, clock().timeAt(frame));
    }
    // Runs until `frame`, in large blocks.
    void runTo(std::int64_t frame)
    {
        if (frame > clock().done)
            clock().runFor(frame - clock().done, {4096});
    }

    Song song;
    tests::LiveRig rig;
    LiveEngine live;
};

const Note* findNote(const RetrospectiveMidiRecovery& recovery, int pitch)
{
    for (const RecoveredMidiPass& pass : recovery.passes)
        for (const Note& note : pass.pass.recorded.notes)
            if (note.pitch == pitch)
                return &note;
    return nullptr;
}

// Notes played 90 s ago come back at the song ticks where they sounded; a note held
// since before a shorter window begins at the window's start with its velocity; once
// the performance is more than 120 s old it is gone.
TEST(RecentMidiRecovery, NotesPlayedMinutesAgoAreRecoveredWithTheirSongTiming)
{
    Rig r;
    r.live.attachRetrospectiveSource(r.song, 11, nullptr);
    r.clock().run(512);
    r.rig.engine.play();
    const std::int64_t play = r.clock().done; // the transport starts at tick 0 here
    const std::int64_t first = play + 2020 * framesPerTick;
    r.send(0x90, 60, 100, first);
    r.send(0x80, 60, 0, first + 960 * framesPerTick);
    r.runTo(first + 960 * framesPerTick + 4096);
    const std::int64_t held = play + 4000 * framesPerTick;
    r.send(0x90, 64, 77, held);
    r.runTo(held + 4096);
    const std::int64_t late = first + static_cast<std::int64_t>(91 * rate);
    r.runTo(late);
    r.send(0x90, 67, 90, late + 100 * framesPerTick);
    r.send(0x80, 67, 0, late + 580 * framesPerTick);
    r.runTo(late + 580 * framesPerTick + 4096);

    const RetrospectiveMidiRecovery all = r.live.recoverRecentMidi(0, 120.0);
    EXPECT_EQ(all.selection, "Most recent coherent unrecorded performance.");
    EXPECT_EQ(all.documentIdentity, 11u);
    ASSERT_EQ(all.passes.size(), 1u);
    EXPECT_EQ(all.passes[0].pass.trackId, "keys");
    EXPECT_EQ(all.passes[0].route, route("keys"));
    EXPECT_EQ(all.passes[0].portMask, 1u << 1);
    const std::int64_t lateTick = (late - play) / framesPerTick;
    ASSERT_NE(findNote(all, 60), nullptr);
    EXPECT_EQ(findNote(all, 60)->startTick, 2020);
    EXPECT_EQ(findNote(all, 60)->lengthTicks, 960);
    EXPECT_EQ(findNote(all, 60)->velocity, 100);
    ASSERT_NE(findNote(all, 67), nullptr);
    EXPECT_EQ(findNote(all, 67)->startTick, lateTick + 100);
    EXPECT_EQ(findNote(all, 67)->lengthTicks, 480);
    EXPECT_EQ(all.endTick, lateTick + 580);
    ASSERT_NE(findNote(all, 64), nullptr);
    EXPECT_EQ(findNote(all, 64)->startTick, 4000);

    const RetrospectiveMidiRecovery window = r.live.recoverRecentMidi(0, 30.0);
    EXPECT_EQ(window.startTick, lateTick + 580 - 30 * 1920);
    EXPECT_EQ(findNote(window, 60), nullptr);
    ASSERT_NE(findNote(window, 64), nullptr);
    EXPECT_EQ(findNote(window, 64)->startTick, window.startTick);
    EXPECT_EQ(findNote(window, 64)->velocity, 77);
    EXPECT_DOUBLE_EQ(window.durationSeconds, 30.0);

    // A newer section without notes is passed over, and the reason is given.
    const std::int64_t release = r.clock().done + 100;
    r.send(0x80, 64, 0, release);
    r.runTo(release + 4096);
    r.rig.engine.stop();
    r.runTo(release + 16384);
    const std::vector<RetrospectiveMidiSegment> rows = r.live.recentMidiSnapshot();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, "No unrecorded notes in this section.");
    const RetrospectiveMidiRecovery earlier = r.live.recoverRecentMidi(0, 120.0);
    EXPECT_EQ(earlier.selection, "Selected an earlier performance: No unrecorded notes in this section.");
    EXPECT_EQ(r.live.recoverRecentMidi(earlier.id, 120.0).selection, "Explicitly selected history section.");
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.recoverRecentMidi(rows[0].id, 120.0); }),
              "No unrecorded notes in this section.");

    // More than 120 s after its last event the performance has left the history.
    r.rig.engine.play();
    r.runTo(late + static_cast<std::int64_t>(125 * rate));
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.recoverRecentMidi(0, 120.0); }),
              "There is no recoverable recent unrecorded MIDI performance.");
}

// Stopped, nothing changes the engine's clock, so one section stays open through a
// pause of minutes: what is played after the pause is still offered.
TEST(RecentMidiRecovery, WhatIsPlayedAfterALongPauseIsOffered)
{
    Rig r;
    r.live.attachRetrospectiveSource(r.song, 11, nullptr);
    r.clock().run(512);
    const std::int64_t first = r.clock().done + 1000;
    r.send(0x90, 60, 100, first);
    r.send(0x80, 60, 0, first + 2000);
    r.runTo(first + 8192);
    r.live.recentMidiSnapshot();
    const std::int64_t later = first + static_cast<std::int64_t>(130 * rate);
    r.runTo(later);
    r.live.recentMidiSnapshot(); // the pause is polled, as the workspace's timer does
    r.send(0x90, 62, 80, later + 1000);
    r.send(0x80, 62, 0, later + 3000);
    r.runTo(later + 8192);

    const RetrospectiveMidiRecovery recovery = r.live.recoverRecentMidi(0, 120.0);
    ASSERT_NE(findNote(recovery, 62), nullptr);
    EXPECT_EQ(findNote(recovery, 62)->velocity, 80);
    EXPECT_EQ(findNote(recovery, 60), nullptr); // older than the window
}

// Controllers and pitch bends moved on two channels before a section starts come back
// at its start in the order they were played, each channel on its own track: a second
// move of a controller after another one stays a move of its own, and a channel's bend
// never stands in for the other channel's.
TEST(RecentMidiRecovery, ASectionStartsWithTheOrderedControllerLogOfEachChannel)
{
    Rig r;
    r.live.setMidiInputRouting(&r.rig.engine, {{"keys", "kbd", 1, true, false}, {"synth", "kbd", 2, true, false}});
    r.live.attachRetrospectiveSource(r.song, 11, nullptr);
    r.clock().run(512);
    struct Move {
        int status, first, second;
    };
    const Move moves[]{
        {0xB0, 1, 10}, // channel 1: modulation 10
        {0xE1, 32, 31}, // channel 2: bend 4000
        {0xE0, 40, 70}, // channel 1: bend 9000
        {0xB0, 7, 100}, // channel 1: volume 100
        {0xB1, 74, 50}, // channel 2: controller 74 at 50
        {0xB0, 1, 20}, // channel 1: modulation 20
        {0xE1, 8, 39}, // channel 2: bend 5000
    };
    std::int64_t frame = r.clock().done + 100;
    for (const Move& move : moves) {
        r.send(move.status, move.first, move.second, frame);
        frame += 200;
    }
    r.runTo(frame + 4096);
    r.rig.engine.play(); // a new section, which starts from the controller state
    const std::int64_t play = r.clock().done;
    r.send(0x90, 60, 100, play + 480 * framesPerTick);
    r.send(0x91, 48, 90, play + 480 * framesPerTick);
    r.send(0x80, 60, 0, play + 960 * framesPerTick);
    r.send(0x81, 48, 0, play + 960 * framesPerTick);
    r.runTo(play + 960 * framesPerTick + 4096);

    const RetrospectiveMidiRecovery recovery = r.live.recoverRecentMidi(0, 120.0);
    ASSERT_EQ(recovery.passes.size(), 2u);
    struct Expected {
        const char* track;
        std::vector<ControllerEvent> controllers;
        double bend;
    };
    const auto at = [&](int controller, int value) {
        return ControllerEvent{recovery.startTick, controller, value, {}, {}};
    };
    const Expected expected[]{
        {"keys", {at(1, 10), at(7, 100), at(1, 20)}, 9000.0},
        // Two bends at one tick: the later one holds.
        {"synth", {at(74, 50)}, 5000.0},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.track);
        const auto pass = std::find_if(recovery.passes.begin(), recovery.passes.end(),
                                       [&](const RecoveredMidiPass& p) { return p.pass.trackId == e.track; });
        ASSERT_NE(pass, recovery.passes.end());
        const RecordedMidi& midi = pass->pass.recorded;
        EXPECT_EQ(midi.controllerEvents, e.controllers);
        // The bend at the start, then the wheel back at its centre where the take ends.
        ASSERT_EQ(midi.pitchWheelPoints.size(), 2u);
        EXPECT_EQ(midi.pitchWheelPoints[0].tick, recovery.startTick);
        EXPECT_EQ(midi.pitchWheelPoints[0].value, e.bend);
        EXPECT_EQ(midi.pitchWheelPoints[1].value, 8192.0);
        EXPECT_EQ(midi.notes.size(), 1u);
    }
}

TEST(RecentMidiRecovery, RecoveryRefusesBadDurationsAndSaysWhyNothingIsThere)
{
    Rig r;
    for (const double d :
         {0.0, -1.0, std::numeric_limits<double>::infinity(), 120.5, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { r.live.recoverRecentMidi(0, d); }),
                  "Choose a retrospective duration greater than zero and at most 120 seconds.")
            << d;
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.recoverRecentMidi(0, 120.0); }),
              "There is no recoverable recent unrecorded MIDI performance.");

    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { r.live.attachRetrospectiveSource(r.song, 0, nullptr); }),
              "Retrospective MIDI requires an attached arrangement and document identity.");
    LiveEngine unattached;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { unattached.attachRetrospectiveSource(r.song, 1, nullptr); }),
              "Retrospective MIDI requires an attached arrangement and document identity.");

    // A source over 64 MiB is refused, and later recoveries give that reason.
    Song huge = r.song;
    huge.tracks[0].notes.reserve((std::uint64_t{64} << 20) / sizeof(Note) + 1);
    const std::string tooLarge = "This source project exceeds the 64 MiB retrospective context budget.";
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.attachRetrospectiveSource(huge, 5, nullptr); }), tooLarge);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.recoverRecentMidi(0, 120.0); }), tooLarge);
    EXPECT_EQ(r.live.impl().history.attachedGeneration, 0u);

    // A source just within the budget whose copy and tempo timeline are not.
    Song full = r.song;
    const std::vector<RetrospectiveHistory::RouteBinding> routes = {{route("keys"), 1}};
    const std::uint64_t base = estimateRetrospectiveContextBytes(full, routes);
    const std::uint64_t perNote = sizeof(Note) + 2 * 16; // two short texts
    full.tracks[0].notes.resize((retrospectiveContextBudget - base) / perNote);
    const std::uint64_t timeline =
        TempoTimeline(full.tempos, full.settings.baseTempo, full.tempoMode == 1 ? 1 : 0, retrospectiveTickCeiling)
            .memoryBytes();
    const std::uint64_t estimate = estimateRetrospectiveContextBytes(full, routes);
    ASSERT_LE(estimate, retrospectiveContextBudget);
    ASSERT_GT(estimate + timeline, retrospectiveContextBudget);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.attachRetrospectiveSource(full, 5, nullptr); }),
              "The copied source context exceeds the 64 MiB retrospective budget.");
    r.live.attachRetrospectiveSource(r.song, 5, nullptr);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { r.live.recoverRecentMidi(0, 120.0); }),
              "There is no recoverable recent unrecorded MIDI performance.");
}

TEST(RecentMidiRecovery, ContextsAreSharedUntilRoutingChangesAndTheOldestIsEvicted)
{
    Rig r;
    RetrospectiveHistory& h = r.live.impl().history;
    r.live.attachRetrospectiveSource(r.song, 3, nullptr);
    r.live.attachRetrospectiveSource(r.song, 3, nullptr);
    EXPECT_EQ(h.contexts.size(), 1u);
    r.live.setMidiInputRouting(&r.rig.engine, {route("keys"), route("synth")});
    r.live.attachRetrospectiveSource(r.song, 3, nullptr);
    ASSERT_EQ(h.contexts.size(), 2u);
    EXPECT_EQ(h.contexts.back()->routes.size(), 2u);

    // A section started under the newest context, with a note in it.
    r.clock().run(512);
    r.send(0x90, 60, 100, r.clock().done + 100);
    r.clock().run(4096);
    const std::uint64_t used = h.current->id;
    ASSERT_FALSE(r.live.recentMidiSnapshot().empty());
    const auto token = [](std::uintptr_t value) { return reinterpret_cast<const void*>(value); };
    for (std::uintptr_t t = 1; h.contexts.size() < 256; ++t)
        r.live.attachRetrospectiveSource(r.song, 3, token(t));
    ASSERT_EQ(h.contexts.front()->id, used);
    r.live.attachRetrospectiveSource(r.song, 3, token(100000));
    EXPECT_EQ(h.contexts.size(), 256u);
    EXPECT_NE(h.contexts.front()->id, used);
    const std::vector<RetrospectiveMidiSegment> rows = r.live.recentMidiSnapshot();
    const auto evicted = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.contextId == used; });
    ASSERT_NE(evicted, rows.end());
    EXPECT_EQ(evicted->status, "The original source context exceeded the retained 64 MiB budget.");
    EXPECT_FALSE(evicted->recoverable);
}

// Detaching stops tying new sections to the source but keeps what the history holds; the
// same source attached again is followed again rather than taken for still attached.
TEST(RecentMidiRecovery, ADetachedSourceKeepsItsSectionsAndIsFollowedAgainWhenReattached)
{
    Rig r;
    int snapshot = 0;
    const void* token = &snapshot;
    r.live.attachRetrospectiveSource(r.song, 3, token);
    r.clock().run(512);
    r.send(0x90, 60, 100, r.clock().done + 100);
    r.send(0x80, 60, 0, r.clock().done + 2000);
    r.clock().run(4096);
    ASSERT_EQ(r.live.recentMidiSnapshot().size(), 1u);

    detachRetrospectiveSource(r.live);
    r.send(0x90, 62, 100, r.clock().done + 100);
    r.send(0x80, 62, 0, r.clock().done + 2000);
    r.clock().run(4096);
    const std::vector<RetrospectiveMidiSegment> kept = r.live.recentMidiSnapshot();
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const auto& row) { return row.recoverable; }));

    r.live.attachRetrospectiveSource(r.song, 3, token);
    r.send(0x90, 64, 100, r.clock().done + 100);
    r.send(0x80, 64, 0, r.clock().done + 2000);
    r.clock().run(4096);
    const RetrospectiveMidiRecovery latest = r.live.recoverRecentMidi(0, 120.0);
    EXPECT_NE(findNote(latest, 64), nullptr);
    EXPECT_EQ(findNote(latest, 62), nullptr); // played while detached: tied to no source
}

// The block that writes history records for routed notes allocates nothing.
TEST(RecentMidiRecovery, TheAudioThreadWritesTheHistoryWithoutAllocating)
{
    Rig r;
    r.live.attachRetrospectiveSource(r.song, 3, nullptr);
    r.rig.engine.play();
    std::vector<float> left(512), right(512);
    ArrangementEngine& engine = r.rig.engine;
    std::int64_t frame = r.clock().done;
    for (int i = 0; i < 4; ++i) { // warm up
        engine.processDeterministicAt(left.data(), right.data(), 512, r.clock().timeAt(frame));
        frame += 512;
    }
    const auto send = [&](int status, int note, std::int64_t at) {
        r.live.sendSyntheticMidi("kbd", status, note, 100, r.clock().timeAt(at));
    };
    send(0x90, 60, frame + 100);
    send(0xB0, 1, frame + 200);
    send(0xE0, 5, frame + 300);
    send(0xC0, 3, frame + 350);
    send(0x80, 60, frame + 400);
    std::size_t allocations = 0;
    {
        test::AllocationCounter counter;
        for (int i = 0; i < 4; ++i) {
            engine.processDeterministicAt(left.data(), right.data(), 512, r.clock().timeAt(frame));
            frame += 512;
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    const std::vector<RetrospectiveMidiSegment> rows = r.live.recentMidiSnapshot();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].status,
              "This section includes live program or pressure messages that the project note format does not retain.");

    // The program change stays with the session: the next section cannot rebuild it.
    engine.stop();
    for (int i = 0; i < 2; ++i) {
        engine.processDeterministicAt(left.data(), right.data(), 512, r.clock().timeAt(frame));
        frame += 512;
    }
    const std::vector<RetrospectiveMidiSegment> after = r.live.recentMidiSnapshot();
    ASSERT_GT(after.size(), rows.size());
    EXPECT_EQ(after[0].status,
              "The input's ordered controller state exceeded its limit or used an unsupported live program change.");
}

// A take and a performance around it, played from input "kbd": "keys" on channel 1,
// "synth" on channel 2.
struct TakeScene {
    struct Played {
        int channel, pitch;
        double on, off; // beats after the transport starts; negative: before Record, stopped
    };
    struct Offered {
        int pitch;
        std::int64_t from = -1, to = -1; // the window's ticks when they matter
    };
    const char* name;
    std::vector<std::string> armed; // empty: no take, only playing
    RecordingBounds bounds;
    std::vector<Played> played;
    std::vector<int> taken; // what the take holds, every track
    std::vector<Offered> offered; // what Keep what I just played offers, every section
    std::vector<int> kept; // the most recent coherent performance, kept in the project
};

constexpr std::int64_t framesPerBeat = 960 * framesPerTick;

std::vector<int> sortedPitches(std::vector<int> pitches)
{
    std::sort(pitches.begin(), pitches.end());
    return pitches;
}

// What a take records through the monitor sessions is never offered again as an
// unrecorded performance; what was played before it, beside it on a track it does not
// record, outside its punch range, or with no take at all is offered and kept. A take
// that starts or stops capturing while the transport plays on ends the section there.
TEST(RecentMidiRecovery, WhatATakeRecordedIsNotOfferedAgainAndEverythingElseIs)
{
    constexpr std::int64_t bar = 4 * 960;
    RecordingBounds punch;
    punch.punch = true;
    punch.punchIn = bar;
    punch.punchOut = 2 * bar;
    const TakeScene scenes[]{
        {"a take on the armed track",
         {"keys"},
         {},
         {{1, 60, 1, 2}, {1, 62, 3, 4}, {1, 64, 5, 6}},
         {60, 62, 64},
         {},
         {}},
        {"played before the take",
         {"keys"},
         {},
         {{1, 48, -3, -2.5}, {1, 50, -2, -1.5}, {1, 60, 1, 2}, {1, 62, 3, 4}},
         {60, 62},
         {{48}, {50}},
         {48, 50}},
        {"the played track is not armed",
         {"synth"},
         {},
         {{1, 60, 1, 2}, {2, 70, 1, 3}, {1, 62, 3, 4}},
         {70},
         {{60}, {62}},
         {60, 62}},
        {"no take at all", {}, {}, {{1, 60, 1, 2}, {2, 70, 1, 3}}, {}, {{60}, {70}}, {60, 70}},
        {"outside the punch range",
         {"keys"},
         punch,
         {{1, 48, 1, 2}, {1, 60, 5, 6}, {1, 72, 9, 10}},
         {60},
         {{48, 0, bar}, {72, 2 * bar}},
         {72}},
    };
    for (const TakeScene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const Song song = tests::liveSong();
        tests::LiveRig rig(rate, song, liveClockSeconds());
        LiveEngine live;
        live.setMidiInputRouting(&rig.engine, {{"keys", "kbd", 1, true, false}, {"synth", "kbd", 2, true, false}});
        live.attachRetrospectiveSource(song, 11, nullptr);
        tests::BlockClock& clock = rig.clock;
        const auto run = [&](std::int64_t frame) {
            if (frame > clock.done)
                clock.runFor(frame - clock.done, {512});
        };
        // Each message is sent shortly before it is due, in time order, as a device would.
        const auto play = [&](std::int64_t origin, bool before) {
            struct Message {
                std::int64_t frame;
                int status, pitch, velocity;
            };
            std::vector<Message> messages;
            for (const TakeScene::Played& p : scene.played)
                if ((p.on < 0) == before) {
                    const auto at = [&](double beat) {
                        return origin + static_cast<std::int64_t>(beat * framesPerBeat);
                    };
                    messages.push_back({at(p.on), 0x90 + p.channel - 1, p.pitch, 100});
                    messages.push_back({at(p.off), 0x80 + p.channel - 1, p.pitch, 0});
                }
            std::stable_sort(messages.begin(), messages.end(),
                             [](const Message& a, const Message& b) { return a.frame < b.frame; });
            for (const Message& m : messages) {
                run(m.frame - 1024);
                live.sendSyntheticMidi("kbd", m.status, m.pitch, m.velocity, clock.timeAt(m.frame));
            }
        };
        clock.run(512);
        const std::int64_t stopped = clock.done + 4 * framesPerBeat;
        play(stopped, true);
        run(stopped + framesPerBeat);
        if (!scene.armed.empty())
            live.startRecording(song, 0, scene.armed, scene.bounds);
        clock.run(512);
        rig.engine.play();
        const std::int64_t origin = clock.done;
        play(origin, false);
        run(origin + 12 * framesPerBeat);
        if (!scene.armed.empty()) {
            live.requestMidiTakeStop();
            clock.run(512);
        }
        rig.engine.stop();
        clock.run(2048);

        std::vector<int> taken;
        if (!scene.armed.empty())
            for (const MidiTakePass& pass : live.finishRecordedTakes())
                for (const Note& note : pass.recorded.notes)
                    taken.push_back(note.pitch);
        EXPECT_EQ(sortedPitches(taken), sortedPitches(scene.taken));

        // Every section the window would list with notes, recovered whole.
        std::vector<int> offered;
        for (const RetrospectiveMidiSegment& row : live.recentMidiSnapshot()) {
            if (!row.recoverable || !row.hasNotes)
                continue;
            const RetrospectiveMidiRecovery recovery = live.recoverRecentMidi(row.id, 120.0);
            for (const RecoveredMidiPass& pass : recovery.passes)
                for (const Note& note : pass.pass.recorded.notes) {
                    EXPECT_FALSE(pass.pass.complete); // a window, never a pass that reached its range end
                    EXPECT_EQ(pass.pass.passIndex, 0);
                    offered.push_back(note.pitch);
                    for (const TakeScene::Offered& o : scene.offered)
                        if (o.pitch == note.pitch) {
                            if (o.from >= 0)
                                EXPECT_EQ(recovery.startTick, o.from) << note.pitch;
                            if (o.to >= 0)
                                EXPECT_EQ(recovery.endTick, o.to) << note.pitch;
                        }
                }
        }
        std::vector<int> expected;
        for (const TakeScene::Offered& o : scene.offered)
            expected.push_back(o.pitch);
        EXPECT_EQ(sortedPitches(offered), sortedPitches(expected));

        if (scene.kept.empty()) {
            EXPECT_EQ(refusalOf<std::runtime_error>([&] { live.recoverRecentMidi(0, 120.0); }),
                      "There is no recoverable recent unrecorded MIDI performance.");
            continue;
        }
        // Kept in a project of the same tracks (without the test's instrument).
        Song project = song;
        project.tempos.push_back(TempoPoint{});
        for (Track& track : project.tracks)
            track.instrument = std::nullopt;
        DocumentSession session(project, std::nullopt, false, nullptr, nullptr);
        ASSERT_TRUE(
            keepRecoveredMidi(session, live.recoverRecentMidi(0, 120.0), RecoveredMidiDestination::RouteTracks));
        std::vector<int> kept;
        for (const MidiPattern& pattern : session.document().patterns)
            for (const Note& note : pattern.notes)
                kept.push_back(note.pitch);
        EXPECT_EQ(sortedPitches(kept), sortedPitches(scene.kept));
    }
}

// The blocks of a running take that write recorded and unrecorded events into the
// history, and the blocks where the take starts and ends, allocate nothing.
TEST(RecentMidiRecovery, ATakesHistoryIsWrittenWithoutAllocating)
{
    const Song song = tests::liveSong();
    tests::LiveRig rig(rate, song, liveClockSeconds());
    LiveEngine live;
    live.setMidiInputRouting(&rig.engine, {{"keys", "kbd", 1, true, false}, {"synth", "kbd", 2, true, false}});
    live.attachRetrospectiveSource(song, 11, nullptr);
    ArrangementEngine& engine = rig.engine;
    std::vector<float> left(512), right(512);
    std::int64_t frame = rig.clock.done;
    const auto render = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            engine.processDeterministicAt(left.data(), right.data(), 512, rig.clock.timeAt(frame));
            frame += 512;
        }
    };
    render(4); // warm up
    live.startRecording(song, 0, {"keys"});
    engine.play();
    for (const int channel : {1, 2}) {
        live.sendSyntheticMidi("kbd", 0x90 + channel - 1, 60, 100, rig.clock.timeAt(frame + 700));
        live.sendSyntheticMidi("kbd", 0x80 + channel - 1, 60, 0, rig.clock.timeAt(frame + 1400));
    }
    std::size_t allocations = 0;
    {
        test::AllocationCounter counter;
        render(4);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    live.requestMidiTakeStop();
    {
        test::AllocationCounter counter;
        render(2);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(live.midiTakeStatus(0).ended);
    const RetrospectiveMidiRecovery recovery = live.recoverRecentMidi(0, 120.0);
    ASSERT_EQ(recovery.passes.size(), 1u);
    EXPECT_EQ(recovery.passes[0].pass.trackId, "synth");
}

TEST(RecentMidiRecovery, TheContextEstimateCountsTheSongAndEachRoutesTexts)
{
    Song song;
    std::vector<RetrospectiveHistory::RouteBinding> routes;
    routes.reserve(3);
    routes.push_back({MidiInputRoute{std::string(100, 't'), "kbd", 0, true, false}, 1});
    const std::uint64_t routeTexts = routes[0].route.trackId.capacity() + 1 + routes[0].route.inputId.capacity() + 1;
    EXPECT_EQ(estimateRetrospectiveContextBytes(song, routes),
              estimateSongBytes(song) + 3 * sizeof(RetrospectiveHistory::RouteBinding) + routeTexts);

    // A text of 100 characters with capacity 111 counts 112; saturation holds.
    std::string text(100, 'x');
    text.reserve(111);
    MemoryEstimate estimate;
    estimate.addText(text);
    EXPECT_EQ(estimate.bytes, text.capacity() + 1);
    MemoryEstimate full(std::numeric_limits<std::uint64_t>::max());
    full.add(1);
    EXPECT_EQ(full.bytes, std::numeric_limits<std::uint64_t>::max());
    MemoryEstimate product;
    product.addProduct(std::uint64_t{1} << 40, std::uint64_t{1} << 30);
    EXPECT_EQ(product.bytes, std::numeric_limits<std::uint64_t>::max());
}

// Keeping a recovery is one undo step: a new clip per pass on its route's track, or one
// new track when asked for or when the route's track is gone.
TEST(RecentMidiRecovery, KeepingARecoveryIsOneUndoStep)
{
    Song song;
    song.arrangementBars = 8;
    song.tempos.push_back(TempoPoint{}); // a saveable song has a tempo
    song.tracks.push_back(tests::midiTrack("keys", false));
    RetrospectiveMidiRecovery recovery;
    recovery.startTick = 1920;
    recovery.endTick = 5760;
    for (const std::string track : {"keys", "gone"}) {
        RecoveredMidiPass pass;
        pass.pass.trackId = track;
        pass.pass.startTick = 1920;
        pass.pass.endTick = 5760;
        Note note;
        note.startTick = 2400;
        note.lengthTicks = 480;
        note.pitch = track == "keys" ? 60 : 72;
        pass.pass.recorded.notes.push_back(note);
        ControllerEvent cc;
        cc.tick = 1920;
        cc.controller = 1;
        cc.value = 64;
        pass.pass.recorded.controllerEvents.push_back(cc);
        recovery.passes.push_back(pass);
    }
    DocumentSession session(song, std::nullopt, false, nullptr, nullptr);
    ASSERT_TRUE(keepRecoveredMidi(session, recovery, RecoveredMidiDestination::RouteTracks));
    EXPECT_EQ(session.undoLabel(), "Keep recent MIDI");
    const Song& kept = session.document();
    ASSERT_EQ(kept.tracks.size(), song.tracks.size() + 1);
    EXPECT_EQ(kept.tracks.back().name, "Recovered MIDI");
    ASSERT_EQ(kept.tracks[0].midiClips.size(), 1u);
    const MidiClip& clip = kept.tracks[0].midiClips[0];
    EXPECT_EQ(clip.startTick, 1920);
    EXPECT_EQ(clip.lengthTicks, 3840);
    const MidiPattern& pattern = *kept.findPattern(clip.patternId);
    ASSERT_EQ(pattern.notes.size(), 1u);
    EXPECT_EQ(pattern.notes[0].startTick, 480);
    EXPECT_EQ(pattern.notes[0].pitch, 60);
    ASSERT_EQ(pattern.controllers.size(), 1u);
    EXPECT_EQ(pattern.controllers[0].tick, 0);
    ASSERT_EQ(kept.tracks.back().midiClips.size(), 1u);
    EXPECT_EQ(kept.findPattern(kept.tracks.back().midiClips[0].patternId)->notes[0].pitch, 72);
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.document(), song);

    ASSERT_TRUE(keepRecoveredMidi(session, recovery, RecoveredMidiDestination::NewTrack));
    EXPECT_EQ(session.document().tracks.size(), song.tracks.size() + 1);
    EXPECT_EQ(session.document().tracks.back().midiClips.size(), 2u);
    EXPECT_TRUE(session.document().tracks[0].midiClips.empty());
}

} // namespace
} // namespace velmora
