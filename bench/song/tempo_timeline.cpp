// Tempo timeline hot paths: building a 65,536-point map of smooth ramps, and converting
// ticks to seconds and back on it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "model/timing/song_timing.h"

namespace {

using velmora::TempoCurve;
using velmora::TempoPoint;
using velmora::TempoTimeline;

constexpr std::int64_t pointCount = 65'536;
// The last point lies at 65,535 × 1,757 = 115,144,995, just inside the 115,200,000 ticks used as
// the length below.
constexpr std::int64_t spacing = 1'757; // 65,536 points fill most of the longest arrangement

std::vector<TempoPoint> smoothRampPoints()
{
    std::vector<TempoPoint> points;
    points.reserve(pointCount);
    for (std::int64_t i = 0; i < pointCount; ++i) {
        TempoPoint p;
        p.tick = i * spacing;
        // 7,919 % 240 is 239, so the tempo runs 60, 299, 298 and so on down to 60 at point 240:
        // one steep ramp, then 239 gentle ones.
        p.bpm = 60.0 + static_cast<double>((i * 7'919) % 240);
        p.curve = static_cast<std::int32_t>(TempoCurve::Smooth);
        points.push_back(p);
    }
    return points;
}

const TempoTimeline& sharedTimeline()
{
    static const TempoTimeline timeline(smoothRampPoints(), 120.0, 1, 115'200'000);
    return timeline;
}

void buildSmoothMap(benchmark::State& state)
{
    // The points are made once outside the loop, so only the timeline's construction is timed.
    const std::vector<TempoPoint> points = smoothRampPoints();
    for (auto _ : state) {
        TempoTimeline timeline(points, 120.0, 1, 115'200'000);
        benchmark::DoNotOptimize(timeline);
    }
    // The shared timeline has the same points and arguments as the timed ones, so its size stands
    // for theirs.
    state.counters["bytes"] = static_cast<double>(sharedTimeline().memoryFootprint());
}
BENCHMARK(buildSmoothMap)->Unit(benchmark::kMillisecond);

void secondsAtTick(benchmark::State& state)
{
    const TempoTimeline& timeline = sharedTimeline();
    const double end = static_cast<double>(timeline.endTick());
    double tick = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timeline.secondsAtTick(tick));
        // The fractional step asks for positions between whole ticks. It is smaller than the song,
        // so one subtraction is enough to wrap.
        tick += 7'654'321.123;
        if (tick > end)
            tick -= end;
    }
}
BENCHMARK(secondsAtTick);

void tickAtSeconds(benchmark::State& state)
{
    const TempoTimeline& timeline = sharedTimeline();
    const double end = timeline.secondsAtTick(static_cast<double>(timeline.endTick()));
    double seconds = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timeline.tickAtSeconds(seconds));
        // 997.3 steps make one pass, so the 998th lands 0.7 of a step past the start and later
        // passes hit different positions.
        seconds += end / 997.3;
        if (seconds > end)
            seconds -= end;
    }
}
BENCHMARK(tickAtSeconds);

// The song's per-thread cache: one key comparison over the 65,536 points, then the lookup.
void songSecondsAtTick(benchmark::State& state)
{
    velmora::Song song;
    song.explicitLengthTicks = 115'200'000;
    // The song stays unchanged from here on, so every lookup in the loop compares against the same
    // tempo points.
    song.tempos = smoothRampPoints();
    std::int64_t tick = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(song.secondsAtTick(tick));
        tick = (tick + 7'654'321) % 115'200'000;
    }
}
BENCHMARK(songSecondsAtTick);

} // namespace
