#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_clip_fixtures.h"

// The message thread's mix edits, the metronome switch and the read-outs meant for
// any thread, all while an audio worker plays: the shared state they meet must be
// atomics or mailboxes. The ThreadSanitizer build (scripts/tsan) checks the memory
// order; this build checks that the worker neither allocates nor goes wrong.

namespace velmora {
namespace {

constexpr double rate = 48000.0;
constexpr std::int64_t songFrames = 192000;

TEST(ConcurrentControls, MixEditsTheClickAndReadOutsWhileAnAudioWorkerPlays)
{
    Song song;
    song.arrangementBars = 2;
    Track track = tests::audioTrack("audio");
    track.audioClips.push_back(tests::audioClip("ramp", tests::rampAsset("ramp", songFrames), 0, songFrames));
    song.tracks.push_back(track);
    ArrangementEngine engine;
    engine.load(song, false, rate);
    engine.setLoop(true, 0.0, 2.0);
    engine.play();

    std::atomic<bool> running{true};
    std::atomic<std::size_t> allocations{0};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        while (running.load(std::memory_order_acquire)) {
            test::AllocationCounter counter;
            engine.processTestBlock(left.data(), right.data(), 256);
            allocations.fetch_add(counter.count(), std::memory_order_relaxed);
            for (std::size_t i = 0; i < left.size(); ++i)
                if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                    finite.store(false, std::memory_order_relaxed);
            blocks.fetch_add(1, std::memory_order_release);
        }
    });
    // A meter window on a thread of its own reads what any thread may read.
    std::atomic<int> readings{0};
    std::thread meters([&] {
        while (running.load(std::memory_order_acquire)) {
            const auto peaks = engine.masterPeaks();
            const auto track0 = engine.trackOutputPeaks(0);
            const TrackMixSnapshot mix = engine.trackMixState(0);
            (void)mix;
            if (!std::isfinite(peaks.first) || !std::isfinite(track0.first) || engine.positionSeconds() < 0.0)
                finite.store(false, std::memory_order_relaxed);
            (void)engine.isPlaying();
            (void)engine.isMetronomeEnabled();
            readings.fetch_add(1, std::memory_order_release);
            (void)engine.audioStatistics();
            (void)engine.transportSnapshot();
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 40; ++round) {
        EXPECT_TRUE(engine.setTrackMix("audio", 0.25f + 0.01f * static_cast<float>(round),
                                       round % 2 == 0 ? -0.5f : 0.5f, round % 7 == 3, false));
        engine.setMetronomeEnabled(round % 3 == 0);
        const TrackMeterLevels meter = engine.trackMeter("audio");
        EXPECT_TRUE(meter.valid);
        EXPECT_TRUE(engine.trackMixState("audio").valid);
        const int seen = blocks.load(std::memory_order_acquire);
        while (blocks.load(std::memory_order_acquire) < seen + 2)
            std::this_thread::yield(); // let the worker adopt before the next edit
    }
    while (readings.load(std::memory_order_acquire) < 20)
        std::this_thread::yield(); // the meter thread overlaps the edits, however it is scheduled
    running.store(false, std::memory_order_release);
    audio.join();
    meters.join();

    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(engine.playbackError(), "");
    const TrackMixReading last = engine.trackMixState("audio");
    EXPECT_NEAR(last.volume, 0.25f + 0.01f * 39.0f, 1e-6f);
    EXPECT_FLOAT_EQ(last.pan, 0.5f);
}

} // namespace
} // namespace velmora
