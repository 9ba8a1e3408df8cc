/*
 * Drives the loop ruler and the timeline canvas by calling their mouse handlers directly with
 * synthetic events. Ticks become points through the timeline's current scale, so a ruler point
 * computed before a zoom or scroll no longer marks the same tick. A press stores its position, and
 * the drags and the release after it pass that on as the origin of the gesture, so a press has to
 * come first; ruler and lanes keep separate origins. Workspace, window and fixture are held by
 * reference and must outlive the driver.
 */
#include "selfchecks/workspace/loop_ruler_check_support.h"

#include <optional>
#include <stdexcept>

#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

LoopDriver::LoopDriver(desktop::Workspace& workspace, LoopCheckWindow& window, const LoopFixture& fixture)
    : w(workspace), shown(window), f(fixture)
{}

desktop::LoopRuler& LoopDriver::ruler()
{
    return w.loopRuler();
}

desktop::TimelineView& LoopDriver::timeline()
{
    return w.timelineView();
}

juce::Viewport& LoopDriver::viewport()
{
    auto* viewport = w.timelineView().findParentComponentOfClass<juce::Viewport>();
    // Throws instead of returning null, so callers can use the reference without a test of their
    // own.
    if (viewport == nullptr)
        throw std::runtime_error("The timeline is not inside its viewport.");
    return *viewport;
}

const Song& LoopDriver::document()
{
    return w.session().document();
}

std::size_t LoopDriver::undoCount()
{
    return w.session().undoCount();
}

double LoopDriver::scale()
{
    return w.timelineView().pixelsPerTick();
}

void LoopDriver::wait()
{
    waitForWorkspaceIdle(w, waits::loopUi);
}

void LoopDriver::reload()
{
    // Opens a copy, so edits made by one step cannot reach the fixture that the next reload starts
    // from.
    w.session().open(Song(f.song), std::nullopt, false, nullptr, nullptr);
    auto selection = w.selection();
    selection.selectedTrackIndex = 0;
    selection.primaryClipId.clear();
    w.select(std::move(selection)); // refreshes
    w.arrangementEngine().unload();
    w.resetTransientState(); // looping off too
    w.refresh();
    w.resized();
    wait();
}

void LoopDriver::setVisibleBars(int bars)
{
    w.timelineSettings.barsPerView = bars;
    w.resized();
}

juce::Point<float> LoopDriver::rulerPoint(double tick)
{
    // Ruler points are relative to the visible area, so the scroll offset comes off: tick 3840 at
    // 0.1 pixels per tick, scrolled by 100, gives x 284. lanePoint leaves it in, as the canvas
    // itself scrolls.
    return {static_cast<float>(tick * scale() - viewport().getViewPositionX()), 29.0f};
}

float LoopDriver::laneY(int trackIndex)
{
    const auto& rows = w.timelineView().rows();
    const int row = rows.indexOfTrack(trackIndex);
    return static_cast<float>(row < 0 ? 29 : row * rows.rowHeight + 58);
}

juce::Point<float> LoopDriver::lanePoint(int trackIndex, double tick)
{
    return {static_cast<float>(tick * scale()), laneY(trackIndex)};
}

void LoopDriver::rulerPress(juce::Point<float> at, juce::ModifierKeys modifiers)
{
    rulerDown = at;
    auto& strip = ruler();
    strip.mouseDown(syntheticMouseEvent(strip, at, at, modifiers));
}

void LoopDriver::rulerDrag(juce::Point<float> to, juce::ModifierKeys modifiers)
{
    auto& strip = ruler();
    strip.mouseDrag(syntheticMouseEvent(strip, to, rulerDown, modifiers));
}

void LoopDriver::rulerRelease(juce::Point<float> at, juce::ModifierKeys modifiers)
{
    auto& strip = ruler();
    strip.mouseUp(syntheticMouseEvent(strip, at, rulerDown, modifiers));
}

void LoopDriver::dragRuler(double from, double to, juce::ModifierKeys modifiers)
{
    const auto start = rulerPoint(from);
    const auto end = rulerPoint(to);
    const auto pressed = modifiers.withFlags(juce::ModifierKeys::leftButtonModifier);
    rulerPress(start, pressed);
    rulerDrag(end, pressed);
    // The button is up at a release, so no left-button flag is added here.
    rulerRelease(end, modifiers);
    wait();
}

void LoopDriver::lanePress(juce::Point<float> at)
{
    laneDown = at;
    auto& canvas = timeline();
    canvas.mouseDown(syntheticMouseEvent(canvas, at, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
}

void LoopDriver::laneDrag(juce::Point<float> to)
{
    auto& canvas = timeline();
    canvas.mouseDrag(
        syntheticMouseEvent(canvas, to, laneDown, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
}

void LoopDriver::laneRelease(juce::Point<float> at)
{
    auto& canvas = timeline();
    canvas.mouseUp(syntheticMouseEvent(canvas, at, laneDown, {}));
}

bool LoopDriver::loopIs(std::int64_t start, std::int64_t end)
{
    // With no loop set the optional is empty and equals no range, so the result is false.
    return document().loopRange == std::optional<TimelineLoopRange>(TimelineLoopRange{start, end});
}

} // namespace velmora::selfchecks
