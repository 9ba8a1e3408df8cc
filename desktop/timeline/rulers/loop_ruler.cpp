/*
 * Turns mouse and key events into playhead seeks and loop edits, and paints the bar numbers and
 * the loop band. A left press on the bar numbers scrubs the playhead until release; in the band it
 * arms a drag by taking an edit context and a snapshot of the view. The drag only updates a
 * preview, which the release hands to the host together with that context. A drag whose context,
 * gate or view has changed is cancelled, not adapted.
 */
#include "desktop/timeline/rulers/loop_ruler.h"

#include <algorithm>
#include <cmath>

#include "desktop/shell/rules/grid_snap.h"
#include "desktop/timeline/view/timeline_rows.h"
#include "model/song.h"
#include "model/timing/meter_map.h"
#include "theme/theme_state.h"
#include "theme/studio_look_and_feel.h"

namespace velmora::desktop {
namespace {

juce::String positionOf(const Song& song, std::int64_t tick)
{
    return juce::String(song.meterMap().positionText(tick));
}

} // namespace

LoopRuler::LoopRuler(WorkspaceShell& workspaceShell, RulerHost& rulerHost) : shell(workspaceShell), host(rulerHost)
{
    setName("Arrangement loop range");
    setWantsKeyboardFocus(true);
    setTooltip("Click or drag the bar numbers to move the playhead. Drag below them to create a loop. Drag its edges "
               "to resize or its middle to move. Shift-drag replaces the range. Alt ignores snap. Double-click "
               "toggles Loop. Right-click for loop commands. Empty bars remain visible beyond the song; use +8 bars "
               "to extend its playable length.");
}

LoopRuler::~LoopRuler()
{
    dragContext.reset();
}

// The empty context is what marks the drag as over. The press position, hit, initial range and
// view keep their old values, which is harmless because they are read only while a context is set.
void LoopRuler::clearDrag()
{
    dragContext.reset();
    preview.reset();
    moved = false;
}

void LoopRuler::repaintBoth()
{
    repaint();
    host.repaintTimeline();
}

void LoopRuler::cancelDrag()
{
    clearDrag();
    repaintBoth();
}

void LoopRuler::describeLoop()
{
    const Song& song = shell.currentSong();
    const TimelineLoopRange range = song.loopRange.value_or(TimelineLoopRange{0, song.lengthTicks()});
    setDescription(juce::String(shell.isTimelineLoopOn() ? "Loop on. " : "Loop off. ") + positionOf(song, range.start)
                   + " to " + positionOf(song, range.end)
                   + ". Ctrl+Shift+L edits exact boundaries. L toggles looping.");
}

// A preview that has gone stale is ignored at once, even before the next mouse event cancels its
// drag.
std::optional<TimelineLoopRange> LoopRuler::shownRange() const
{
    if (preview && dragStillValid())
        return preview;
    return shell.currentSong().loopRange;
}

// Hovering, pressing and double-clicking ask this, and so does the validity check, so a dialog
// that opens during a drag also ends it.
bool LoopRuler::gateOpen() const
{
    return shell.canEdit() && !shell.isFileDialogOpen() && juce::Component::getCurrentlyModalComponent() == nullptr;
}

// Without a zoom control callback the applied zoom fills both fields, so the comparison then
// depends on the applied value alone.
LoopRuler::ViewState LoopRuler::currentView() const
{
    const TimelineViewSettings settings = shell.timelineViewSettings();
    const double control = zoomControlValue ? zoomControlValue() : settings.zoomFactor;
    return {host.timelineScale(),
            host.timelineScrollX(),
            shell.tools().snapTicks,
            settings.zoomFactor,
            control,
            settings.barsPerView,
            getBounds()};
}

// The view must match exactly: scrolling by a single pixel gives the pressed position another
// tick, so the drag is given up.
bool LoopRuler::dragStillValid() const
{
    return dragContext && gateOpen() && shell.isEditCurrent(*dragContext) && currentView() == viewAtDown;
}

// At 0.05 pixels per tick and a scroll of 200, x = 100 is tick 300 / 0.05 = 6000. A scale of zero
// yields tick 0 instead of a division by zero.
double LoopRuler::tickAtX(double x) const
{
    const double scale = host.timelineScale();
    return scale > 0.0 ? (host.timelineScrollX() + x) / scale : 0.0;
}

double LoopRuler::xOfTick(double tick) const
{
    return tick * host.timelineScale() - host.timelineScrollX();
}

// Looping without a stored range means the whole song, so its two ends can be grabbed like those
// of a stored range. A stored range wins even while looping is off.
std::optional<TimelineLoopRange> LoopRuler::storedOrWholeRange() const
{
    const Song& song = shell.currentSong();
    if (song.loopRange)
        return song.loopRange;
    if (shell.isTimelineLoopOn())
        return TimelineLoopRange{0, song.lengthTicks()};
    return std::nullopt;
}

LoopHit LoopRuler::hitAt(double x, bool shift) const
{
    const auto range = storedOrWholeRange();
    // Shift hides the existing range from the hit test, which lets a drag that starts on top of it
    // draw a new one.
    if (shift || !range)
        return LoopHit::none;
    return loopHitAt(x, xOfTick(static_cast<double>(range->start)), xOfTick(static_cast<double>(range->end)));
}

double LoopRuler::playheadTickAt(double x, bool shift) const
{
    // Unsnapped, the fraction goes on to the seek, which rounds it as the timeline's does.
    const double tick = std::max(tickAtX(x), 0.0);
    if (!shift)
        return tick;
    const std::int64_t step = std::max<std::int64_t>(shell.tools().snapTicks, 1);
    // With a step of 240, tick 1000 is 4.17 steps, rounds to 4 and gives 960.
    const std::int64_t snapped = std::llround(tick / static_cast<double>(step)) * step;
    return static_cast<double>(std::max<std::int64_t>(snapped, 0));
}

float LoopRuler::bandHeight() const
{
    return static_cast<float>(std::max(std::max(getHeight() - loopRulerBarHeight, 0) - 4, 0));
}

void LoopRuler::mouseMove(const juce::MouseEvent& event)
{
    if (!gateOpen()) {
        setMouseCursor(juce::MouseCursor::NormalCursor);
        return;
    }
    if (event.y < loopRulerBarHeight) {
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
        return;
    }
    switch (hitAt(event.position.x, event.mods.isShiftDown())) {
    case LoopHit::inside:
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
        break;
    case LoopHit::startEdge:
    case LoopHit::endEdge:
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
        break;
    case LoopHit::none:
        setMouseCursor(juce::MouseCursor::CrosshairCursor);
        break;
    }
}

void LoopRuler::mouseDown(const juce::MouseEvent& event)
{
    // Comes before the gate check, so a leftover drag is dropped even when the new press is
    // refused.
    cancelDrag();
    scrubbing = false;
    if (!gateOpen())
        return;
    if (event.mods.isRightButtonDown()) {
        host.showMarkerMenu();
        return;
    }
    if (!event.mods.isLeftButtonDown())
        return;
    if (isShowing())
        grabKeyboardFocus();
    shell.focusClipEditing();
    // Taken after the focus calls above: a focusLost they set off finds no context and can't
    // cancel the drag that starts here.
    dragContext = shell.beginTimelineEdit();
    viewAtDown = currentView();
    downX = event.position.x;
    inBand = event.y >= loopRulerBarHeight;
    const Song& song = shell.currentSong();
    // Without a stored range the whole song is the range that an edge or middle drag starts from.
    initialRange = song.loopRange.value_or(TimelineLoopRange{0, song.lengthTicks()});
    hitAtDown = hitAt(event.position.x, event.mods.isShiftDown());
    if (inBand)
        return;
    // A press on the bar numbers only seeks, so it gives the context back and runs on the
    // scrubbing flag, which the drag checks of view and context don't touch.
    dragContext.reset();
    scrubbing = true;
    shell.seekPlayhead(playheadTickAt(event.position.x, event.mods.isShiftDown()), true);
}

void LoopRuler::mouseDrag(const juce::MouseEvent& event)
{
    if (scrubbing) {
        shell.seekPlayhead(playheadTickAt(event.position.x, event.mods.isShiftDown()), false);
        return;
    }
    if (!dragContext)
        return;
    if (!dragStillValid()) {
        cancelDrag();
        return;
    }
    if (!inBand)
        return;
    // Once the threshold is passed the flag stays set, so a drag that returns to its starting
    // point still counts as a drag and not as a click.
    if (!moved) {
        if (std::abs(event.position.x - downX) < loopDragThreshold)
            return;
        moved = true;
    }
    const Song& song = shell.currentSong();
    const std::int64_t length = song.lengthTicks();
    const double down = tickAtX(downX);
    const double current = tickAtX(event.position.x);
    const auto songLength = static_cast<double>(length);
    // Refused only when both ends lie past the song. If one end is inside, the drag goes on and
    // the range is clamped to the song.
    if (hitAtDown == LoopHit::none && down >= songLength && current >= songLength) {
        preview.reset();
        shell.setStatusText("This is empty workspace after the song. Use +8 bars to extend the arrangement before "
                            "looping here.");
        repaintBoth();
        return;
    }
    // A step of 1 leaves whole ticks. The step saved at the press equals the current one, since a
    // changed step would have failed the validity check.
    const std::int64_t step = event.mods.isAltDown() ? 1 : viewAtDown.step;
    preview = loopDragRange(hitAtDown, initialRange, down, current, length, step);
    if (preview) {
        // Judged from the raw pointer ticks, because the preview is already clamped and can't show
        // that the pointer went further.
        const bool beyond = current > songLength || down > songLength;
        shell.setStatusText("Loop: " + positionOf(song, preview->start) + " to " + positionOf(song, preview->end)
                            + (beyond ? " | Song end reached. Use +8 bars to extend the arrangement."
                                      : " | Alt: free timing | Esc: cancel"));
    }
    repaintBoth();
}

void LoopRuler::mouseUp(const juce::MouseEvent& event)
{
    if (scrubbing) {
        scrubbing = false;
        return;
    }
    if (!dragContext)
        return;
    if (!dragStillValid() || event.mods.isRightButtonDown()) {
        cancelDrag();
        return;
    }
    // Runs the drag once more at the release point, so the stored range follows the final position
    // and modifier keys. This can cancel the drag or clear the preview, hence the checks that
    // follow.
    if (inBand && moved)
        mouseDrag(event);
    if (!dragContext)
        return; // the final position cancelled it
    const bool commit = inBand && moved && preview.has_value();
    // A plain click seeks only where it hits no range; on an edge or inside the range it changes
    // nothing.
    const bool clickSeek = inBand && !moved && hitAtDown == LoopHit::none;
    const Song& song = shell.currentSong();
    const auto songLength = static_cast<double>(song.lengthTicks());
    const double current = tickAtX(event.position.x);
    const bool beyond = current > songLength || tickAtX(downX) > songLength;
    // A step of 1 means the click is not snapped to the grid.
    const std::int64_t clickTick = snapTickToGrid(current, 1, song.lengthTicks());
    // The context and preview are copied out because cancelDrag clears both. Clearing first also
    // means the host is called with no drag armed.
    const EditContext context = *dragContext;
    const auto range = preview;
    cancelDrag();
    if (commit) {
        if (host.setTimelineLoop(range, context) && beyond)
            shell.setStatusText("Loop set inside the song. Use +8 bars to extend its end into the empty workspace.");
    } else if (clickSeek) {
        host.seekFromRuler(clickTick);
    }
}

void LoopRuler::mouseDoubleClick(const juce::MouseEvent& event)
{
    cancelDrag();
    if (event.y >= loopRulerBarHeight && gateOpen() && !event.mods.isRightButtonDown())
        host.toggleLoopFromRuler();
}

void LoopRuler::visibilityChanged()
{
    if (!isVisible())
        cancelDrag();
}

bool LoopRuler::keyPressed(const juce::KeyPress& key)
{
    // Escape is taken only while a band drag is armed. During a scrub, or with nothing in
    // progress, it goes to the workspace like other keys.
    if (key == juce::KeyPress::escapeKey && dragContext) {
        cancelDrag();
        shell.setStatusText("Loop edit cancelled.");
        return true;
    }
    return shell.workspaceKeyPressed(key);
}

void LoopRuler::focusLost(FocusChangeType)
{
    if (dragContext)
        cancelDrag();
}

void LoopRuler::resized()
{
    // The bounds belong to the saved view, so the drag is stale anyway; cancelling here removes
    // its preview without waiting for another mouse event.
    if (dragContext)
        cancelDrag();
}

void LoopRuler::paint(juce::Graphics& g)
{
    const Song& song = shell.currentSong();
    const float w = static_cast<float>(getWidth());
    const float band = bandHeight();
    const float top = static_cast<float>(loopBandTop);
    g.fillAll(themeColour(1));
    g.setColour(themeColour(0));
    g.fillRoundedRectangle(0.0f, top, std::max(w, 0.0f), band, 3.0f);

    const double scale = host.timelineScale();
    const int scroll = host.timelineScrollX();
    g.setFont(juce::Font(10.0f));
    const auto lineColour = gridOutlineColour().withAlpha(0.5f);
    if (scale > 0.0) {
        for (const GridPosition& entry :
             gridPositions(song, static_cast<double>(scroll), static_cast<double>(scroll) + w, scale)) {
            const double X = xOfTick(static_cast<double>(entry.tick));
            if (X < 0.0 || X > w)
                continue;
            const int x = static_cast<int>(X);
            g.setColour(lineColour);
            g.drawVerticalLine(x, top, top + band);
            if (!entry.major)
                continue;
            const double next = xOfTick(static_cast<double>(song.tickAtBar(entry.bar + 1)));
            // The label may run up to 5 pixels before the next bar but gets at least 36: bars 100
            // pixels apart leave 95, bars 20 apart still get 36.
            const int labelWidth = static_cast<int>(std::max(next - X - 5.0, 36.0));
            // Bars at or past the song end take a different colour from the playable ones.
            g.setColour(themeColour(entry.tick < song.lengthTicks() ? 5 : 6));
            g.drawText(juce::String(entry.bar + 1), x + 5, 0, labelWidth, loopRulerBarHeight,
                       juce::Justification::centredLeft, true);
        }
    }

    const auto shown = shownRange();
    const bool loopOn = shell.isTimelineLoopOn();
    // The hint needs both conditions: with looping on and no range stored, the whole song is drawn
    // as the range instead.
    if (!shown && !loopOn) {
        g.setColour(themeColour(6));
        g.setFont(juce::Font(11.0f));
        g.drawText("Drag here to loop a section", juce::Rectangle<float>(10.0f, top, std::max(w - 20.0f, 0.0f), band),
                   juce::Justification::centredLeft, true);
    } else {
        const TimelineLoopRange range = shown.value_or(TimelineLoopRange{0, song.lengthTicks()});
        const auto startX = static_cast<float>(xOfTick(static_cast<double>(range.start)));
        const auto endX = static_cast<float>(xOfTick(static_cast<double>(range.end)));
        const float width = std::max(endX - startX, 1.0f);
        // A valid preview is drawn as strongly as an active loop, even while looping is off.
        const bool strong = (preview && dragStillValid()) || loopOn;
        const auto accent = themeColour(11);
        g.setColour(accent.withAlpha(strong ? 0.24f : 0.09f));
        g.fillRoundedRectangle(startX, top, width, band, 3.0f);
        const auto outline = strong ? accent : themeColour(6);
        g.setColour(outline);
        g.drawRoundedRectangle(startX + 0.5f, top + 0.5f, std::max(width - 1.0f, 0.0f), std::max(band - 1.0f, 0.0f),
                               3.0f, 1.0f);
        // An edge scrolled out of view gets no handle.
        for (const float X : {startX, endX})
            if (X >= 0.0f && X <= w)
                g.fillRoundedRectangle(X - 2.5f, 22.0f, 5.0f, band - 8.0f, 1.5f);
        // The text is fitted to the visible part of the range. With edges at -50 and 300 in a
        // wider strip, it starts at 11 and is 300 - 0 - 22 = 278 pixels wide, enough to be drawn.
        const float left = std::max(startX, 0.0f);
        const float right = std::min(startX + width, w);
        const juce::Rectangle<float> text(left + 11.0f, top, std::max(right - left - 22.0f, 0.0f), band);
        if (text.getWidth() > 90.0f) {
            g.setFont(juce::Font(11.0f, juce::Font::bold));
            g.setColour(
                juce::Colour(0xFF000000u | contrastingTextColour(themePaletteColour(5), themePaletteColour(1))));
            g.drawText(juce::String(loopOn ? "LOOP  " : "RANGE  ") + positionOf(song, range.start) + "  -  "
                           + positionOf(song, range.end),
                       text, juce::Justification::centredLeft, true);
        }
    }
    if (hasKeyboardFocus(false)) {
        g.setColour(themeColour(11));
        g.drawRoundedRectangle(0.5f, top + 0.5f, std::max(w - 1.0f, 0.0f), std::max(band - 1.0f, 0.0f), 3.0f, 1.0f);
    }
}

} // namespace velmora::desktop
