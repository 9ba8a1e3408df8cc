/*
 * Edits a song's tempo and meter lists and keeps the bar numbers of sections and chords in step
 * with their ticks. Tempo edits work on a copy and move it into the song last, so a refused edit
 * leaves the old list in place. Meter edits test the new list first, then fix ticks under the old
 * meter with resolveTimelineAnchors, swap the list, and recount bars with refreshBarsFromAnchors.
 * That order must hold, because the ticks can only be derived while the old meters are still in
 * the song.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/timing/song_timing.h"

namespace velmora {
namespace {

constexpr auto stepCurve = static_cast<std::int32_t>(TempoCurve::Step);

void requireTempo(double bpm)
{
    if (!time_base::tempoInRange(bpm))
        throw std::invalid_argument("Tempo must be between 4 and 1000 BPM.");
}

bool rangeInsideTimeline(std::int64_t start, std::int64_t length) noexcept
{
    // Subtracting from the maximum, instead of adding start and length, keeps huge inputs from
    // overflowing. A start at or past the maximum leaves no room for even one tick.
    return start >= 0 && length >= 1 && length <= time_base::maxArrangementTicks - start;
}

// A ramp without explicit domain runs to the next point; pin that domain so the ramp
// keeps its shape when the next point goes away.
void pinRampTo(TempoPoint& point, const TempoPoint& next)
{
    point.ramp = TempoRamp{point.tick, next.tick, point.bpm, next.bpm};
}

bool rampsToNext(const TempoPoint& point) noexcept
{
    // A point with its own ramp is excluded, since pinning it would overwrite the domain it
    // already has.
    return point.curve != stepCurve && !point.ramp;
}

} // namespace

void Song::resolveTimelineAnchors()
{
    const MeterMap map(meters);
    // Freezes the length in ticks so a meter change cannot stretch the song. Eight counted bars
    // are 32 quarters; under 3/4 they then count as 11 bars, the last one partial.
    if (explicitLengthTicks <= 0)
        explicitLengthTicks = lengthTicks();
    for (Section& section : sections) {
        if (section.anchorStartTick >= 0)
            continue;
        const std::int64_t start = map.tickAtBar(std::max(section.startBar, 0));
        // Start and end are clamped separately, so a section at bar -2 with 6 bars covers bars 0
        // to 3 and not 0 to 5. The sum is 64-bit because both parts may be large.
        const std::int64_t endBar =
            std::max<std::int64_t>(static_cast<std::int64_t>(section.startBar) + section.barCount, 0);
        const std::int64_t end = map.tickAtBar(
            static_cast<std::int32_t>(std::min<std::int64_t>(endBar, std::numeric_limits<std::int32_t>::max())));
        section.anchorStartTick = start;
        section.anchorLengthTicks = end - start;
    }
    for (Chord& chord : chords) {
        if (chord.anchorTick < 0)
            chord.anchorTick = map.tickAtBar(std::max(chord.bar, 0));
    }
}

void Song::refreshBarsFromAnchors()
{
    const MeterMap map(meters);
    for (Section& section : sections) {
        // Without a length there is no last tick to look up, so such a section keeps its bar
        // numbers.
        if (section.anchorStartTick < 0 || section.anchorLengthTicks <= 0)
            continue;
        const std::int32_t startBar = map.barAtTick(section.anchorStartTick);
        // Bars touched in part count in full: 16 quarters from tick 0 are four 4/4 bars but end in
        // bar index 5 under 3/4, giving 6.
        const std::int32_t lastBar = map.barAtTick(section.anchorStartTick + section.anchorLengthTicks - 1);
        section.startBar = startBar;
        section.barCount = lastBar - startBar + 1;
    }
    for (Chord& chord : chords) {
        if (chord.anchorTick >= 0)
            chord.bar = map.barAtTick(chord.anchorTick);
    }
}

void Song::scaleTempo(double factor)
{
    if (!std::isfinite(factor) || !(factor > 0.0))
        throw std::invalid_argument("Tempo scale must be positive.");
    std::vector<TempoPoint> scaled = tempos;
    // With no points the base tempo is what plays, so it becomes a point at tick 0 that can be
    // scaled. The base tempo setting itself stays unchanged.
    if (scaled.empty()) {
        TempoPoint base;
        base.tick = 0;
        base.bpm = settings.baseTempo;
        base.curve = stepCurve;
        scaled.push_back(base);
    }
    for (TempoPoint& point : scaled) {
        point.bpm *= factor;
        // One value out of range refuses the whole edit: 600 BPM doubled is 1200, and the song
        // keeps its old points.
        requireTempo(point.bpm);
        if (point.ramp) {
            // A ramp plays its own tempos instead of the point's, so both ends scale too; its
            // ticks stay put.
            point.ramp->startBpm *= factor;
            point.ramp->endBpm *= factor;
            requireTempo(point.ramp->startBpm);
            requireTempo(point.ramp->endBpm);
        }
    }
    tempos = std::move(scaled);
}

void Song::setTempo(std::int64_t startTick, std::int64_t endTick, double bpm)
{
    requireTempo(bpm);
    std::int64_t length = 0;
    // Only the overflow is caught here; an end at or before the start gives a length below 1,
    // which setTempoRange refuses.
    if (__builtin_sub_overflow(endTick, startTick, &length))
        throw std::invalid_argument("Tempo range is outside the timeline.");
    TempoPoint point;
    point.tick = 0;
    point.bpm = bpm;
    point.curve = stepCurve;
    setTempoRange({point}, startTick, length);
}

// Source ticks count from the start of the range, so source tick 0 lands on startTick.
void Song::setTempoRange(const std::vector<TempoPoint>& source, std::int64_t startTick, std::int64_t lengthTicks)
{
    const std::int64_t a = startTick;
    const std::int64_t n = lengthTicks;
    if (!rangeInsideTimeline(a, n))
        throw std::invalid_argument("Tempo range is outside the timeline.");
    const std::int64_t e = a + n;
    const int mode = tempoMode == 1 ? 1 : 0;
    // Built to the maximum length so that points past the song's end survive the edit. In any mode
    // but 1 this curve is just the base tempo, and the stored points are not carried over.
    const TempoTimeline old(tempos, settings.baseTempo, mode, time_base::maxArrangementTicks);
    // A source without a point at 0 starts at the base tempo.
    const TempoTimeline replacement(source, settings.baseTempo, 1, n);

    const std::vector<TempoPoint>& oldPoints = old.points();
    std::vector<TempoPoint> result = oldPoints;
    // A ramp running into the range keeps its shape although its far end goes away.
    for (std::size_t i = 0; i + 1 < result.size() && result[i].tick < a; ++i) {
        // For a linear ramp from 100 BPM at 0 to 200 at 960 and a range from 480, the pinned
        // domain keeps tick 240 at 125 BPM. Unpinned, the ramp would bend towards the first new
        // point at 480.
        if (rampsToNext(result[i]) && oldPoints[i + 1].tick >= a)
            pinRampTo(result[i], oldPoints[i + 1]);
    }
    // A point exactly at e goes as well, because endPoint takes over its tick, tempo and curve.
    std::erase_if(result, [&](const TempoPoint& p) { return p.tick >= a && p.tick <= e; });

    // The end point continues the old curve from e on.
    std::size_t inEffect = 0;
    // The old list always has a point at tick 0, so index 0 is a valid start for the search.
    while (inEffect + 1 < oldPoints.size() && oldPoints[inEffect + 1].tick <= e)
        ++inEffect;
    TempoPoint endPoint = oldPoints[inEffect];
    endPoint.tick = e;
    endPoint.bpm = old.tempoAtTick(static_cast<double>(e));
    if (inEffect + 1 >= oldPoints.size()) {
        endPoint.curve = stepCurve;
        endPoint.ramp.reset();
    } else if (rampsToNext(oldPoints[inEffect])) {
        pinRampTo(endPoint, oldPoints[inEffect + 1]);
        // Restores the ramp's original start, so the end point enters it midway. With 100 to 200
        // BPM over 0 to 960 and e at 480, it resumes at 150 and passes 175 at 720; a smooth ramp
        // restarted at e would change shape.
        endPoint.ramp->startTick = oldPoints[inEffect].tick;
        endPoint.ramp->startBpm = oldPoints[inEffect].bpm;
    }
    result.push_back(endPoint);

    const std::vector<TempoPoint>& sourcePoints = replacement.points();
    // A source point at n would land on e, which belongs to endPoint.
    for (std::size_t i = 0; i < sourcePoints.size() && sourcePoints[i].tick < n; ++i) {
        TempoPoint point = sourcePoints[i];
        if (rampsToNext(point) && i + 1 < sourcePoints.size())
            pinRampTo(point, sourcePoints[i + 1]);
        point.tick += a;
        if (point.ramp) {
            // Ramp domains are absolute ticks and must move with their point: 0 to 960 becomes
            // 1920 to 2880 for a range starting at 1920.
            point.ramp->startTick += a;
            point.ramp->endTick += a;
        }
        result.push_back(std::move(point));
    }

    time_base::normalisePointList(result);
    (void)TempoTimeline(result, settings.baseTempo, 1, time_base::maxArrangementTicks);
    // Reached only once a throwaway timeline has accepted the list, including its limit on the
    // number of points.
    tempos = std::move(result);
}

void Song::setTempoPoint(std::int64_t tick, double bpm, TempoCurve curve)
{
    requireTempo(bpm);
    const std::int64_t length = lengthTicks();
    if (tick < 0 || tick > length)
        throw std::invalid_argument("Tempo point is outside the arrangement.");
    std::vector<TempoPoint> result = tempos;
    time_base::normalisePointList(result);
    // The point before the new one ramps into it now, not along an old domain.
    for (auto it = result.rbegin(); it != result.rend(); ++it) {
        // Going backwards, the first point below the tick is the nearest one; a point on the tick
        // itself is passed over.
        if (it->tick < tick) {
            it->ramp.reset();
            break;
        }
    }
    TempoPoint point;
    point.tick = tick;
    point.bpm = bpm;
    point.curve = static_cast<std::int32_t>(curve);
    result.push_back(point);
    time_base::normalisePointList(result);
    (void)TempoTimeline(result, settings.baseTempo, 1, length);
    tempos = std::move(result);
}

void Song::addMeterPoint(MeterPoint point, bool snapToBar)
{
    const MeterMap current(meters);
    // Snapping moves the point back to the start of its bar under the current meter: in 4/4 from
    // tick 0, quarter 6 goes to quarter 4.
    if (snapToBar)
        point.tick = current.tickAtBar(current.barAtTick(point.tick));
    validateMeter(point);
    std::vector<MeterPoint> result = meters;
    result.push_back(std::move(point));
    time_base::normalisePointList(result);
    (void)MeterMap(result);
    // Pin sections and chords to their ticks under the old meter, then recount bars.
    resolveTimelineAnchors();
    // A chord at bar 3 in 4/4 sits 12 quarters in; with 3/4 from tick 0 it keeps that tick and
    // becomes bar 4.
    meters = std::move(result);
    refreshBarsFromAnchors();
}

void Song::setMeterRange(const std::vector<MeterPoint>& source, std::int64_t startTick, std::int64_t lengthTicks)
{
    const std::int64_t a = startTick;
    const std::int64_t n = lengthTicks;
    if (!rangeInsideTimeline(a, n))
        throw std::invalid_argument("Meter range is outside the timeline.");
    const std::int64_t e = a + n;
    const MeterMap old(meters);
    const MeterMap replacement(source);

    std::vector<MeterPoint> result = meters;
    std::erase_if(result, [&](const MeterPoint& p) { return p.tick >= a && p.tick < e; });
    // The meter after the range stays as it was.
    MeterPoint after = old.pointAt(e);
    // The meter in effect at e may come from a much earlier point, so its copy is moved to e.
    after.tick = e;
    result.push_back(std::move(after));
    for (const MeterPoint& p : replacement.points()) {
        // Stopping at the first point past the range relies on the map listing its points in tick
        // order.
        if (p.tick >= n)
            break;
        MeterPoint moved = p;
        moved.tick += a;
        result.push_back(std::move(moved));
    }
    time_base::normalisePointList(result);
    (void)MeterMap(result);
    // A list that MeterMap refuses has thrown by now, before any anchor is written.
    resolveTimelineAnchors();
    meters = std::move(result);
    refreshBarsFromAnchors();
}

} // namespace velmora
