// Evaluating a lane of 1,000,000 points: the engine asks per parameter and block, and the
// controller stream bisects on it, so one lookup must stay a bisection without allocation.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "model/automation/automation.h"

namespace {

using namespace velmora;

constexpr std::int64_t pointCount = 1'000'000;
constexpr std::int64_t spacing = 100;

// The lane is built on the first call and then shared by both benchmarks. Each fetches it before
// its timing loop, so filling a million points is never part of a measured lookup.
const AutomationLane& millionPointLane()
{
    static const AutomationLane lane = [] {
        AutomationLane l;
        l.id = "lane";
        l.points.reserve(pointCount);
        for (std::int64_t i = 0; i < pointCount; ++i)
            l.points.push_back(AutomationPoint{.tick = i * spacing,
                                               .value = static_cast<double>((i * 7'919) % 200) / 100.0,
                                               .curve = static_cast<std::int32_t>(i % 3),
                                               .id = {}});
        return l;
    }();
    return lane;
}

void valueAtRandomTicks(benchmark::State& state)
{
    const AutomationLane& lane = millionPointLane();
    const std::int64_t end = pointCount * spacing;
    std::int64_t tick = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lane.valueAt(tick, 1.0));
        // The step shares no factor with 100,000,000, so no tick repeats until all were visited.
        // The 14th step wraps from 99,506,173 to 7,160,494.
        tick = (tick + 7'654'321) % end;
    }
}
BENCHMARK(valueAtRandomTicks);

void valueAtEveryTickInOrder(benchmark::State& state)
{
    const AutomationLane& lane = millionPointLane();
    const std::int64_t end = pointCount * spacing;
    std::int64_t tick = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lane.valueAt(tick, 1.0));
        if (++tick == end)
            tick = 0;
    }
}
BENCHMARK(valueAtEveryTickInOrder);

} // namespace
