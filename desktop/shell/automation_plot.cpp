// The automation lane drawing both automation views share. Painting cost is bounded by
// the plot's width, not by the song: smooth segments take one sample per pixel and the
// bar bands at most one line per 16 pixels.

#include "desktop/shell/automation_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/automation/automation_rules.h"
#include "model/song.h"
#include "model/timing/meter_map.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// Sets the alpha byte, so every theme colour starts out opaque; callers thin it with withAlpha
// where they need to.
juce::Colour palette(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

juce::Colour gridColour()
{
    return palette(isHighContrastTheme() ? 4 : 20);
}

// The range itself is dropped: whether automationValueRange throws is the test for a known target
// type.
bool validRange(std::int32_t target)
{
    try {
        automationValueRange(static_cast<AutomationTarget>(target));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// The guard for the four conversions below: xAt and yAt divide by the tick and value spans, tickAt
// and valueAt by the width and height. Callers must check it first. A NaN size fails the
// comparisons and counts as unusable.
bool AutomationPlot::usable() const noexcept
{
    return width > 0.0f && height > 0.0f && firstTick < lastTick && maxValue > minValue;
}

// Not clamped: a tick outside the window gets an x outside the plot. With ticks 0 to 1920 on a
// plot 200 wide at left 10, tick 480 lands at 60.
float AutomationPlot::xAt(std::int64_t tick) const noexcept
{
    const double fraction =
        static_cast<double>(tick - firstTick) / static_cast<double>(lastTick - firstTick);
    return left + static_cast<float>(fraction) * width;
}

// Screen y grows downwards, so the largest value sits at the top. For values 0 to 2 on a plot 100
// high at top 0, 0.5 lands at 75.
float AutomationPlot::yAt(double value) const noexcept
{
    return static_cast<float>(top + height - (value - minValue) / (maxValue - minValue) * height);
}

// Snaps to multiples of `snap` counted from tick 0, not from the window's start: 250 with a snap
// of 240 becomes 240. The clamp comes last, so a window edge may be returned although it is off
// the grid: in a window starting at 100, the left edge snaps to 0 and comes back as 100. A snap
// below 1 counts as 1.
std::int64_t AutomationPlot::tickAt(float x, std::int64_t snap) const noexcept
{
    const std::int64_t s = std::max<std::int64_t>(snap, 1);
    const double raw = (static_cast<double>(x) - left) / width * static_cast<double>(lastTick - firstTick)
        + static_cast<double>(firstTick);
    const std::int64_t t = std::llround(raw / static_cast<double>(s)) * s;
    return std::clamp(t, firstTick, lastTick);
}

// The inverse of yAt; a pointer above or below the plot gives the nearest limit of the range.
double AutomationPlot::valueAt(float y) const noexcept
{
    const double v = minValue + (static_cast<double>(top) + height - y) / height * (maxValue - minValue);
    return std::clamp(v, minValue, maxValue);
}

// The right and bottom edges are left out, so two plots that touch never both claim a point.
bool AutomationPlot::contains(juce::Point<float> p) const noexcept
{
    return p.x >= left && p.x < left + width && p.y >= top && p.y < top + height;
}

double automationUnityValue(const AutomationLane& lane) noexcept
{
    const auto target = static_cast<AutomationTarget>(lane.target);
    return target == AutomationTarget::Volume || target == AutomationTarget::Send ? 1.0 : 0.0;
}

// The value the target has without automation, or nothing where the song does not tell. The curve
// then starts at the first point instead of at the left edge.
std::optional<double> automationBaselineValue(const Song& song, const AutomationLane& lane)
{
    const auto target = static_cast<AutomationTarget>(lane.target);
    switch (target) {
    case AutomationTarget::PluginParameter:
        return std::nullopt;
    case AutomationTarget::MidiController:
        // MIDI controllers 7 (channel volume) and 11 (expression) rest at full; at 0 they would
        // silence the channel.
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
    // Tracks and routing nodes keep the same three values, so both use this lookup. A send that
    // the channel no longer has gives nothing.
    auto fromChannel = [&](float gain, float pan, const std::vector<Send>& sends) -> std::optional<double> {
        if (target == AutomationTarget::Volume)
            return gain;
        if (target == AutomationTarget::Pan)
            return pan;
        for (const Send& send : sends)
            if (send.id == lane.parameterId)
                return send.gain;
        return std::nullopt;
    };
    if (const Track* track = song.findTrack(lane.targetId))
        return fromChannel(track->gain, track->pan, track->sends);
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == lane.targetId)
            return fromChannel(node.gain, node.pan, node.sends);
    // An empty target ID means the master, which has a gain and a pan here but no sends. An ID
    // that matched nothing above falls through to no value.
    if (lane.targetId.empty()) {
        if (target == AutomationTarget::Volume)
            return song.masterGain;
        if (target == AutomationTarget::Pan)
            return song.masterPan;
    }
    return std::nullopt;
}

// Puts the caller's points in place of the lane's own, so points that are not stored in the lane
// can be drawn. The copy is marked Read whatever the lane's mode; the painter takes the line style
// from the original lane.
AutomationLane automationDisplayLane(const AutomationLane& lane, std::vector<AutomationPoint> points)
{
    AutomationLane shown = lane;
    shown.readMode = static_cast<std::int32_t>(AutomationReadMode::Read);
    // automationCurvePath takes the first point as the earliest and searches by tick, so the order
    // matters. The stable sort keeps points on the same tick in the order given.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    shown.points = std::move(points);
    return shown;
}

// Needs points sorted by tick, as automationDisplayLane returns them. The path runs from left to
// right and is cut to the window; an empty path means there is nothing to draw.
juce::Path automationCurvePath(const AutomationLane& lane, const AutomationPlot& plot, std::optional<double> fallback)
{
    juce::Path path;
    if (!plot.usable())
        return path;
    const std::vector<AutomationPoint>& points = lane.points;
    const double d = fallback.value_or(automationUnityValue(lane));
    auto v = [&](std::int64_t t) { return lane.valueAt(t, d); };
    // No point lies at or before the window's end, so the window shows the flat fallback or
    // nothing.
    if (points.empty() || points.front().tick > plot.lastTick) {
        if (fallback.has_value()) {
            path.startNewSubPath(plot.left, plot.yAt(*fallback));
            path.lineTo(plot.xAt(plot.lastTick), plot.yAt(*fallback));
        }
        return path;
    }
    // From this tick on the points decide the value. In a window from 0 to 1920 with the first
    // point at 480, the fallback runs flat from 0 to 480 and then jumps to the curve.
    const std::int64_t s = std::max(plot.firstTick, points.front().tick);
    if (fallback.has_value() && plot.firstTick < s) {
        path.startNewSubPath(plot.left, plot.yAt(*fallback));
        path.lineTo(plot.xAt(s), plot.yAt(*fallback));
        path.lineTo(plot.xAt(s), plot.yAt(v(s)));
    } else {
        path.startNewSubPath(plot.xAt(s), plot.yAt(v(s)));
    }
    // Points wholly left of the plot only shape the first visible segment.
    auto firstLater = std::upper_bound(points.begin(), points.end(), s,
                                       [](std::int64_t t, const AutomationPoint& p) { return t < p.tick; });
    // The loop reads the point before each one, so it must not start at the first.
    if (firstLater == points.begin())
        ++firstLater;
    for (auto it = firstLater; it != points.end(); ++it) {
        const AutomationPoint& previous = *(it - 1);
        const std::int64_t m = it->tick;
        const std::int64_t r = previous.tick;
        if (r >= plot.lastTick)
            break;
        if (!(s < m))
            continue;
        const std::int64_t a = std::max(r, s);
        const std::int64_t b = std::min(m, plot.lastTick);
        // Two points on one tick leave a segment without length.
        if (a >= b)
            continue;
        // A held value runs flat and jumps at the next point. If the window ends before that
        // point, the jump is left out.
        if (previous.curve == static_cast<std::int32_t>(AutomationCurve::Hold)) {
            path.lineTo(plot.xAt(b), plot.yAt(previous.value));
            if (b == m)
                path.lineTo(plot.xAt(b), plot.yAt(v(b)));
        } else if (previous.curve == static_cast<std::int32_t>(AutomationCurve::Smooth)) {
            const double span = std::ceil(static_cast<double>(plot.xAt(b)) - plot.xAt(a));
            // Even a segment narrower than a pixel gets one sample, and a very wide one stops at
            // the cap.
            const int n = static_cast<int>(std::clamp(span, 1.0, static_cast<double>(maxSmoothSamples)));
            for (int j = 1; j <= n; ++j) {
                // The last step lands exactly on b, so the next segment joins without a gap: 0 to
                // 960 in four steps gives 240, 480, 720 and 960.
                const std::int64_t t = a + std::llround(static_cast<double>(j) * static_cast<double>(b - a) / n);
                path.lineTo(plot.xAt(t), plot.yAt(v(t)));
            }
        } else {
            path.lineTo(plot.xAt(b), plot.yAt(v(b)));
        }
    }
    // Carries the curve on to the right edge when the last point lies before it.
    path.lineTo(plot.xAt(plot.lastTick), plot.yAt(v(plot.lastTick)));
    return path;
}

// Bars and beats count from 0 in the map and from 1 in the text, while ticks stay counted from 0:
// bar 0, beat 1, tick 60 reads "1.2.060".
std::string automationPositionText(const Song& song, std::int64_t tick)
{
    const MeterPosition position = song.meterMap().positionAt(tick);
    char ticks[32];
    std::snprintf(ticks, sizeof ticks, "%03lld", static_cast<long long>(position.tick));
    return std::to_string(static_cast<long long>(position.bar) + 1) + "."
        + std::to_string(static_cast<long long>(position.beat) + 1) + "." + ticks;
}

// Gives, for example, "Volume | Read | 0.750 | 2.1.000 | Hold". The point part is left out when no
// point lies on the selected tick, and the first one is used when several do.
std::string automationLaneDescription(const Song& song, const AutomationLane& lane,
                                      const std::vector<AutomationPoint>& points, SelectedAutomationPoint selected)
{
    std::string text;
    switch (static_cast<AutomationTarget>(lane.target)) {
    case AutomationTarget::Volume: text = "Volume"; break;
    case AutomationTarget::Pan: text = "Pan"; break;
    case AutomationTarget::Send: text = "Send " + lane.parameterId; break;
    case AutomationTarget::PluginParameter: text = "Plug-in " + lane.parameterId; break;
    case AutomationTarget::MidiController: text = "MIDI CC " + std::to_string(lane.controllerNumber); break;
    case AutomationTarget::PitchBend: text = "Pitch bend"; break;
    default: text = "Automation"; break;
    }
    text += " | ";
    // A missing target is reported ahead of the mode, since the mode says little without one.
    if (!song.hasAutomationTarget(lane))
        text += "Unavailable";
    else if (lane.readMode == static_cast<std::int32_t>(AutomationReadMode::Off))
        text += "Off";
    else
        text += "Read";
    if (selected.selected) {
        for (const AutomationPoint& point : points) {
            if (point.tick != selected.tick)
                continue;
            static const char* const curveNames[] = {"Linear", "Hold", "Smooth"};
            // An unknown curve number reads "Linear", which agrees with the straight line
            // automationCurvePath draws for it.
            const char* curve = point.curve >= 0 && point.curve <= 2 ? curveNames[point.curve] : "Linear";
            text += " | " + juce::String(point.value, 3).toStdString() + " | " + automationPositionText(song, point.tick)
                + " | " + curve;
            break;
        }
    }
    return text;
}

// Paints from back to front: background, bar bands, value lines, curve, points, frame. The clip
// set first cuts off point dots and bar bands that reach past the plot.
void paintAutomationLane(juce::Graphics& g, const Song& song, const AutomationLane& lane,
                         const std::vector<AutomationPoint>& points, SelectedAutomationPoint selected,
                         const AutomationPlot& plot, bool compact, std::optional<double> fallback)
{
    if (!plot.usable())
        return;
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(plot.bounds().getSmallestIntegerContainer());
    const juce::Colour grid = gridColour();

    g.setColour(palette(1));
    g.fillRect(plot.bounds());

    // Bar bands: at most one bar line per 16 pixels, whatever the song's length.
    const MeterMap& meters = song.meterMap();
    const std::int32_t firstBar = meters.barAtTick(plot.firstTick);
    const std::int32_t lastBar = meters.barAtTick(plot.lastTick);
    const std::int64_t perLine = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(plot.width * 0.0625)));
    // Bars per step. A plot 320 wide allows 20 lines, so 100 visible bars are drawn in steps of 5.
    const std::int64_t k = std::max<std::int64_t>(1, (static_cast<std::int64_t>(lastBar) - firstBar + 1) / perLine);
    // Counts in 64 bits, so adding the step near the largest bar number can't overflow.
    for (std::int64_t m = firstBar; m <= lastBar; m += k) {
        const float x = plot.xAt(meters.tickAtBar(static_cast<std::int32_t>(m)));
        // Shading follows the bar number and not the place on screen, so at a step of one bar a
        // bar keeps its shade while the view scrolls.
        if ((m / k) % 2 == 0) {
            const float x2 = plot.xAt(meters.tickAtBar(static_cast<std::int32_t>(std::min<std::int64_t>(m + k, INT32_MAX))));
            g.setColour(palette(2));
            g.fillRect(juce::Rectangle<float>(x, plot.top, std::max(x2 - x, 0.0f), plot.height));
        }
        g.setColour(grid);
        g.drawVerticalLine(static_cast<int>(std::floor(x)), plot.top, plot.top + plot.height);
    }

    // At 80 pixels the quarter lines are 20 apart, which leaves room for the 12-pixel labels.
    const bool labels = !compact && plot.height >= 80.0f;
    g.setFont(juce::Font(10.0f));
    for (int i = 1; i <= 3; ++i) {
        const int y = static_cast<int>(std::floor(plot.top + plot.height - i * plot.height * 0.25f));
        g.setColour(grid.withMultipliedAlpha(0.6f));
        g.drawHorizontalLine(y, plot.left, plot.left + plot.width);
        if (labels) {
            const double value = plot.minValue + (plot.maxValue - plot.minValue) * i * 0.25;
            g.setColour(palette(6));
            g.drawText(juce::String(value, 1), static_cast<int>(std::floor(plot.left + 4)), y - 12, 44, 12,
                       juce::Justification::centredLeft, true);
        }
    }

    // A lane whose target type is unknown has no values to draw.
    if (validRange(lane.target)) {
        try {
            const float unityY = plot.yAt(automationUnityValue(lane));
            g.setColour(palette(6).withAlpha(0.65f));
            g.drawLine(plot.left, unityY, plot.left + plot.width, unityY);

            const AutomationLane drawn = automationDisplayLane(lane, points);
            // A fallback from the caller wins over the value found in the song.
            const std::optional<double> baseline = fallback.has_value() ? fallback : automationBaselineValue(song, lane);
            const juce::Path path = automationCurvePath(drawn, plot, baseline);
            const bool targetExists = song.hasAutomationTarget(lane);
            const juce::Colour curve = palette(targetExists ? 8 : 12);
            if (!path.isEmpty()) {
                juce::Path area = path;
                // Where the curve begins: at the left edge with a baseline, otherwise at the first
                // point. The fill drops to the bottom under its end and closes back under this
                // tick.
                const std::int64_t e = baseline.has_value() || drawn.points.empty()
                    ? plot.firstTick
                    : std::max(plot.firstTick, drawn.points.front().tick);
                area.lineTo(plot.left + plot.width, plot.top + plot.height);
                area.lineTo(plot.xAt(e), plot.top + plot.height);
                area.closeSubPath();
                g.setColour(curve.withAlpha(0.12f));
                g.fillPath(area);
                g.setColour(curve);
                const juce::PathStrokeType stroke(2.0f);
                // A solid line means the automation is in effect; a lane that is off or has lost
                // its target is dashed.
                if (lane.readMode == static_cast<std::int32_t>(AutomationReadMode::Read) && targetExists) {
                    g.strokePath(path, stroke);
                } else {
                    juce::Path dashed;
                    const float dashes[] = {5.0f, 4.0f};
                    stroke.createDashedStroke(dashed, path, dashes, 2);
                    // createDashedStroke returns the outline of the dashes, so it is filled and
                    // not stroked.
                    g.fillPath(dashed);
                }
            }
            for (const AutomationPoint& point : drawn.points) {
                if (point.tick < plot.firstTick || point.tick > plot.lastTick)
                    continue;
                const float x = plot.xAt(point.tick);
                const float y = plot.yAt(point.value);
                // Selection goes by tick, so points that share the tick are all highlighted.
                const bool isSelected = selected.selected && point.tick == selected.tick;
                if (isSelected) {
                    g.setColour(palette(11).withAlpha(0.6f));
                    g.drawLine(x, plot.top, x, plot.top + plot.height);
                    g.drawLine(plot.left, y, plot.left + plot.width, y);
                }
                const juce::Rectangle<float> dot(x - 4.0f, y - 4.0f, 8.0f, 8.0f);
                g.setColour(isSelected ? palette(11) : curve);
                g.fillEllipse(dot);
                g.setColour(palette(5));
                g.drawEllipse(dot, isSelected ? 1.5f : 0.6f);
            }
        } catch (const std::exception&) {
            // A damaged lane keeps its grid; painting never fails.
        }
    }

    // Drawn last and outside the try, so the frame covers the curve's ends and appears for a
    // damaged lane too.
    g.setColour(grid);
    g.drawRect(plot.bounds(), 1.0f);
}

} // namespace velmora::desktop
