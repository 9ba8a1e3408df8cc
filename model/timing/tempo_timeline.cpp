#include "model/timing/tempo_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/timing/time_base.h"

namespace velmora {
namespace {

constexpr std::int32_t stepCurve = 0;
constexpr std::int32_t linearCurve = 1;
// Tempo differences below this count as constant tempo.
constexpr double flatTempo = 1e-12;
constexpr int maxQuadratureDepth = 24;
constexpr double quadratureTolerance = 1e-11;
constexpr int maxInverseIterations = 32;
constexpr double inverseTolerance = 1e-10;

// 8-point Gauss-Legendre rule on [-1, 1]: node pairs +-xi from the innermost outwards.
constexpr double gaussNodes[4] = {0.183434642495649804939476142360184, 0.525532409916328985817739049189246,
                                  0.796666477413626739591553936475831, 0.960289856497536231683560868569473};
constexpr double gaussWeights[4] = {0.362683783378361982965150449277196, 0.313706645877887287337962201986601,
                                    0.222381034453374470544355994426241, 0.101228536290376259152531354309962};

using Segment = TempoTimeline::Segment;

std::int32_t curveOf(const TempoPoint& point) noexcept
{
    return static_cast<std::int32_t>(point.curve);
}

double width(const Segment& s) noexcept
{
    return s.endTick - s.startTick;
}

// Seconds the whole segment would last at 1 BPM.
double secondsAtOneBpm(const Segment& s) noexcept
{
    return width(s) * 60.0 / static_cast<double>(time_base::ticksPerQuarter);
}

double tempoDifference(const Segment& s) noexcept
{
    return s.endBpm - s.startBpm;
}

bool isFlat(const Segment& s) noexcept
{
    return s.curve == stepCurve || std::abs(tempoDifference(s)) < flatTempo;
}

double smoothShape(double u) noexcept
{
    return u * u * (3.0 - 2.0 * u);
}

// The ramp position u of a segment fraction x, before clamping: J + I * x.
struct RampFrame {
    double domain; // L
    double offset; // J
    double scale; // I
};

RampFrame rampFrame(const Segment& s) noexcept
{
    const double domain = s.rampEndTick - s.rampStartTick;
    return {domain, (s.startTick - s.rampStartTick) / domain, width(s) / domain};
}

double smoothTempoAt(const Segment& s, const RampFrame& frame, double x) noexcept
{
    const double u = std::clamp(frame.offset + frame.scale * x, 0.0, 1.0);
    return s.startBpm + tempoDifference(s) * smoothShape(u);
}

// Fraction of the segment where an explicit ramp's domain ends (linear and smooth
// alike); past it the ramp holds its end tempo, so the ramp's own integral
// applies only before it and the rest is closed form.
double rampDomainEnd(const RampFrame& frame) noexcept
{
    return (1.0 - frame.offset) / frame.scale;
}

// Seconds from fraction a to fraction b of the segment (0 when a >= b). The
// part past the ramp's domain is exact; a smooth ramp's own part takes one
// 8-point Gauss-Legendre rule.
double partialSeconds(const Segment& s, double a, double b) noexcept
{
    if (!(a < b))
        return 0.0;
    const double g = secondsAtOneBpm(s);
    if (isFlat(s))
        return (b - a) * g / s.startBpm;
    const double diff = tempoDifference(s);
    const RampFrame frame = rampFrame(s);
    double held = 0.0;
    const double domainEnd = rampDomainEnd(frame);
    if (b > domainEnd) {
        const double from = std::max(a, domainEnd);
        held = (b - from) * g / s.endBpm;
        b = from;
        if (!(a < b))
            return held;
    }
    if (s.curve == linearCurve) {
        // Exact integral of 1 / tempo for a tempo linear in ticks; log1p keeps short
        // ramps and small tempo changes precise.
        const double k = frame.scale * diff;
        return std::log1p(k * (b - a) / (frame.offset * diff + s.startBpm + k * a)) * g / k + held;
    }
    const double m = 0.5 * (a + b);
    const double h = 0.5 * (b - a);
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double d = h * gaussNodes[i];
        sum += gaussWeights[i] * (1.0 / smoothTempoAt(s, frame, m + d) + 1.0 / smoothTempoAt(s, frame, m - d));
    }
    return h * g * sum + held;
}

// Adaptive halving over the smooth ramp's own part of a segment. The running
// total adds each accepted interval's single-rule value, the very value that
// secondsIntoSegment gives inside that interval, so seconds stay continuous at
// every table entry (the segment's end included) instead of jumping by the
// difference between the halves and the whole.
void integrateSmooth(const Segment& s, double a, double b, int depth, double& total,
                     std::vector<std::pair<double, double>>& table)
{
    const double m = 0.5 * (a + b);
    const double coarse = partialSeconds(s, a, b);
    const double fine = partialSeconds(s, a, m) + partialSeconds(s, m, b);
    if (depth >= maxQuadratureDepth || std::abs(fine - coarse) <= quadratureTolerance * std::max(fine, 1.0)) {
        total += coarse;
        table.emplace_back(b, total);
        return;
    }
    integrateSmooth(s, a, m, depth + 1, total, table);
    integrateSmooth(s, m, b, depth + 1, total, table);
}

// Seconds from the segment start to fraction x, through the fraction table when present.
double secondsIntoSegment(const Segment& s, double x) noexcept
{
    if (s.fractionTable.empty())
        return partialSeconds(s, 0.0, x);
    const auto& table = s.fractionTable;
    auto it = std::upper_bound(table.begin(), table.end(), x,
                               [](double v, const std::pair<double, double>& e) { return v < e.first; });
    if (it != table.begin())
        --it;
    return it->second + partialSeconds(s, it->first, x);
}

double linearTickAt(const Segment& s, double x) noexcept
{
    const double g = secondsAtOneBpm(s);
    const double w = width(s);
    const RampFrame frame = rampFrame(s);
    const double domainEnd = rampDomainEnd(frame);
    if (domainEnd < 1.0) {
        const double clampedEnd = std::max(domainEnd, 0.0);
        const double atDomainEnd = partialSeconds(s, 0.0, clampedEnd);
        if (x >= atDomainEnd)
            return s.startTick + w * clampedEnd
                + (x - atDomainEnd) * static_cast<double>(time_base::ticksPerQuarter) * s.endBpm / 60.0;
    }
    // Exact inverse of the linear integral; expm1 keeps small steps precise.
    const double diff = tempoDifference(s);
    const double k = frame.scale * diff;
    return s.startTick + std::expm1(k * x / g) * (frame.offset * diff + s.startBpm) * w / k;
}

double smoothTickAt(const Segment& s, double x) noexcept
{
    const double g = secondsAtOneBpm(s);
    const double w = width(s);
    const auto& table = s.fractionTable;
    const auto it = std::upper_bound(table.begin(), table.end(), x,
                                     [](double v, const std::pair<double, double>& e) { return v < e.second; });
    double lo = it == table.begin() ? 0.0 : std::prev(it)->first;
    double hi = it == table.end() ? 1.0 : it->first;
    if (std::abs(secondsIntoSegment(s, lo) - x) < inverseTolerance)
        return s.startTick + w * lo;
    const RampFrame frame = rampFrame(s);
    double f = 0.5 * (lo + hi);
    for (int i = 0; i < maxInverseIterations; ++i) {
        const double r = secondsIntoSegment(s, f) - x;
        if (std::abs(r) < inverseTolerance)
            break;
        if (r > 0.0)
            hi = f;
        else
            lo = f;
        // Newton on seconds(f) - x: its derivative is g / tempo.
        double next = f - smoothTempoAt(s, frame, f) * r / g;
        if (!(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        f = next;
    }
    return s.startTick + w * f;
}

void validatePoint(const TempoPoint& point)
{
    if (!time_base::tempoInRange(point.bpm))
        throw std::invalid_argument("Tempo must be between 4 and 1000 BPM.");
    if (static_cast<std::uint64_t>(point.tick) > static_cast<std::uint64_t>(time_base::maxArrangementTicks)
        || static_cast<std::uint32_t>(curveOf(point)) > 2u)
        throw std::invalid_argument("Invalid tempo position or curve.");
    if (!point.ramp)
        return;
    const auto& ramp = *point.ramp;
    if (!(ramp.startTick >= -time_base::maxArrangementTicks && ramp.startTick < ramp.endTick
          && ramp.startTick <= point.tick && ramp.endTick <= time_base::maxRampEndTick))
        throw std::invalid_argument("Invalid tempo ramp domain.");
    if (!time_base::tempoInRange(ramp.startBpm) || !time_base::tempoInRange(ramp.endBpm))
        throw std::invalid_argument("Tempo must be between 4 and 1000 BPM.");
}

} // namespace

TempoTimeline::TempoTimeline(std::vector<TempoPoint> points, double baseTempo, int tempoMode, std::int64_t lengthTicks)
    : endTick_(std::clamp<std::int64_t>(lengthTicks, 0, time_base::maxArrangementTicks))
{
    if (!time_base::tempoInRange(baseTempo))
        throw std::invalid_argument("Tempo must be between 4 and 1000 BPM.");
    if (points.size() > maxPoints)
        throw std::invalid_argument("Tempo maps support at most 65,536 points.");
    for (const auto& point : points)
        validatePoint(point);

    // Fixed mode: the base tempo holds everywhere.
    if (tempoMode == 1)
        points_ = std::move(points);
    time_base::normalisePointList(points_);
    if (points_.empty() || points_.front().tick != 0) {
        TempoPoint base;
        base.tick = 0;
        base.bpm = baseTempo;
        base.curve = static_cast<decltype(base.curve)>(stepCurve);
        base.ramp.reset();
        points_.insert(points_.begin(), std::move(base));
    }
    // One point beyond the end keeps the ramp towards it exact; later ones cannot matter.
    const auto beyond =
        std::find_if(points_.begin(), points_.end(), [this](const TempoPoint& p) { return p.tick > endTick_; });
    if (beyond != points_.end())
        points_.erase(std::next(beyond), points_.end());

    segments_.reserve(points_.size());
    double total = 0.0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const TempoPoint& point = points_[i];
        const bool last = i + 1 == points_.size();
        Segment s;
        s.startTick = static_cast<double>(point.tick);
        s.endTick =
            last ? static_cast<double>(std::max(endTick_, point.tick + 1)) : static_cast<double>(points_[i + 1].tick);
        s.curve = curveOf(point);
        const bool explicitRamp = point.ramp.has_value() && s.curve != stepCurve;
        s.startBpm = explicitRamp ? point.ramp->startBpm : point.bpm;
        s.endBpm = explicitRamp ? point.ramp->endBpm : (last ? point.bpm : points_[i + 1].bpm);
        s.rampStartTick = explicitRamp ? static_cast<double>(point.ramp->startTick) : s.startTick;
        s.rampEndTick = explicitRamp ? static_cast<double>(point.ramp->endTick) : s.endTick;
        s.secondsAtStart = total;
        if (!isFlat(s) && s.curve != linearCurve) {
            // The ramp's part by quadrature, split where its domain ends: a rule
            // whose nodes all fell past that end would never see the ramp.
            double duration = 0.0;
            const double rampEnd = std::clamp(rampDomainEnd(rampFrame(s)), 0.0, 1.0);
            s.fractionTable.emplace_back(0.0, 0.0);
            if (rampEnd > 0.0)
                integrateSmooth(s, 0.0, rampEnd, 0, duration, s.fractionTable);
            if (rampEnd < 1.0) {
                duration += partialSeconds(s, rampEnd, 1.0);
                s.fractionTable.emplace_back(1.0, duration);
            }
            s.fractionTable.shrink_to_fit();
            s.duration = duration;
        } else {
            s.duration = partialSeconds(s, 0.0, 1.0);
        }
        total += s.duration;
        segments_.push_back(std::move(s));
    }
    endSeconds_ = secondsAtTick(static_cast<double>(endTick_));
}

const TempoTimeline::Segment& TempoTimeline::segmentAtTick(double tick) const noexcept
{
    if (std::isnan(tick))
        tick = 0.0;
    const auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                     [](double t, const Segment& s) { return t < s.startTick; });
    return it == segments_.begin() ? segments_.front() : *std::prev(it);
}

double TempoTimeline::secondsAtTick(double tick) const noexcept
{
    if (std::isnan(tick))
        tick = 0.0;
    tick = std::clamp(tick, 0.0, static_cast<double>(endTick_));
    const Segment& s = segmentAtTick(tick);
    const double x = std::clamp((tick - s.startTick) / width(s), 0.0, 1.0);
    return s.secondsAtStart + secondsIntoSegment(s, x);
}

double TempoTimeline::tempoAtTick(double tick) const noexcept
{
    if (std::isnan(tick))
        tick = 0.0;
    tick = std::clamp(tick, 0.0, static_cast<double>(endTick_));
    const Segment& s = segmentAtTick(tick);
    if (s.curve == stepCurve)
        return s.startBpm;
    const double u = std::clamp((tick - s.rampStartTick) / (s.rampEndTick - s.rampStartTick), 0.0, 1.0);
    const double shape = s.curve == linearCurve ? u : smoothShape(u);
    return s.startBpm + tempoDifference(s) * shape;
}

double TempoTimeline::tickAtSeconds(double seconds) const noexcept
{
    if (!(seconds > 0.0))
        return 0.0;
    if (seconds >= endSeconds_)
        return static_cast<double>(endTick_);
    auto it = std::upper_bound(segments_.begin(), segments_.end(), seconds,
                               [](double v, const Segment& s) { return v < s.secondsAtStart; });
    const Segment& s = it == segments_.begin() ? segments_.front() : *std::prev(it);
    const double x = seconds - s.secondsAtStart;
    if (isFlat(s))
        return s.startTick + x * static_cast<double>(time_base::ticksPerQuarter) * s.startBpm / 60.0;
    if (s.curve == linearCurve)
        return linearTickAt(s, x);
    return smoothTickAt(s, x);
}

std::int64_t TempoTimeline::sampleAtTick(double tick, double sampleRate) const noexcept
{
    const double position = secondsAtTick(tick) * sampleRate;
    if (!std::isfinite(position))
        return 0;
    constexpr double limit = 9.2e18;
    return std::llround(std::clamp(position, -limit, limit));
}

std::uint64_t TempoTimeline::memoryFootprint() const noexcept
{
    std::uint64_t bytes = sizeof(*this);
    bytes += static_cast<std::uint64_t>(points_.capacity()) * sizeof(TempoPoint);
    bytes += static_cast<std::uint64_t>(segments_.capacity()) * sizeof(Segment);
    for (const auto& s : segments_)
        bytes += static_cast<std::uint64_t>(s.fractionTable.capacity()) * sizeof(std::pair<double, double>);
    return bytes;
}

} // namespace velmora
