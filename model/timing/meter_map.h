#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/arrangement.h"

namespace velmora {

// Where a tick lies in the bar grid: bar and beat counted from 0, tick within the beat.
struct MeterPosition {
    std::int32_t bar = 0;
    std::int32_t beat = 0;
    std::int64_t tick = 0;
};

// Refuses a meter point outside 1-64 beats, a denominator that is not a power of two
// through 64, a tick outside the arrangement, more than 32 click groups or click
// groups that do not split the bar. Throws std::invalid_argument.
void validateMeter(const MeterPoint& point);

// Bar, beat and click arithmetic over ticks for a list of meter changes. Immutable after
// construction; every query is a bisection search plus integer arithmetic, never throws
// and never allocates (except positionText, which returns a new string).
class MeterMap {
public:
    static constexpr std::size_t maxPoints = 65536;

    // Validates, sorts (a later point at the same tick wins) and supplies 4/4 at tick 0
    // when missing. Throws std::invalid_argument.
    explicit MeterMap(std::vector<MeterPoint> points = {});

    // The point in effect at the tick; the first point for earlier ticks.
    const MeterPoint& pointAt(std::int64_t tick) const noexcept;
    std::int32_t barAtTick(std::int64_t tick) const noexcept;
    std::int64_t tickAtBar(std::int32_t bar) const noexcept;
    std::int64_t nextBarTick(std::int64_t tick) const noexcept;
    std::int64_t beatTicksAt(std::int64_t tick) const noexcept;
    std::int64_t clickStartAt(std::int64_t tick) const noexcept;
    std::int64_t clickLengthAt(std::int64_t tick) const noexcept;
    // The name the metronome and MIDI export use for the click length.
    std::int64_t clickTicksAt(std::int64_t tick) const noexcept { return clickLengthAt(tick); }
    MeterPosition positionAt(std::int64_t tick) const noexcept;
    // "bar.beat.tick" counted from 1.1.0, as the position readouts show it.
    std::string positionText(std::int64_t tick) const;

    const std::vector<MeterPoint>& points() const noexcept { return points_; }
    const std::vector<std::int32_t>& barStarts() const noexcept { return barStarts_; }

private:
    std::size_t indexAt(std::int64_t tick) const noexcept;

    std::vector<MeterPoint> points_;
    std::vector<std::int32_t> barStarts_;
};

} // namespace velmora
