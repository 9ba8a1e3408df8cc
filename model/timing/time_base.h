#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora {

// Song time: integer ticks, 960 per quarter note.
namespace time_base {
constexpr std::int64_t ticksPerQuarter = 960;
constexpr std::int64_t ticksPerWhole = 3840;
// 120,000 quarter notes.
constexpr std::int64_t maxArrangementTicks = 115'200'000;
// An explicit tempo ramp may reach past the arrangement, up to twice its longest length.
constexpr std::int64_t maxRampEndTick = 2 * maxArrangementTicks;
constexpr double minTempo = 4.0;
constexpr double maxTempo = 1000.0;

// Stable sort by tick; of several points at one tick the last one stays, so a point
// appended later replaces an earlier one at its tick.
template <class Point>
void normalisePointList(std::vector<Point>& points)
{
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.tick < b.tick; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i + 1 < points.size() && points[i + 1].tick == points[i].tick)
            continue;
        if (out != i)
            points[out] = std::move(points[i]);
        ++out;
    }
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(out), points.end());
}

inline bool tempoInRange(double bpm) noexcept
{
    return bpm >= minTempo && bpm <= maxTempo; // false for NaN
}

} // namespace time_base

// Floor division and floor modulo for a positive divisor: towards minus infinity,
// and a remainder from 0 to divisor - 1 also for negative values.
constexpr std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) noexcept
{
    const std::int64_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

constexpr std::int64_t floorMod(std::int64_t value, std::int64_t divisor) noexcept
{
    const std::int64_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

} // namespace velmora
