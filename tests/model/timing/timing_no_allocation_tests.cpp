/*
 * The test counts allocations around a long run of timing queries and demands none once the maps
 * exist. It covers a privately built timeline and meter map as well as the queries on Song, which
 * go through the calling thread's cached maps. Those caches have to be filled before counting
 * starts, because building them allocates. A second song with other meters then shows that a
 * change of timing does allocate, but only once.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/timing/song_timing.h"
#include "tests/support/allocation_counter.h"

namespace velmora {
namespace {

Song busySong()
{
    Song song;
    song.arrangementBars = 200;
    // The 64 points mix tempos from 60 to 359 BPM, three curve values and 7/8 meters with and
    // without beat groups. A 7/8 bar has 3,360 ticks, so meter points 11,520 ticks apart also fall
    // inside a bar. Every fifth tempo point has a ramp reaching past the next point: for i = 4 it
    // runs from 30,620 to 39,720, and the next point is at 38,400.
    for (int i = 0; i < 64; ++i) {
        TempoPoint p;
        p.tick = i * 7680;
        p.bpm = 60.0 + (i * 37) % 300;
        p.curve = i % 3;
        if (i % 5 == 4)
            p.ramp = TempoRamp{p.tick - 100, p.tick + 9000, 80.0, 150.0};
        song.tempos.push_back(p);
        MeterPoint m;
        m.tick = i * 11'520;
        m.numerator = 7;
        m.denominator = 8;
        if (i % 2 == 0)
            m.beatGroups = {2, 2, 3};
        song.meters.push_back(m);
    }
    return song;
}

TEST(TimingNoAllocation, QueriesAllocateNothingOnceBuilt)
{
    const Song song = busySong();
    Song other = busySong();
    other.meters.clear();
    // Build the thread's caches and some private maps first.
    (void)song.secondsAtTick(0);
    (void)song.barAtTick(0);
    const TempoTimeline timeline = makeTempoTimeline(song);
    const MeterMap meterMap(song.meters);

    test::AllocationCounter counter;
    const std::size_t before = counter.count();
    // The results are summed and checked at the end so that the queries have a visible use.
    double sink = 0.0;
    // The range starts before tick 0 and runs past the song's end at 768,000, so out-of-range
    // queries must not allocate either.
    for (std::int64_t tick = -1000; tick < 200 * 3840 + 5000; tick += 977) {
        const double t = static_cast<double>(tick);
        sink += timeline.secondsAtTick(t) + timeline.tickAtSeconds(t / 1000.0) + timeline.tempoAtTick(t);
        sink += static_cast<double>(timeline.sampleAtTick(t, 48000.0)) + timeline.segmentAtTick(t).duration;
        sink += static_cast<double>(
            meterMap.barAtTick(tick) + meterMap.tickAtBar(static_cast<std::int32_t>(tick / 3000))
            + meterMap.nextBarTick(tick) + meterMap.beatTicksAt(tick) + meterMap.clickStartAt(tick)
            + meterMap.clickLengthAt(tick) + meterMap.positionAt(tick).tick + meterMap.pointAt(tick).tick);
        sink += song.secondsAtTick(tick) + static_cast<double>(song.tickAtSeconds(t / 500.0)) + song.tempoAtTick(tick);
        sink += static_cast<double>(song.barAtTick(tick) + song.tickAtBar(7) + song.lengthTicks() + song.barCount());
        sink += static_cast<double>(timeline.memoryFootprint());
    }
    EXPECT_EQ(counter.count(), before);
    EXPECT_TRUE(std::isfinite(sink));

    // A song of other timing rebuilds the cache (allocating); asking again is free.
    (void)other.barAtTick(10);
    const std::size_t afterRebuild = counter.count();
    EXPECT_GT(afterRebuild, before);
    (void)other.barAtTick(20);
    (void)other.secondsAtTick(20);
    (void)other.barAtTick(20);
    // Only the meters differ between the two songs, so the seconds query needs no new timeline,
    // and the bar queries share the map built just above.
    EXPECT_EQ(counter.count(), afterRebuild);
}

} // namespace
} // namespace velmora
