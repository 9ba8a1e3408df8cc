#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/arrangement.h"

namespace velmora {

// Converts between song ticks and seconds for a list of tempo changes with step, linear
// and smooth transitions. Immutable after construction, so any number of threads may
// query one instance. Queries never throw and never allocate.
class TempoTimeline {
public:
    static constexpr std::size_t maxPoints = 65536;

    struct Segment {
        double startTick = 0.0;
        double endTick = 0.0;
        double secondsAtStart = 0.0;
        double duration = 0.0;
        double startBpm = 0.0;
        double endBpm = 0.0;
        double rampStartTick = 0.0;
        double rampEndTick = 0.0;
        std::int32_t curve = 0;
        // Smooth ramps only: (fraction of the segment, seconds from the segment start),
        // increasing, from (0, 0) to (1, duration).
        std::vector<std::pair<double, double>> fractionTable;
    };

    // tempoMode 1 applies the points; any other mode holds the base tempo throughout
    // (the points are still validated). Throws std::invalid_argument.
    TempoTimeline(std::vector<TempoPoint> points, double baseTempo, int tempoMode, std::int64_t lengthTicks);

    // Seconds from tick 0; ticks are clamped to [0, end tick], NaN counts as 0.
    double secondsAtTick(double tick) const noexcept;
    // Fractional tick; clamps to [0, end tick].
    double tickAtSeconds(double seconds) const noexcept;
    double tempoAtTick(double tick) const noexcept;
    // Seconds times the rate, rounded half away from zero.
    std::int64_t sampleAtTick(double tick, double sampleRate) const noexcept;
    const Segment& segmentAtTick(double tick) const noexcept;

    // Bytes held: the object, its lists and every fraction table, by capacity.
    std::uint64_t memoryFootprint() const noexcept;
    std::uint64_t memoryBytes() const noexcept { return memoryFootprint(); }

    const std::vector<TempoPoint>& points() const noexcept { return points_; }
    const std::vector<Segment>& segments() const noexcept { return segments_; }
    std::int64_t endTick() const noexcept { return endTick_; }

private:
    std::vector<TempoPoint> points_;
    std::vector<Segment> segments_;
    std::int64_t endTick_ = 0;
    double endSeconds_ = 0.0;
};

} // namespace velmora
