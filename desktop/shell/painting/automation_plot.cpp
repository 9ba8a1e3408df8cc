// The automation lane drawing both automation views share. Painting cost is bounded by
// the plot's width, not by the song: smooth segments take one sample per pixel and the
// bar bands at most one line per 16 pixels.

#include "desktop/shell/painting/automation_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "desktop/shell/painting/point_stamps.h"
#include "model/automation/automation_evaluation.h"
#include "model/automation/automation_rules.h"
#include "model/song.h"
#include "model/timing/meter_map.h"
#include "theme/theme_state.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {

namespace {

// Uses the throw of automationValueRange as the test for a known target; the range itself is
// discarded.
bool validRange(std::int32_t target)
{
    try {
        automationValueRange(static_cast<AutomationTarget>(target));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Collects the curve's vertices, keeping per pixel column only what shows: the first
// vertex, the lowest and highest in their order, and the last. A lane of many points
// drawn narrow then costs a few vertices per column, not one per point.
class ColumnPath {
public:
    explicit ColumnPath(juce::Path& target) : path(target) {}
    // The target path must outlive this object, because the last column may still be written to it
    // here.
    ~ColumnPath() { flush(); }

    // The first vertex goes to the path at once, so nothing is pending; last is set to it so that
    // emit can drop a repeat.
    void start(juce::Point<float> p)
    {
        path.startNewSubPath(p);
        column = columnOf(p.x);
        last = p;
        pending = 0;
    }
    // A vertex in another column first writes out what the old column held back, then itself. What
    // stays pending is therefore only what followed a column's first vertex.
    void lineTo(juce::Point<float> p)
    {
        if (columnOf(p.x) != column) {
            flush();
            column = columnOf(p.x);
            emit(p);
            return;
        }
        if (pending == 0) {
            low = high = p;
            lowFirst = true;
        } else {
            // lowFirst follows whichever extreme was found last, since that one comes later along
            // the curve. Heights 5, 3, 9 set low to 3 and then high to 9, so the low is written
            // first.
            if (p.y < low.y) {
                low = p;
                lowFirst = false;
            }
            if (p.y > high.y) {
                high = p;
                lowFirst = true;
            }
        }
        ++pending;
        held = p;
    }
    // Writes at most three vertices, fewer when the extremes and the held one coincide, because
    // emit drops repeats. Clearing pending makes a second call harmless.
    void flush()
    {
        if (pending == 0)
            return;
        const juce::Point<float> first = lowFirst ? low : high;
        const juce::Point<float> second = lowFirst ? high : low;
        emit(first);
        emit(second);
        emit(held);
        pending = 0;
    }

private:
    // Floor instead of a plain cast keeps x = -0.5 in column -1; truncation would merge it with
    // column 0.
    static long long columnOf(float x) { return static_cast<long long>(std::floor(x)); }
    void emit(juce::Point<float> p)
    {
        if (p == last)
            return;
        path.lineTo(p);
        last = p;
    }

    juce::Path& path;
    long long column = 0;
    juce::Point<float> last, low, high, held;
    bool lowFirst = true;
    int pending = 0;
};

} // namespace

// The four conversions below divide by the width, the height or one of the spans without checking
// them, so a plot must pass this test before they are used.
bool AutomationPlot::usable() const noexcept
{
    return width > 0.0f && height > 0.0f && firstTick < lastTick && maxValue > minValue;
}

// Not clamped: a tick outside the view lands outside the plot. With ticks 0 to 1920, left 10 and
// width 200, tick 960 gives x = 110.
float AutomationPlot::xAt(std::int64_t tick) const noexcept
{
    const double fraction = static_cast<double>(tick - firstTick) / static_cast<double>(lastTick - firstTick);
    return left + static_cast<float>(fraction) * width;
}

// Screen y grows downwards, so the largest value sits at the top. With a range of 0 to 2, top 0
// and height 100, the value 0.5 gives y = 75.
float AutomationPlot::yAt(double value) const noexcept
{
    return static_cast<float>(top + height - (value - minValue) / (maxValue - minValue) * height);
}

// The snap grid counts from tick 0, not from the left edge, and a snap below 1 counts as 1. With
// snap 240, a raw tick of 350 rounds to 240. Clamping comes last, so a view starting at tick 300
// then returns 300, which is off the grid.
std::int64_t AutomationPlot::tickAt(float x, std::int64_t snap) const noexcept
{
    const std::int64_t s = std::max<std::int64_t>(snap, 1);
    const double raw = (static_cast<double>(x) - left) / width * static_cast<double>(lastTick - firstTick)
        + static_cast<double>(firstTick);
    const std::int64_t t = std::llround(raw / static_cast<double>(s)) * s;
    return std::clamp(t, firstTick, lastTick);
}

// The inverse of yAt, but clamped, so a pointer dragged above or below the plot stops at the
// range's ends.
double AutomationPlot::valueAt(float y) const noexcept
{
    const double v = minValue + (static_cast<double>(top) + height - y) / height * (maxValue - minValue);
    return std::clamp(v, minValue, maxValue);
}

// The right and bottom edges are outside, so a point on the edge shared by two adjoining plots
// belongs to just one of them. A vertex at lastTick lies on that excluded right edge.
bool AutomationPlot::contains(juce::Point<float> p) const noexcept
{
    return p.x >= left && p.x < left + width && p.y >= top && p.y < top + height;
}

// Serves as the height of the reference line and as curvePathOf's value before the first point
// when no fallback is given.
double automationUnityValue(const AutomationLane& lane) noexcept
{
    const auto target = static_cast<AutomationTarget>(lane.target);
    return target == AutomationTarget::Volume || target == AutomationTarget::Send ? 1.0 : 0.0;
}

// Looks up the static value the song holds for the lane's target, in the order tracks, routing
// nodes, master. Empty means the song has no such value, and the curve then starts at its first
// point.
std::optional<double> automationBaselineValue(const Song& song, const AutomationLane& lane)
{
    const auto target = static_cast<AutomationTarget>(lane.target);
    switch (target) {
    case AutomationTarget::PluginParameter:
        return std::nullopt;
    case AutomationTarget::MidiController:
        // Controllers 7 and 11 are channel volume and expression in the MIDI standard and rest at
        // full; the others rest at zero.
        return lane.controllerNumber == 7 || lane.controllerNumber == 11 ? 127.0 : 0.0;
    case AutomationTarget::PitchBend:
        return 0.0;
    case AutomationTarget::Volume:
    case AutomationTarget::Pan:
    case AutomationTarget::Send:
        break;
    default:
        return std::nullopt;
    }
    auto fromChannel = [&](float gain, float pan, const std::vector<Send>& sends) -> std::optional<double> {
        if (target == AutomationTarget::Volume)
            return gain;
        if (target == AutomationTarget::Pan)
            return pan;
        // A send is matched by the lane's parameterId; when the channel has no such send, the lane
        // gets no baseline.
        for (const Send& send : sends)
            if (send.id == lane.parameterId)
                return send.gain;
        return std::nullopt;
    };
    // A track with this id settles the answer, even an empty one; the routing nodes are not
    // searched after it.
    if (const Track* track = song.findTrack(lane.targetId))
        return fromChannel(track->gain, track->pan, track->sends);
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == lane.targetId)
            return fromChannel(node.gain, node.pan, node.sends);
    // An empty target id means the master, which offers only volume and pan here; a send lane
    // falls through to no value.
    if (lane.targetId.empty()) {
        if (target == AutomationTarget::Volume)
            return song.masterGain;
        if (target == AutomationTarget::Pan)
            return song.masterPan;
    }
    return std::nullopt;
}

// Makes a copy for display with other points, leaving the lane untouched. The copy is set to Read
// so that its points count even when the lane itself is off.
AutomationLane automationDisplayLane(const AutomationLane& lane, std::vector<AutomationPoint> points)
{
    AutomationLane shown = lane;
    shown.readMode = static_cast<std::int32_t>(AutomationReadMode::Read);
    const auto byTick = [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; };
    // Of several points on one tick the last one sets the value from there on, so their order has
    // meaning; a stable sort keeps it.
    if (!std::is_sorted(points.begin(), points.end(), byTick))
        std::stable_sort(points.begin(), points.end(), byTick);
    shown.points = std::move(points);
    return shown;
}

namespace {

// The lane's value at a tick as AutomationLane::valueAt gives it, over points sorted by tick.
double valueAmong(const std::vector<AutomationPoint>& points, bool reads, std::int64_t tick, double fallback)
{
    // Before the first point, or when the lane does not read, the caller's fallback is the value.
    if (!reads || points.empty() || tick < points.front().tick)
        return fallback;
    // Finds the first point after the tick, so the one before it is the last at or before the
    // tick. With 0.5 and then 0.8 both on tick 480, a query at 480 gives 0.8.
    const auto next = std::upper_bound(points.begin(), points.end(), tick,
                                       [](std::int64_t t, const AutomationPoint& p) { return t < p.tick; });
    // After the last point its value holds on without end.
    if (next == points.end())
        return points.back().value;
    return automationSegmentValue(*(next - 1), *next, tick);
}

// The curve of a lane whose points (sorted by tick) may be other than its own.
juce::Path curvePathOf(const AutomationLane& lane, const std::vector<AutomationPoint>& points, bool reads,
                       const AutomationPlot& plot, std::optional<double> fallback);

} // namespace

juce::Path automationCurvePath(const AutomationLane& lane, const AutomationPlot& plot, std::optional<double> fallback)
{
    // The lane's points are taken in their stored order, so they must already be sorted by tick.
    return curvePathOf(lane, lane.points, lane.readMode == static_cast<std::int32_t>(AutomationReadMode::Read), plot,
                       fallback);
}

namespace {

// Builds the curve from left to right: a flat lead-in at the fallback if there is one, then each
// segment cut to the view, then a run to the right edge. The points must be sorted by tick, since
// both the searches and the early break rely on it.
juce::Path curvePathOf(const AutomationLane& lane, const std::vector<AutomationPoint>& points, bool reads,
                       const AutomationPlot& plot, std::optional<double> fallback)
{
    juce::Path path;
    if (!plot.usable())
        return path;
    const double d = fallback.value_or(automationUnityValue(lane));
    auto v = [&](std::int64_t t) { return valueAmong(points, reads, t, d); };
    // No point lies in or before the view, so the curve is the flat fallback. Without a fallback
    // the path stays empty, which tells paintAutomationLane to draw no curve.
    if (points.empty() || points.front().tick > plot.lastTick) {
        if (fallback.has_value()) {
            path.startNewSubPath(plot.left, plot.yAt(*fallback));
            path.lineTo(plot.xAt(plot.lastTick), plot.yAt(*fallback));
        }
        return path;
    }
    ColumnPath curve(path);
    // The tick where the points take over: the first point, or the left edge when that point lies
    // before the view.
    const std::int64_t s = std::max(plot.firstTick, points.front().tick);
    // With a fallback of 0.8 and a first point of 0.3 at tick 480, a view from tick 0 shows a flat
    // line at 0.8 up to tick 480 and then a vertical drop to 0.3.
    if (fallback.has_value() && plot.firstTick < s) {
        curve.start({plot.left, plot.yAt(*fallback)});
        curve.lineTo({plot.xAt(s), plot.yAt(*fallback)});
        curve.lineTo({plot.xAt(s), plot.yAt(v(s))});
    } else {
        curve.start({plot.xAt(s), plot.yAt(v(s))});
    }
    // Points wholly left of the plot only shape the first visible segment.
    auto firstLater = std::upper_bound(points.begin(), points.end(), s,
                                       [](std::int64_t t, const AutomationPoint& p) { return t < p.tick; });
    // The loop reads the point before its iterator, so it must not start at the first one.
    if (firstLater == points.begin())
        ++firstLater;
    for (auto it = firstLater; it != points.end(); ++it) {
        const AutomationPoint& previous = *(it - 1);
        const std::int64_t m = it->tick;
        const std::int64_t r = previous.tick;
        // The points are sorted, so once a segment starts at or beyond the right edge all later
        // ones do too.
        if (r >= plot.lastTick)
            break;
        if (!(s < m))
            continue;
        // Cuts the segment to the view. Two points on one tick give an empty stretch, which is
        // skipped.
        const std::int64_t a = std::max(r, s);
        const std::int64_t b = std::min(m, plot.lastTick);
        if (a >= b)
            continue;
        // Inside the segment the value is the segment's own; at its end the lane decides.
        const bool endsAlone = it + 1 == points.end() || (it + 1)->tick != m;
        // Reads the segment directly instead of searching all points again for each sample. Where
        // several points share the end tick, v picks the last of them.
        auto inside = [&](std::int64_t t) {
            if (reads && t < m)
                return automationSegmentValue(previous, *it, t);
            return reads && t == m && endsAlone ? it->value : v(t);
        };
        // A held value runs level to the end and then steps to the next one. The step is drawn
        // only if the segment's real end is in view, not where the right edge cuts it.
        if (previous.curve == static_cast<std::int32_t>(AutomationCurve::Hold)) {
            curve.lineTo({plot.xAt(b), plot.yAt(previous.value)});
            if (b == m)
                curve.lineTo({plot.xAt(b), plot.yAt(inside(b))});
        } else if (previous.curve == static_cast<std::int32_t>(AutomationCurve::Smooth)) {
            // One sample per started pixel: a stretch 37.2 pixels wide takes 38. The clamp works
            // on the double, before the cast to int, and gives even a very narrow stretch one
            // sample.
            const double span = std::ceil(static_cast<double>(plot.xAt(b)) - plot.xAt(a));
            const int n = static_cast<int>(std::clamp(span, 1.0, static_cast<double>(maxSmoothSamples)));
            for (int j = 1; j <= n; ++j) {
                // Each tick is computed from the start, so rounding errors do not add up and the
                // last sample falls exactly on b. From 0 to 100 in 3 steps the ticks are 33, 67
                // and 100.
                const std::int64_t t = a + std::llround(static_cast<double>(j) * static_cast<double>(b - a) / n);
                curve.lineTo({plot.xAt(t), plot.yAt(inside(t))});
            }
        } else {
            // Straight segments, and curve numbers not handled above, need only their end because
            // yAt is linear in the value.
            curve.lineTo({plot.xAt(b), plot.yAt(inside(b))});
        }
    }
    curve.lineTo({plot.xAt(plot.lastTick), plot.yAt(v(plot.lastTick))});
    // The return value may be made before the destructor of curve runs, so the last column has to
    // be written out before the return.
    curve.flush();
    return path;
}

} // namespace

// The map counts bars and beats from 0 and the text counts them from 1: bar 2, beat 0, tick 45
// reads "3.1.045". The padding is a minimum width, so longer tick numbers print in full.
std::string automationPositionText(const Song& song, std::int64_t tick)
{
    const MeterPosition position = song.meterMap().positionAt(tick);
    char ticks[32];
    std::snprintf(ticks, sizeof ticks, "%03lld", static_cast<long long>(position.tick));
    return std::to_string(static_cast<long long>(position.bar) + 1) + "."
        + std::to_string(static_cast<long long>(position.beat) + 1) + "." + ticks;
}

// Joins target, state and, with a selection, the point's value, position and curve, as in "Volume
// | Read | 0.500 | 3.1.045 | Hold".
std::string automationLaneDescription(const Song& song, const AutomationLane& lane,
                                      const std::vector<AutomationPoint>& points, SelectedAutomationPoint selected)
{
    std::string text;
    switch (static_cast<AutomationTarget>(lane.target)) {
    case AutomationTarget::Volume:
        text = "Volume";
        break;
    case AutomationTarget::Pan:
        text = "Pan";
        break;
    case AutomationTarget::Send:
        text = "Send " + lane.parameterId;
        break;
    case AutomationTarget::PluginParameter:
        text = "Plug-in " + lane.parameterId;
        break;
    case AutomationTarget::MidiController:
        text = "MIDI CC " + std::to_string(lane.controllerNumber);
        break;
    case AutomationTarget::PitchBend:
        text = "Pitch bend";
        break;
    default:
        text = "Automation";
        break;
    }
    text += " | ";
    // A missing target outranks the read mode, so a lane that is off and has lost its target reads
    // "Unavailable".
    if (!song.hasAutomationTarget(lane))
        text += "Unavailable";
    else if (lane.readMode == static_cast<std::int32_t>(AutomationReadMode::Off))
        text += "Off";
    else
        text += "Read";
    if (selected.selected) {
        // The selection is known by its tick alone: the first point there is described, and
        // nothing is added if no point has that tick.
        for (const AutomationPoint& point : points) {
            if (point.tick != selected.tick)
                continue;
            static const char* const curveNames[] = {"Linear", "Hold", "Smooth"};
            // An unknown curve number is named Linear, matching curvePathOf, which draws it as a
            // straight segment.
            const char* curve = point.curve >= 0 && point.curve <= 2 ? curveNames[point.curve] : "Linear";
            text += " | " + juce::String(point.value, 3).toStdString() + " | "
                + automationPositionText(song, point.tick) + " | " + curve;
            break;
        }
    }
    return text;
}

namespace {

// Counts path elements, which for these curves of starts and lines equals the vertices.
std::size_t pathVertexCount(const juce::Path& path)
{
    std::size_t count = 0;
    for (juce::Path::Iterator it(path); it.next();)
        ++count;
    return count;
}

// Fills the area under the curve and then draws the line over it. The path must run from left to
// right and end at the right edge, because the fill goes from its last vertex to the bottom right
// corner and back to areaStartX.
void paintCurvePath(juce::Graphics& g, const juce::Path& path, const AutomationPlot& plot, float areaStartX,
                    juce::Colour curve, bool solid)
{
    juce::Path area = path;
    area.lineTo(plot.left + plot.width, plot.top + plot.height);
    area.lineTo(areaStartX, plot.top + plot.height);
    area.closeSubPath();
    g.setColour(curve.withAlpha(0.12f));
    g.fillPath(area);
    g.setColour(curve);
    const juce::PathStrokeType stroke(2.0f);
    if (solid) {
        g.strokePath(path, stroke);
    } else {
        // createDashedStroke returns the outline of the finished dashes, 5 on and 4 off, so the
        // result is filled, not stroked again.
        juce::Path dashed;
        const float dashes[] = {5.0f, 4.0f};
        stroke.createDashedStroke(dashed, path, dashes, 2);
        g.fillPath(dashed);
    }
}

// A curve with more vertices than pixels is drawn as what it covers in each pixel
// column: the span between its highest and lowest point there, two pixels thicker, and
// the area under its highest point. Stroking such a path would cost far more than a
// frame for the same pixels.
void paintCurveBand(juce::Graphics& g, const juce::Path& path, const AutomationPlot& plot, juce::Colour curve)
{
    // The extra column takes vertices lying exactly on the right edge. With left 10 and width 20
    // there are 21 columns, 10 to 30, and x = 30 falls in the last.
    const int first = static_cast<int>(std::floor(plot.left));
    const int columns = static_cast<int>(std::ceil(plot.left + plot.width)) - first + 1;
    // Low above high marks a column the curve never touched; the loops below test for that. Low is
    // the smaller y, so it is the upper edge on screen.
    std::vector<float> low(static_cast<std::size_t>(columns), std::numeric_limits<float>::max());
    std::vector<float> high(static_cast<std::size_t>(columns), std::numeric_limits<float>::lowest());
    auto cover = [&](float x, float y) {
        const int c = std::clamp(static_cast<int>(std::floor(x)) - first, 0, columns - 1);
        low[static_cast<std::size_t>(c)] = std::min(low[static_cast<std::size_t>(c)], y);
        high[static_cast<std::size_t>(c)] = std::max(high[static_cast<std::size_t>(c)], y);
    };
    juce::Point<float> previous;
    bool started = false;
    for (juce::Path::Iterator it(path); it.next();) {
        const juce::Point<float> p(it.x1, it.y1);
        if (it.elementType == juce::Path::Iterator::lineTo && started) {
            // The segment's height where it crosses each column boundary.
            const float x0 = std::min(previous.x, p.x);
            const float x1 = std::max(previous.x, p.x);
            // Runs only when a pixel boundary lies strictly between the two ends, so the division
            // by their x distance cannot be by zero. A vertical step skips it and is covered by
            // its end points.
            for (float edge = std::floor(x0) + 1.0f; edge < x1; edge += 1.0f) {
                const float t = (edge - previous.x) / (p.x - previous.x);
                const float y = previous.y + t * (p.y - previous.y);
                // The crossing height counts for both neighbours, so their spans meet without a
                // gap. For a boundary at 12, the first call reaches column 11 and the second
                // column 12.
                cover(edge - 0.001f, y);
                cover(edge, y);
            }
        }
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo) {
            cover(p.x, p.y);
            previous = p;
            started = true;
        }
    }
    juce::Path band, area;
    bool open = false;
    int lastColumn = 0;
    // Draws the upper edge from left to right through the column centres. Untouched columns are
    // skipped, and the line bridges them.
    for (int c = 0; c < columns; ++c) {
        if (low[static_cast<std::size_t>(c)] > high[static_cast<std::size_t>(c)])
            continue;
        const float x = static_cast<float>(first + c) + 0.5f;
        if (!open) {
            band.startNewSubPath(x - 0.5f, low[static_cast<std::size_t>(c)] - 1.0f);
            area.startNewSubPath(x - 0.5f, plot.top + plot.height);
            area.lineTo(x - 0.5f, low[static_cast<std::size_t>(c)]);
            open = true;
        }
        band.lineTo(x, low[static_cast<std::size_t>(c)] - 1.0f);
        area.lineTo(x, low[static_cast<std::size_t>(c)]);
        lastColumn = c;
    }
    if (!open)
        return;
    // Returns along the lower edge from right to left to close the outline. A level curve at y =
    // 40 becomes a band from 39 to 41, as thick as the 2 pixel stroke of paintCurvePath.
    for (int c = lastColumn; c >= 0; --c)
        if (low[static_cast<std::size_t>(c)] <= high[static_cast<std::size_t>(c)])
            band.lineTo(static_cast<float>(first + c) + 0.5f, high[static_cast<std::size_t>(c)] + 1.0f);
    band.closeSubPath();
    area.lineTo(static_cast<float>(first + lastColumn) + 0.5f, plot.top + plot.height);
    area.closeSubPath();
    g.setColour(curve.withAlpha(0.12f));
    g.fillPath(area);
    g.setColour(curve);
    g.fillPath(band);
}

} // namespace

// Paints in layers, each over the one before: background, bar bands, value grid, unity line,
// curve, points and frame. The points may arrive unsorted during a drag and are never changed
// here.
void paintAutomationLane(juce::Graphics& g, const Song& song, const AutomationLane& lane,
                         const std::vector<AutomationPoint>& points, SelectedAutomationPoint selected,
                         const AutomationPlot& plot, bool compact, std::optional<double> fallback)
{
    if (!plot.usable())
        return;
    // Restores the caller's clip region and colour on leaving, whichever way the function ends.
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(plot.bounds().getSmallestIntegerContainer());
    const juce::Colour grid = gridOutlineColour();

    g.setColour(themeColour(1));
    g.fillRect(plot.bounds());

    // Bar bands: at most one bar line per 16 pixels, whatever the song's length.
    const MeterMap& meters = song.meterMap();
    const std::int32_t firstBar = meters.barAtTick(plot.firstTick);
    const std::int32_t lastBar = meters.barAtTick(plot.lastTick);
    // The width sets how many lines fit and the visible bars set the step between them. At 800
    // pixels there is room for 50 lines, so 200 visible bars give a line every 4 bars.
    const std::int64_t perLine = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(plot.width * 0.0625)));
    const std::int64_t k = std::max<std::int64_t>(1, (static_cast<std::int64_t>(lastBar) - firstBar + 1) / perLine);
    for (std::int64_t m = firstBar; m <= lastBar; m += k) {
        const float x = plot.xAt(meters.tickAtBar(static_cast<std::int32_t>(m)));
        // The shading follows the bar number, not the position in the view, so with a step of 1 a
        // bar keeps its shade while the view scrolls.
        if ((m / k) % 2 == 0) {
            // The sum is made in 64 bits and capped before the cast, so it cannot overflow the bar
            // number. A band reaching past the plot is cut by the clip region.
            const float x2 =
                plot.xAt(meters.tickAtBar(static_cast<std::int32_t>(std::min<std::int64_t>(m + k, INT32_MAX))));
            g.setColour(themeColour(2));
            g.fillRect(juce::Rectangle<float>(x, plot.top, std::max(x2 - x, 0.0f), plot.height));
        }
        g.setColour(grid);
        g.drawVerticalLine(static_cast<int>(std::floor(x)), plot.top, plot.top + plot.height);
    }

    const bool labels = !compact && plot.height >= 80.0f;
    g.setFont(juce::Font(10.0f));
    for (int i = 1; i <= 3; ++i) {
        // Quarters count from the bottom, so the label values rise with i: a range of 0 to 2 shows
        // 0.5, 1.0 and 1.5.
        const int y = static_cast<int>(std::floor(plot.top + plot.height - i * plot.height * 0.25f));
        g.setColour(grid.withMultipliedAlpha(0.6f));
        g.drawHorizontalLine(y, plot.left, plot.left + plot.width);
        if (labels) {
            const double value = plot.minValue + (plot.maxValue - plot.minValue) * i * 0.25;
            g.setColour(themeColour(6));
            g.drawText(juce::String(value, 1), static_cast<int>(std::floor(plot.left + 4)), y - 12, 44, 12,
                       juce::Justification::centredLeft, true);
        }
    }

    // A lane whose target type is unknown has no values to draw.
    if (validRange(lane.target)) {
        try {
            const float unityY = plot.yAt(automationUnityValue(lane));
            g.setColour(themeColour(6).withAlpha(0.65f));
            g.drawLine(plot.left, unityY, plot.left + plot.width, unityY);

            const auto byTick = [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; };
            // Sorted working points are drawn as they are; only an unsorted drag copy is sorted.
            std::vector<AutomationPoint> sortedCopy;
            if (!std::is_sorted(points.begin(), points.end(), byTick)) {
                sortedCopy = points;
                std::stable_sort(sortedCopy.begin(), sortedCopy.end(), byTick);
            }
            // An empty copy means the points were already in order, since an unsorted list has at
            // least two points. The reference then avoids copying them on every repaint.
            const std::vector<AutomationPoint>& drawnPoints = sortedCopy.empty() ? points : sortedCopy;
            const std::optional<double> baseline =
                fallback.has_value() ? fallback : automationBaselineValue(song, lane);
            // Reading is forced on, so a lane that is off still shows its curve; it is told apart
            // by the dashes below.
            const juce::Path path = curvePathOf(lane, drawnPoints, true, plot, baseline);
            const bool targetExists = song.hasAutomationTarget(lane);
            const juce::Colour curve = themeColour(targetExists ? 8 : 12);
            if (!path.isEmpty()) {
                // The fill begins where curvePathOf starts the line: at the left edge with a
                // baseline, otherwise at the first point or the edge, whichever is later.
                const std::int64_t e = baseline.has_value() || drawnPoints.empty()
                    ? plot.firstTick
                    : std::max(plot.firstTick, drawnPoints.front().tick);
                const bool solid = lane.readMode == static_cast<std::int32_t>(AutomationReadMode::Read) && targetExists;
                // At a width of 300 pixels the band takes over above 908 vertices. A dashed curve
                // stays with paintCurvePath at any size, as the band has no dashes.
                if (solid && pathVertexCount(path) > 3 * static_cast<std::size_t>(std::ceil(plot.width)) + 8)
                    paintCurveBand(g, path, plot, curve);
                else
                    paintCurvePath(g, path, plot, plot.xAt(e), curve, solid);
            }
            // Every point in its order, each over the ones before it; the chosen one
            // after its crosshair.
            PointStamps stamps(g, plot.bounds());
            const int plain = stamps.addStyle(curve, themeColour(5), 8.0f, 0.6f);
            // The -1 is never stamped, because the loop uses this style only under the same
            // selected flag.
            const int chosen = selected.selected ? stamps.addStyle(themeColour(11), themeColour(5), 8.0f, 1.5f) : -1;
            for (const AutomationPoint& point : drawnPoints) {
                if (point.tick < plot.firstTick || point.tick > plot.lastTick)
                    continue;
                const juce::Point<float> at(plot.xAt(point.tick), plot.yAt(point.value));
                // The match is by tick, so several points sharing the selected tick are all drawn
                // as chosen.
                if (selected.selected && point.tick == selected.tick) {
                    stamps.drawOver([&](juce::Graphics& over) {
                        over.setColour(themeColour(11).withAlpha(0.6f));
                        over.drawLine(at.x, plot.top, at.x, plot.top + plot.height);
                        over.drawLine(plot.left, at.y, plot.left + plot.width, at.y);
                    });
                    stamps.stamp(chosen, at);
                    continue;
                }
                stamps.stamp(plain, at);
            }
            stamps.finish();
        } catch (const std::exception&) {
            // A damaged lane keeps its grid; painting never fails.
        }
    }

    // Drawn last and outside the try block, so the frame lies over the curve and appears even when
    // the lane could not be drawn.
    g.setColour(grid);
    g.drawRect(plot.bounds(), 1.0f);
}

} // namespace velmora::desktop
