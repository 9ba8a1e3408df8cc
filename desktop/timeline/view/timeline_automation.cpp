// The selected track's automation lane on the timeline: it covers the track's row while
// shown, draws the lane of the Automation panel into the ticks in view, and hands
// presses in its plot to the panel's point gestures. A click on its heading opens the
// panel.

#include <algorithm>
#include <cmath>

#include "desktop/timeline/timeline_view.h"
#include "model/automation/automation_rules.h"
#include "model/song.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

// ORing in 0xff000000 sets the alpha byte to full, so the colour is opaque whatever the palette
// entry holds in those bits.
juce::Colour automationPalette(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

} // namespace

// An empty rectangle means there is no overlay to paint or press, and callers test for that
// instead of repeating these checks. The lane must be shown, the selected index must name a track,
// and that track must have a row in the layout.
juce::Rectangle<float> TimelineView::automationOverlayBounds() const
{
    if (!automationLaneShown)
        return {};
    const Song& s = song();
    const int index = shell.selection().selectedTrackIndex;
    if (index < 0 || index >= static_cast<int>(s.tracks.size()))
        return {};
    const int top = rowLayout.topOfTrack(index);
    if (top < 0)
        return {};
    // Width comes from the enclosing viewport, not the canvas, which can be far wider. A viewport
    // of 900 and a row height of 60 give an overlay of 888 by 58.
    const auto* viewport = findParentComponentOfClass<juce::Viewport>();
    const int width = viewport != nullptr ? viewport->getWidth() : getWidth();
    return {static_cast<float>(viewX()), static_cast<float>(top), static_cast<float>(std::max(width - 12, 0)),
            static_cast<float>(shell.timelineViewSettings().rowHeight - 2)};
}

// Maps the part of the song under the overlay to a plot. Painting, pressing and the drag check all
// use this function, so a point is hit where it is drawn.
AutomationPlot TimelineView::automationLaneArea() const
{
    AutomationPlot plot{0.0f, 0.0f, 0.0f, 0.0f, 0, 1, 0.0, 1.0};
    const AutomationLane* lane = shell.selectedAutomationLane();
    const juce::Rectangle<float> bounds = automationOverlayBounds();
    // The plot starts 22 pixels down, below the heading, and leaves 2 at the bottom. An overlay 58
    // high has a plot 34 high.
    const float contentHeight = std::max(bounds.getHeight() - 24.0f, 0.0f);
    if (lane == nullptr || bounds.getWidth() <= 0.0f || contentHeight <= 0.0f || scale <= 0.0)
        return plot;
    const std::int64_t length = song().lengthTicks();
    // The edges round outwards to whole ticks. At 2 pixels per tick, an overlay from x 101 to 989
    // covers ticks 50 to 495 if the song is that long. The left edge is then recomputed from tick
    // 50 as x 100, so pixels and ticks agree.
    const std::int64_t first =
        std::clamp(static_cast<std::int64_t>(std::floor(bounds.getX() / scale)), std::int64_t{0}, length);
    // Using first as the lower bound keeps the range from inverting. With the view past the song's
    // end both ticks equal the length and the width is 0.
    const std::int64_t last =
        std::clamp(static_cast<std::int64_t>(std::ceil((bounds.getX() + bounds.getWidth()) / scale)), first, length);
    plot.left = static_cast<float>(static_cast<double>(first) * scale);
    plot.top = bounds.getY() + 22.0f;
    plot.width = static_cast<float>(static_cast<double>(last - first) * scale);
    plot.height = contentHeight;
    plot.firstTick = first;
    plot.lastTick = last;
    try {
        const auto range = automationValueRange(static_cast<AutomationTarget>(lane->target));
        plot.minValue = range.first;
        plot.maxValue = range.second;
    } catch (const std::exception&) {
        // An unknown target keeps the unit range; only the grid is drawn.
    }
    return plot;
}

void TimelineView::paintAutomationLane(juce::Graphics& g)
{
    const juce::Rectangle<float> bounds = automationOverlayBounds();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f || !bounds.intersects(g.getClipBounds().toFloat()))
        return;
    g.setColour(automationPalette(1));
    g.fillRect(bounds);
    const AutomationLane* lane = shell.selectedAutomationLane();
    // Starts true so that a heading without a lane keeps the normal colour. A lookup that throws
    // counts as a missing target.
    bool targetExists = true;
    if (lane != nullptr) {
        try {
            targetExists = song().hasAutomationTarget(*lane);
        } catch (const std::exception&) {
            targetExists = false;
        }
    }
    g.setColour(automationPalette(targetExists ? 5 : 12));
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    // The dash is given as raw UTF-8 bytes, so it has to go through fromUTF8; a plain juce::String
    // literal is expected to be ASCII.
    const juce::String heading = "Automation | " + juce::String(shell.automationLaneLabel())
        + (lane == nullptr ? juce::String::fromUTF8(" \xe2\x80\x94 click to add a lane") : juce::String());
    g.drawText(
        heading,
        juce::Rectangle<float>(bounds.getX() + 5.0f, bounds.getY(), std::max(bounds.getWidth() - 10.0f, 0.0f), 20.0f),
        juce::Justification::centredLeft, true);
    if (lane != nullptr)
        shell.paintTimelineLane(g, automationLaneArea(), true);
}

// Returns true for every press inside the overlay, whether it edits a point or opens the panel,
// and false only when the press lies elsewhere.
bool TimelineView::pressAutomationLane(const juce::MouseEvent& event)
{
    const juce::Rectangle<float> bounds = automationOverlayBounds();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f || !bounds.contains(event.position))
        return false;
    shell.syncAutomationEditor();
    const AutomationPlot plot = automationLaneArea();
    if (plot.usable() && plot.contains(event.position)) {
        shell.editPointAt(event.position, event.mods.isRightButtonDown(), plot);
        const Song& s = song();
        const int index = shell.selection().selectedTrackIndex;
        // Read after editPointAt, because only a press that leaves a gesture pending starts a
        // drag. The scale, row height, track id and plot stored here are what
        // automationDragCurrent compares against.
        automationDrag.active = shell.hasPendingGesture();
        automationDrag.scale = scale;
        automationDrag.rowHeight = shell.timelineViewSettings().rowHeight;
        automationDrag.trackId = index >= 0 && index < static_cast<int>(s.tracks.size())
            ? s.tracks[static_cast<std::size_t>(index)].id
            : std::string();
        automationDrag.plot = plot;
        automationPointActive = automationDrag.active;
        repaint();
        return true;
    }
    // The heading opens the panel with the lane's controls.
    shell.setActivePanel(6);
    return true;
}

// The id is compared as well as the index, since another track may have taken the same position.
bool TimelineView::automationDragCurrent() const
{
    const Song& s = song();
    const int index = shell.selection().selectedTrackIndex;
    if (index < 0 || index >= static_cast<int>(s.tracks.size())
        || s.tracks[static_cast<std::size_t>(index)].id != automationDrag.trackId)
        return false;
    // Exact comparison works because the stored values are plain copies. Zooming, resizing rows or
    // moving the plot makes the drag out of date.
    return automationDrag.scale == scale && automationDrag.rowHeight == shell.timelineViewSettings().rowHeight
        && automationDrag.plot == automationLaneArea() && automationLaneShown;
}

void TimelineView::endAutomationDrag()
{
    // Read before the flags are cleared, so a repeated call leaves the point selection alone.
    const bool wasActive = automationDrag.active || automationPointActive;
    automationDrag.active = false;
    automationPointActive = false;
    if (wasActive)
        shell.clearPointSelection();
}

} // namespace velmora::desktop
