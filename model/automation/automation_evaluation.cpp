/*
 * Evaluates automation lanes at a tick, cuts out ranges of them, and turns controller and
 * pitch-bend lanes into MIDI events. All three rest on automationSegmentValue, which shapes the
 * value between two neighbouring points; valueAt finds the right pair by binary search. The range
 * copy checks the lane's points itself before using them, while valueAt and the event stream
 * expect points already in tick order. Failures are thrown as std::invalid_argument, and results
 * are built locally, so a refused call leaves the lane and song unchanged.
 */
#include "model/automation/automation_evaluation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/song.h"

namespace velmora {
namespace {

// Limits both the lane that is read and the copy that is produced.
constexpr std::size_t maxCopiedPoints = 1'000'000;
constexpr std::int64_t pitchBendStepTicks = 10;

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

bool isCurve(std::int32_t curve, AutomationCurve kind)
{
    return curve == static_cast<std::int32_t>(kind);
}

// NaN is handled first because std::clamp passes it through and converting it to an integer is
// undefined. Infinities are clamped to 0 or high.
std::int32_t roundAndClamp(double v, double high)
{
    if (std::isnan(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::round(v), 0.0, high)); // round: half away from zero
}

std::int32_t controllerValue(double v)
{
    return roundAndClamp(v, 127.0);
}

// -1 gives 0, 0 gives 8,192 and 1 gives 16,383.
std::int32_t pitchBendValue(double v)
{
    return roundAndClamp((v + 1.0) * 8191.5, 16383.0);
}

// Collects copied points with ticks relative to the range start. Callers add in ascending tick
// order, because only the last point is compared for duplicates.
class CopiedPoints {
public:
    explicit CopiedPoints(std::int64_t start) : start_(start) {}

    void add(std::int64_t tick, double value, std::int32_t curve)
    {
        const std::int64_t relative = tick - start_;
        // Neighbouring segments both add the point they share. The later one overwrites it, so the
        // point ends up with the curve that leads onwards, and the copy keeps strictly increasing
        // ticks.
        if (!points_.empty() && points_.back().tick == relative) {
            points_.back().value = value;
            points_.back().curve = curve;
            points_.back().id.clear();
            return;
        }
        if (points_.size() > maxCopiedPoints - 1)
            refuseTooMany();
        points_.push_back(AutomationPoint{.tick = relative, .value = value, .curve = curve, .id = {}});
    }

    // Places a run of per-tick points from f up to h needs, one more when it does not
    // start on the last point already copied.
    void requireRoom(std::int64_t f, std::int64_t h) const
    {
        // Testing the plain length first also keeps the addition of one below from overflowing.
        // For f = 100 and h = 103 the run has four points, or three when tick 100 is already the
        // last one copied.
        if (h - f > static_cast<std::int64_t>(maxCopiedPoints))
            refuseTooMany();
        const bool startsOnLast = !points_.empty() && points_.back().tick == f - start_;
        const std::int64_t needed = (h - f) + (startsOnLast ? 0 : 1);
        const auto room = static_cast<std::int64_t>(maxCopiedPoints - points_.size());
        if (room < needed)
            refuseTooMany();
    }

    // Moves the points out, so it must be the last call on the object.
    std::vector<AutomationPoint> take() { return std::move(points_); }

private:
    [[noreturn]] static void refuseTooMany()
    {
        refuse("Copied smooth automation exceeds one million points. Choose a shorter range.");
    }

    std::int64_t start_;
    std::vector<AutomationPoint> points_;
};

// Appends to the caller's vector. Lanes of one track share that vector, so the limit counts their
// events together.
class EventList {
public:
    EventList(std::vector<AutomationMidiEvent>& events, std::int32_t controller, bool pitchBend)
        : events_(events), controller_(controller), pitchBend_(pitchBend)
    {}

    void emit(std::int64_t tick, std::int32_t value)
    {
        if (events_.size() >= maxAutomationMidiEvents)
            refuse("The MIDI automation exceeds the streaming event limit.");
        events_.push_back(
            AutomationMidiEvent{.tick = tick, .controller = controller_, .value = value, .pitchBend = pitchBend_});
    }

private:
    std::vector<AutomationMidiEvent>& events_;
    std::int32_t controller_;
    bool pitchBend_;
};

// The first tick in [from, to) at which the lane's rounded controller value has
// reached target; `to` when none has.
std::int64_t firstTickReaching(const AutomationLane& lane, double fallback, std::int64_t from, std::int64_t to,
                               std::int32_t target, bool rising)
{
    // Binary search, valid because a linear or smooth segment moves in one direction only between
    // its two points. The tick `to` itself is never evaluated.
    std::int64_t low = from;
    std::int64_t high = to; // answer lies in [low, high]
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        const std::int32_t value = controllerValue(lane.valueAt(mid, fallback));
        const bool reached = rising ? value >= target : value <= target;
        if (reached)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// Needs a lane in read mode: in Off mode valueAt would return the fallback, and the search for
// controller steps would find nothing.
void addLaneEvents(const AutomationLane& lane, std::vector<AutomationMidiEvent>& events)
{
    const bool pitchBend = lane.target == static_cast<std::int32_t>(AutomationTarget::PitchBend);
    EventList list(events, pitchBend ? 0 : lane.controllerNumber, pitchBend);
    const auto convert = pitchBend ? pitchBendValue : controllerValue;
    for (std::size_t i = 0; i < lane.points.size(); ++i) {
        const AutomationPoint& p = lane.points[i];
        list.emit(p.tick, convert(p.value));
        // A held point, or the last one, needs no further events, since its value stays until
        // something replaces it.
        if (i + 1 == lane.points.size() || isCurve(p.curve, AutomationCurve::Hold))
            continue;
        const AutomationPoint& next = lane.points[i + 1];
        if (pitchBend) {
            // From tick 0 to a next point at tick 25 this emits at 10 and 20. The next point's own
            // event follows in the next turn of the outer loop.
            for (std::int64_t t = p.tick + pitchBendStepTicks; t < next.tick; t += pitchBendStepTicks)
                list.emit(t, convert(lane.valueAt(t, p.value)));
            continue;
        }
        // One event per controller value the ramp passes, at the first tick it gets there.
        const std::int32_t c0 = controllerValue(p.value);
        const std::int32_t c1 = controllerValue(next.value);
        const bool rising = c1 > c0;
        // A linear ramp from 10 at tick 0 to 12 at tick 4 emits 11 at tick 1, where 10.5 rounds
        // up, and 12 at tick 3. On a steep ramp several values can share one tick. Equal rounded
        // ends emit nothing here.
        for (std::int32_t b = c0; b != c1;) {
            b += rising ? 1 : -1;
            list.emit(firstTickReaching(lane, p.value, p.tick, next.tick, b, rising), b);
        }
    }
}

} // namespace

double automationSegmentValue(const AutomationPoint& a, const AutomationPoint& b, std::int64_t tick) noexcept
{
    // These two exits also guarantee a.tick < b.tick at the division below, so it never divides by
    // zero.
    if (tick <= a.tick)
        return a.value;
    if (tick >= b.tick)
        return b.value;
    if (isCurve(a.curve, AutomationCurve::Hold))
        return a.value;
    const double x = std::clamp(static_cast<double>(tick - a.tick) / static_cast<double>(b.tick - a.tick), 0.0, 1.0);
    // Smooth starts and ends flat: a quarter of the way along, x = 0.25 gives s = 0.15625.
    const double s = isCurve(a.curve, AutomationCurve::Smooth) ? (3.0 - 2.0 * x) * x * x : x;
    const double v = (b.value - a.value) * s + a.value;
    // Rounding must never carry the value past either end of the segment.
    return std::clamp(v, std::min(a.value, b.value), std::max(a.value, b.value));
}

double AutomationLane::valueAt(std::int64_t tick, double fallback) const
{
    if (readMode == static_cast<std::int32_t>(AutomationReadMode::Off) || points.empty() || tick < points.front().tick)
        return fallback;
    // Finds the first point after the tick. The check above ensures that at least one point lies
    // at or before it, so next - 1 exists, and a tick on a point returns that point's value.
    const auto next = std::upper_bound(points.begin(), points.end(), tick,
                                       [](std::int64_t t, const AutomationPoint& p) { return t < p.tick; });
    if (next == points.end())
        return points.back().value;
    return automationSegmentValue(*(next - 1), *next, tick);
}

std::vector<AutomationPoint> copyAutomationPoints(const AutomationLane& lane, std::int64_t start, std::int64_t end)
{
    if (start < 0 || start >= end)
        refuse("Choose a nonempty automation range.");
    const std::vector<AutomationPoint>& points = lane.points;
    if (points.size() > maxCopiedPoints)
        refuse("Automation exceeds one million points.");
    // The whole lane is checked, including points outside the range, before anything is copied.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].tick < 0 || (i > 0 && points[i].tick <= points[i - 1].tick) || !std::isfinite(points[i].value))
            refuse("Cannot copy damaged automation points.");
        if (points[i].curve < 0 || points[i].curve > 2)
            refuse("Unknown automation point curve.");
    }
    // Nothing is copied for the stretch before the first point, so a range ending there gives an
    // empty list.
    if (points.empty() || end < points.front().tick)
        return {};

    CopiedPoints result(start);
    for (std::size_t k = 0; k < points.size() && points[k].tick <= end; ++k) {
        const AutomationPoint& p = points[k];
        const std::int64_t f = std::max(start, p.tick);
        // The last point's value holds to the end of the range. With that point at tick 100 and
        // the range 150 to 250, the copy has points at 0 and 100; when f equals end the two merge
        // into one.
        if (k + 1 == points.size()) {
            result.add(f, p.value, p.curve);
            result.add(end, p.value, p.curve);
            break;
        }
        const AutomationPoint& n = points[k + 1];
        const std::int64_t h = std::min(n.tick, end);
        // The segment ends before the range starts.
        if (h < f)
            continue;
        // A smooth segment with equal ends is flat, so cutting it changes nothing and two points
        // are enough.
        const bool cutSmooth =
            isCurve(p.curve, AutomationCurve::Smooth) && p.value != n.value && (p.tick < f || h < n.tick) && f < h;
        if (cutSmooth) {
            // A piece of a smooth curve has no point form of its own: write it out per tick.
            result.requireRoom(f, h);
            const auto linear = static_cast<std::int32_t>(AutomationCurve::Linear);
            for (std::int64_t t = f; t < h; ++t)
                result.add(t, automationSegmentValue(p, n, t), linear);
            result.add(h, automationSegmentValue(p, n, h), h == n.tick ? n.curve : linear);
        } else {
            // A cut linear or held segment keeps its shape with new end values: a line from 0 to 1
            // over ticks 0 to 100, copied from 25 to 75, becomes 0.25 at tick 0 and 0.75 at tick
            // 50.
            result.add(f, automationSegmentValue(p, n, f), f == n.tick ? n.curve : p.curve);
            result.add(h, automationSegmentValue(p, n, h), h == n.tick ? n.curve : p.curve);
        }
    }
    return result.take();
}

std::vector<AutomationMidiEvent> automationMidiEvents(const Song& song, const std::string& trackId)
{
    const Track* track = song.findTrack(trackId);
    std::vector<AutomationMidiEvent> events;
    if (track == nullptr || track->kind != 0)
        return events;
    for (const AutomationLane& lane : song.automationLanes) {
        const bool midiTarget = lane.target == static_cast<std::int32_t>(AutomationTarget::MidiController)
            || lane.target == static_cast<std::int32_t>(AutomationTarget::PitchBend);
        if (lane.targetId != track->id || !midiTarget || lane.points.empty()
            || lane.readMode != static_cast<std::int32_t>(AutomationReadMode::Read))
            continue;
        addLaneEvents(lane, events);
    }
    // Stability matters: ramp steps that share a tick stay in playing order, so the value reached
    // last is also sent last.
    std::stable_sort(events.begin(), events.end(),
                     [](const AutomationMidiEvent& a, const AutomationMidiEvent& b) { return a.tick < b.tick; });
    return events;
}

} // namespace velmora
