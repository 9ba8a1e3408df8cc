/*
 * Checks the records that the audio side writes into a ring and takeMidiHistory drains: context
 * starts, seeded and live events, block positions, context ends and the mark of a resume after
 * overflow. Most tests set a retrospective context, render some blocks, drain the ring and compare
 * the order of record kinds. A seek, a clock jump, an unload or clearing the context ends the open
 * one, and the next context gets a higher id. Draining empties the ring, so each take shows just
 * what was written since the one before.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/monitoring/live_midi_monitor.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_clip_fixtures.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;

Song oneTrackSong()
{
    Song song;
    song.arrangementBars = 4;
    Track track = tests::audioTrack("audio");
    track.audioClips.push_back(tests::audioClip("ramp", tests::rampAsset("ramp", 96000), 0, 96000));
    song.tracks.push_back(track);
    return song;
}

// Renders for the history alone and discards the audio; each block adds one position while a
// context is followed and the ring has room.
void renderBlocks(ArrangementEngine& engine, int blocks, int frames = 512)
{
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (int b = 0; b < blocks; ++b)
        engine.processDeterministic(left.data(), right.data(), frames);
}

std::vector<std::int32_t> kindsOf(const std::vector<MidiHistoryRecord>& records)
{
    std::vector<std::int32_t> kinds;
    for (const MidiHistoryRecord& r : records)
        kinds.push_back(r.kind);
    return kinds;
}

// The kind values expected in MidiHistoryRecord::kind. They are repeated here, so they have to
// stay equal to what the engine writes.
constexpr std::int32_t start = 0, event = 1, position = 2, end = 3, resumed = 4;
int retainedContext = 0; // any address names the retained source context

TEST(MidiHistory, WithoutARetainedContextNothingIsWrittenAndNoPositionsFollow)
{
    ArrangementEngine engine;
    engine.load(oneTrackSong(), false, rate);
    engine.play();
    renderBlocks(engine, 3);
    engine.seek(0.5);
    renderBlocks(engine, 2);
    EXPECT_TRUE(engine.takeMidiHistory().empty());
    // Events outside a context are dropped.
    EXPECT_FALSE(engine.impl().writeHistoryEvent(LiveEventRecord{}, 0, 0.0, false));
    EXPECT_TRUE(engine.takeMidiHistory().empty());
}

TEST(MidiHistory, ASeekWhilePlayingEndsTheContextAndStartsOneWithTheHeldMaterial)
{
    ArrangementEngine engine;
    engine.load(oneTrackSong(), false, rate);
    // Held notes are read through a raw pointer to this array, so it must outlive the rendering
    // that uses it.
    auto sources = std::make_unique<std::array<LiveMidiSourceState, liveMidiSourceCount>>();
    LiveMidiSourceState& keys = (*sources)[5];
    keys.targetChannel = 2;
    keys.heldCount = 2;
    keys.held[0] = {60, 100, false};
    // The third field marks a key held by the pedal alone; it comes back as flagA in the seeded
    // event.
    keys.held[1] = {64, 90, true};
    // The session of that source (slot 5 of track 0) logged controller 1 on two
    // channels, then a bend; it is open, so adopting the routes keeps it.
    constexpr MidiMonitorHandle handle = 8192 + 5;
    keys.identity = handle;
    LiveMidiMonitor& monitor = engine.impl().liveInput.midi();
    monitor.handles[5].store(handle);
    monitor.scheduleTrack[5].store(0);
    MonitorSessionState& session = monitor.sessions[5];
    session.handle = handle;
    session.owner = 0;
    // An entry holds channel, number, value and a bend mark: {3, 1, 55, 0} returns as controller 1
    // at 55 on channel 3, and the mark of 1 in the third entry makes it a pitch bend.
    session.log[0] = {3, 1, 55, 0};
    session.log[1] = {9, 1, 20, 0};
    session.log[2] = {9, 0, 9000, 1};
    session.logCount = 3;
    // Set before the first block, because the held material is written when the context starts.
    engine.impl().midiHistory.liveSources = sources->data();
    engine.setRetrospectiveContext(&retainedContext);
    engine.play();
    renderBlocks(engine, 2);
    // A live event played inside the open context.
    LiveEventRecord played;
    played.number = 67;
    played.value = 110;
    ASSERT_TRUE(engine.impl().writeHistoryEvent(played, 1234, 0.5, true));

    // Indexes used below: 0 is the start, 1 and 2 the held notes, 3 to 5 the log, 6 and 7 the
    // positions, 8 the live event.
    std::vector<MidiHistoryRecord> first = engine.takeMidiHistory();
    // Context start, the two held notes and the log in its order, then a position per
    // block (the second block keeps the context) and the live event.
    EXPECT_EQ(kindsOf(first),
              (std::vector<std::int32_t>{start, event, event, event, event, event, position, position, event}));
    EXPECT_EQ(first[0].contextId, 1u);
    EXPECT_EQ(first[0].retrospectiveContext, reinterpret_cast<std::uintptr_t>(&retainedContext));
    EXPECT_EQ(first[0].playing, 1);
    EXPECT_EQ(first[0].recorded, 1); // held material outside any capture
    EXPECT_EQ(first[0].end, 1);
    EXPECT_EQ(first[2].event.number, 64);
    EXPECT_EQ(first[2].event.flagA, 1); // sustained
    EXPECT_EQ(first[2].event.targetChannel, 2);
    struct Logged {
        std::int32_t kind, channel, number, value;
    };
    const Logged logged[]{
        {liveEventController, 3, 1, 55}, {liveEventController, 9, 1, 20}, {liveEventPitchBend, 9, 0, 9000}};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const MidiHistoryRecord& record = first[3 + k];
        EXPECT_EQ(record.event.kind, logged[k].kind);
        EXPECT_EQ(record.event.sourceChannel, logged[k].channel);
        EXPECT_EQ(record.event.number, logged[k].number);
        EXPECT_EQ(record.event.value, logged[k].value);
        EXPECT_EQ(record.event.targetChannel, 2);
        EXPECT_EQ(record.seeded, 1);
    }
    EXPECT_DOUBLE_EQ(first[7].beats, 2.0 * 1024 / 48000.0); // 120 BPM: 2 beats a second
    // A position describes the end of its block: two blocks of 512 give 1024.
    EXPECT_EQ(first[7].sampleClock, 1024u);
    EXPECT_EQ(first[8].eventPosition, 1234);
    EXPECT_EQ(first[8].recorded, 1);
    // The start record names the schedule it was played from, so it must match the identity the
    // engine reports now.
    const auto [generation, serial] = engine.currentScheduleIdentity();
    EXPECT_EQ(first[0].graphGeneration, generation);
    EXPECT_EQ(first[0].serial, serial);

    engine.seek(1.0);
    renderBlocks(engine, 1);
    std::vector<MidiHistoryRecord> second = engine.takeMidiHistory();
    // The five seeded events are written again for the new context. The live event is not, as it
    // changed neither the held notes nor the log.
    EXPECT_EQ(kindsOf(second), (std::vector<std::int32_t>{end, start, event, event, event, event, event, position}));
    EXPECT_EQ(second[0].contextId, 1u);
    EXPECT_DOUBLE_EQ(second[0].beats, first[7].beats); // the last position of the old context
    EXPECT_EQ(second[1].contextId, 2u);
    // One second at 120 BPM is beat 2, so the new context begins at the seek target.
    EXPECT_DOUBLE_EQ(second[1].beats, 2.0);

    // Following no context any more: the open one ends, positions go on.
    engine.setRetrospectiveContext(nullptr);
    renderBlocks(engine, 1);
    EXPECT_EQ(kindsOf(engine.takeMidiHistory()), (std::vector<std::int32_t>{end, position}));
    // sources is declared after engine and is destroyed first, so the pointer is cleared before
    // the array goes.
    engine.impl().midiHistory.liveSources = nullptr;
}

// Following a context, or no context, is only a word the audio thread reads: any
// thread may set it, and the next block starts or ends the context as it says.
TEST(MidiHistory, TheRetrospectiveContextCanBeSetFromAnyThread)
{
    ArrangementEngine engine;
    engine.load(oneTrackSong(), false, rate);
    // Sets the context on a thread of its own and returns the exception text, if there was one.
    // The join comes before the return, so the next block is rendered after the change.
    const auto setElsewhere = [&](const void* context) {
        std::string refusal = "(no refusal)";
        std::thread other([&] {
            try {
                engine.setRetrospectiveContext(context);
            } catch (const std::exception& e) {
                refusal = e.what();
            }
        });
        other.join();
        return refusal;
    };
    EXPECT_EQ(setElsewhere(&retainedContext), "(no refusal)");
    // play() was not called: a context starts and positions are written while the transport stands
    // still.
    renderBlocks(engine, 1);
    const std::vector<MidiHistoryRecord> followed = engine.takeMidiHistory();
    ASSERT_EQ(kindsOf(followed), (std::vector<std::int32_t>{start, position}));
    EXPECT_EQ(followed[0].retrospectiveContext, reinterpret_cast<std::uintptr_t>(&retainedContext));
    EXPECT_EQ(setElsewhere(nullptr), "(no refusal)");
    renderBlocks(engine, 1);
    EXPECT_EQ(kindsOf(engine.takeMidiHistory()), (std::vector<std::int32_t>{end, position}));
}

TEST(MidiHistory, AFullRingOverflowsAndResumesWithAFreshContextOnceDrained)
{
    ArrangementEngine engine;
    engine.load(oneTrackSong(), false, rate);
    engine.setRetrospectiveContext(&retainedContext);
    renderBlocks(engine, 1); // start + position
    // Counts the two records already in the ring, so that the total can be compared with the
    // capacity.
    std::size_t written = 2;
    // Ends when the full ring refuses a record, which also sets the overflow flag checked below.
    while (engine.impl().writeHistoryEvent(LiveEventRecord{}, 0, 0.0, false))
        ++written;
    EXPECT_EQ(written, midiHistoryCapacity);
    EXPECT_TRUE(engine.impl().midiHistory.historyOverflowed.load());
    // Rendering alone doesn't recover from the overflow. The lost context is resumed by the first
    // block after a drain.
    renderBlocks(engine, 1); // still full: nothing more
    const std::vector<MidiHistoryRecord> drained = engine.takeMidiHistory();
    ASSERT_EQ(drained.size(), midiHistoryCapacity);
    renderBlocks(engine, 1);
    const std::vector<MidiHistoryRecord> after = engine.takeMidiHistory();
    // The resume mark still carries the old context's id, and a new start follows, because records
    // lost in between leave the old context incomplete.
    EXPECT_EQ(kindsOf(after), (std::vector<std::int32_t>{resumed, start, position}));
    EXPECT_EQ(after[0].contextId, 1u);
    EXPECT_EQ(after[1].contextId, 2u);
    EXPECT_FALSE(engine.impl().midiHistory.historyOverflowed.load());
}

TEST(MidiHistory, AClockJumpEndsTheContextBeforeTheBlock)
{
    ArrangementEngine engine;
    engine.load(oneTrackSong(), false, rate);
    engine.setRetrospectiveContext(&retainedContext);
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    // Calls the device callback directly with a chosen host time, so the test controls the clock.
    // The context holds a pointer to the parameter, which lives until the call returns.
    const auto callAt = [&](std::uint64_t nanoseconds) {
        const juce::AudioIODeviceCallbackContext context{&nanoseconds};
        engine.impl().audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, 256, context);
    };
    callAt(1'000'000'000);
    // 256 frames at 48 kHz last 5,333,333 ns, so this call arrives just when it is due.
    callAt(1'000'000'000 + 5'333'333); // one block later: no jump
    EXPECT_EQ(kindsOf(engine.takeMidiHistory()), (std::vector<std::int32_t>{start, position, position}));
    callAt(3'000'000'000); // two seconds later
    const std::vector<MidiHistoryRecord> records = engine.takeMidiHistory();
    // The end comes before the new start and the position, so the block after the gap belongs to
    // context 2.
    EXPECT_EQ(kindsOf(records), (std::vector<std::int32_t>{end, start, position}));
    EXPECT_EQ(records[0].contextId, 1u);
    EXPECT_EQ(records[1].contextId, 2u);
    EXPECT_GT(records[1].elapsedSeconds, 1.9); // the forward jump counts
}

// Unloading ends the open context at the unloaded song's last position; the song
// loaded next starts a fresh one and ends nothing again.
TEST(MidiHistory, UnloadingEndsTheOpenContext)
{
    ArrangementEngine engine;
    engine.load(oneTrackSong(), false, rate);
    engine.setRetrospectiveContext(&retainedContext);
    engine.play();
    renderBlocks(engine, 2);
    const std::vector<MidiHistoryRecord> played = engine.takeMidiHistory();
    ASSERT_EQ(kindsOf(played), (std::vector<std::int32_t>{start, position, position}));
    // Writes the end record itself; no further block is rendered before the history is taken.
    engine.unload();
    const std::vector<MidiHistoryRecord> unloaded = engine.takeMidiHistory();
    ASSERT_EQ(kindsOf(unloaded), (std::vector<std::int32_t>{end}));
    EXPECT_EQ(unloaded[0].contextId, 1u);
    EXPECT_DOUBLE_EQ(unloaded[0].beats, played.back().beats);
    EXPECT_EQ(unloaded[0].sampleClock, played.back().sampleClock);

    // The retained context is not set again: it survives the unload, and the ids continue at 2
    // instead of starting over.
    engine.load(oneTrackSong(), false, rate);
    renderBlocks(engine, 1);
    const std::vector<MidiHistoryRecord> reloaded = engine.takeMidiHistory();
    ASSERT_EQ(kindsOf(reloaded), (std::vector<std::int32_t>{start, position}));
    EXPECT_EQ(reloaded[0].contextId, 2u);
}

TEST(MidiHistory, WritingTheHistoryAllocatesNothing)
{
    ArrangementEngine engine;
    engine.load(oneTrackSong(), false, rate);
    auto sources = std::make_unique<std::array<LiveMidiSourceState, liveMidiSourceCount>>();
    (*sources)[0].identity = 1;
    (*sources)[0].heldCount = 1;
    engine.impl().midiHistory.liveSources = sources->data();
    engine.setRetrospectiveContext(&retainedContext);
    engine.play();
    // Rendered before counting, so the work of the first block after loading is not measured.
    renderBlocks(engine, 1);
    std::vector<float> left(512), right(512);
    {
        test::AllocationCounter counter;
        // Each pass writes a position and an event. The identity changed after pass 4 makes pass 5
        // end one context and start another, so that path is measured too.
        for (int b = 0; b < 8; ++b) {
            engine.impl().processArrangementBlock(left.data(), right.data(), 512, 0.0, nullptr, 0);
            engine.impl().writeHistoryEvent(LiveEventRecord{}, 0, 0.0, false);
            if (b == 4)
                (*sources)[0].identity = 2; // a changed source starts a context
        }
        engine.impl().writeHistoryReset();
        EXPECT_EQ(counter.count(), 0u);
    }
    // Taken once the counter is gone, because the returned vector allocates. The size shows that
    // the measured blocks really wrote records.
    EXPECT_GT(engine.takeMidiHistory().size(), 8u);
    engine.impl().midiHistory.liveSources = nullptr;
}

} // namespace
} // namespace velmora
