/*
 * The test runs the cached timing queries of two shared, constant songs on six threads at once and
 * compares every answer with a table computed beforehand. The table comes from maps built directly
 * on the main thread, so it does not depend on the caches under test. The workers only count
 * mismatches, and the count is judged after all of them have finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "model/timing/song_timing.h"

namespace velmora {
namespace {

Song rampSong()
{
    Song song;
    song.arrangementBars = 64;
    TempoPoint a;
    a.tick = 0;
    a.bpm = 60.0;
    a.curve = static_cast<std::int32_t>(TempoCurve::Smooth);
    TempoPoint b;
    // The second point lies at the song's end, 64 × 3,840 = 245,760, so the smooth curve from 60
    // to 180 BPM spans the whole song.
    b.tick = 64 * 3840;
    b.bpm = 180.0;
    song.tempos = {a, b};
    MeterPoint m;
    m.numerator = 7;
    m.denominator = 8;
    song.meters = {m};
    return song;
}

Song stepSong()
{
    Song song;
    song.arrangementBars = 64;
    // Without tempo points the base tempo applies throughout. Both tempo and meter differ from the
    // other song, so a mixed-up map gives a visibly wrong answer.
    song.settings.baseTempo = 100.0;
    MeterPoint m;
    m.numerator = 3;
    m.denominator = 4;
    song.meters = {m};
    return song;
}

// Two songs of different timing asked alternately from several threads: every thread
// keeps its own cached maps and must always see the answers of the song it asked.
TEST(TimingThreadCache, ThreadsConvertTwoSongsWithoutSeeingEachOthersMaps)
{
    const Song ramp = rampSong();
    const Song steps = stepSong();
    struct Expected {
        std::int64_t tick;
        double rampSeconds;
        double stepSeconds;
        std::int32_t rampBar;
        std::int32_t stepBar;
    };
    std::vector<Expected> expected;
    {
        const TempoTimeline rampTimeline = makeTempoTimeline(ramp);
        const TempoTimeline stepTimeline = makeTempoTimeline(steps);
        const MeterMap rampMeter(ramp.meters);
        const MeterMap stepMeter(steps.meters);
        // The step of 1,031 ticks gives 239 samples at changing offsets within the bars.
        for (std::int64_t tick = 0; tick <= 64 * 3840; tick += 1031)
            expected.push_back({tick, rampTimeline.secondsAtTick(static_cast<double>(tick)),
                                stepTimeline.secondsAtTick(static_cast<double>(tick)), rampMeter.barAtTick(tick),
                                stepMeter.barAtTick(tick)});
    }

    // Relaxed increments are enough, since joining the threads makes their counts visible before
    // the final read.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value because the loop changes it while threads are
        // running. The songs and the table are captured by reference and outlive the threads,
        // which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // Each thread asks the songs in its own rhythm so the caches flip often.
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    const auto& e = expected[i];
                    // The ramp song goes first in two of three steps, and the pattern shifts with
                    // thread and round. Thread 0 in round 0 starts with steps, ramp, and then asks
                    // ramp, steps twice.
                    const bool rampFirst = ((i + static_cast<std::size_t>(t + round)) % 3) != 0;
                    const Song& first = rampFirst ? ramp : steps;
                    const Song& second = rampFirst ? steps : ramp;
                    const double firstSeconds = first.secondsAtTick(e.tick);
                    const std::int32_t firstBar = first.barAtTick(e.tick);
                    const double secondSeconds = second.secondsAtTick(e.tick);
                    const std::int32_t secondBar = second.barAtTick(e.tick);
                    const double rampSeconds = rampFirst ? firstSeconds : secondSeconds;
                    const double stepSeconds = rampFirst ? secondSeconds : firstSeconds;
                    const std::int32_t rampBar = rampFirst ? firstBar : secondBar;
                    const std::int32_t stepBar = rampFirst ? secondBar : firstBar;
                    // The seconds are compared exactly, without a tolerance: the same song and
                    // tick must give the same double whether the map is private or cached.
                    if (rampSeconds != e.rampSeconds || stepSeconds != e.stepSeconds || rampBar != e.rampBar
                        || stepBar != e.stepBar)
                        mismatches.fetch_add(1, std::memory_order_relaxed);
                    // The way back rounds to whole ticks, so one tick of difference is allowed.
                    // This also puts the inverse query under the same load.
                    if (std::llabs(ramp.tickAtSeconds(e.rampSeconds) - e.tick) > 1)
                        mismatches.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace velmora
