// Pointer, wheel, scroll bars and keys of the Steps editor, turned into selections and
// into pending step edits; and the playhead following that keeps the page on the
// playing bar. Input that meets a stale view only re-synchronises.

#include <algorithm>
#include <cmath>

#include "desktop/steps/steps_editor.h"
#include "model/song.h"
#include "patterns/step_rows.h"

namespace velmora::desktop {

namespace {

const char* const clickHelp = "Steps: click on/off; drag vertically for velocity; Shift-click selects.";

// Page keys count here so that keyPressed can swallow them when there is no grid. With a grid it
// handles them itself before calling navigate, which has no branch for them.
bool isNavigationKey(int code)
{
    return code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey
        || code == juce::KeyPress::downKey || code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey
        || code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey;
}

// Folds A to Z onto a to z, so one case label serves a shortcut whichever letter case the key code
// arrives in: 'C' (67) becomes 'c' (99). Other codes pass through unchanged.
int lowerCaseKey(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
}

} // namespace

// Takes a row counted from the top of the view but a column counted from the start of the page;
// only the column has its scroll offset removed here. The side gap is 12% of the step, at most 2
// pixels: an 18-pixel step gives a 14-pixel cell, a 10-pixel step one of 7.6.
juce::Rectangle<float> ChannelRack::stepBounds(int visibleRow, int column) const
{
    const float gap = std::min(stepW * 0.12f, 2.0f);
    return {static_cast<float>(column - hScroll) * stepW + static_cast<float>(grid.getX()) + gap,
            static_cast<float>(grid.getY() + 3 + rowH * visibleRow), stepW - 2.0f * gap, static_cast<float>(rowH - 7)};
}

// Yields the pitch of the row and the absolute column, so callers need not add the scroll offsets
// again. The gaps between cells belong to no cell.
std::optional<std::pair<int, int>> ChannelRack::stepCellAt(juce::Point<float> p) const
{
    const auto g = grid.toFloat();
    // Ruling out a zero rowH here protects the division below.
    if (!(p.x >= g.getX() && p.x < g.getRight() && p.y >= g.getY() && p.y < g.getBottom()) || bars.empty() || rowH <= 0)
        return std::nullopt;
    const int r = static_cast<int>(p.y - g.getY()) / rowH;
    const int c = static_cast<int>((p.x - g.getX()) / stepW);
    if (r >= visibleRowCount() || vScroll + r >= static_cast<int>(rows.size()) || hScroll + c >= stepColumnCount())
        return std::nullopt;
    // The division finds the slot, and this second test rejects its margins. With 18-pixel steps,
    // a point 19 pixels into an unscrolled grid falls in column 1, but that cell starts at 20, so
    // nothing is hit.
    const auto cell = stepBounds(r, hScroll + c);
    if (!(p.x >= cell.getX() && p.x < cell.getRight() && p.y >= cell.getY() && p.y < cell.getBottom()))
        return std::nullopt;
    return std::pair<int, int>{rows[static_cast<std::size_t>(vScroll + r)], hScroll + c};
}

// Unlike stepCellAt, this covers the row strips left of the grid as well and leaves no gaps
// between rows. The result is a pitch taken from rows, not a row index; -1 means no row.
int ChannelRack::rowAt(int x, int y) const
{
    if (!isRowAreaLive() || rowH <= 0)
        return -1;
    if (!(x > 3 && x < grid.getRight() && y >= grid.getY() && y < grid.getBottom()))
        return -1;
    const int r = (y - grid.getY()) / rowH;
    if (r < visibleRowCount() && vScroll + r < static_cast<int>(rows.size()))
        return rows[static_cast<std::size_t>(vScroll + r)];
    return -1;
}

// Sets the range box silently so that its change handler does not run on top of the switch.
// Callers follow with selectBar to choose the bar to show.
void ChannelRack::leaveOverview()
{
    overview = false;
    range = 1;
    rangeBox.setSelectedId(1, juce::dontSendNotification);
}

void ChannelRack::mouseDown(const juce::MouseEvent& event)
{
    grabKeyboardFocus();
    // Hit-testing reads rows and columns, so a press on an outdated view could land on another
    // step than the one intended. The press is spent on the refresh.
    if (!isViewCurrent()) {
        sync();
        return;
    }
    const auto p = event.position;
    pressPosition = p;
    if (overview) {
        if ((grid.contains(p.toInt()) || header.contains(p.toInt())) && stepColumnCount() > 0) {
            // The clamp keeps the index valid when the point lies past the last column, which can
            // happen where the steps do not fill the grid. With 10-pixel steps and no scroll, a
            // press 57 pixels in gives column 5.
            const int column = std::clamp(static_cast<int>((p.x - static_cast<float>(grid.getX())) / stepW) + hScroll,
                                          0, stepColumnCount() - 1);
            const int bar = columns[static_cast<std::size_t>(column)].bar;
            leaveOverview();
            selectBar(bar, true);
        }
        return;
    }
    if (const auto cell = stepCellAt(p)) {
        if (event.mods.isPopupMenu()) {
            // An unfinished edit is dropped before the selection moves, and sync() runs before the
            // menu opens, so the menu appears over the newly selected step.
            discardPendingEdits();
            pitchSelected = cell->first;
            columnIndex = cell->second;
            barIndex = columns[static_cast<std::size_t>(columnIndex)].bar;
            sync();
            shell.showStatus("Steps: hit velocity/chance, bar commands and row tools." + hitChanceHint());
            showHitChanceMenu();
            return;
        }
        // Opens a pending edit and leaves it open: mouseUp finishes it, and a drag in between may
        // still change its velocity.
        editStep(cell->first, cell->second, false);
        pending.selectOnly = event.mods.isShiftDown();
        if (event.mods.isShiftDown()) {
            discardPendingEdits();
            pitchSelected = cell->first;
            columnIndex = cell->second;
            barIndex = columns[static_cast<std::size_t>(columnIndex)].bar;
            sync();
        }
        shell.showStatus(clickHelp + hitChanceHint());
        repaint();
        return;
    }
    if (lane.contains(p.toInt())) {
        // The lane has no rows, so the horizontal position picks the step and the selected pitch
        // supplies the row.
        editStep(pitchSelected, static_cast<int>((p.x - static_cast<float>(lane.getX())) / stepW) + hScroll, true);
        pending.selectOnly = false;
        // Height above the lane's bottom edge maps linearly to 0 to 127: 10 pixels up in a
        // 31-pixel lane gives 41. The press is known to lie inside the lane, so its height is not
        // zero.
        updateVelocity(static_cast<int>(
            std::lround(static_cast<double>(lane.getBottom() - p.y) * 127.0 / static_cast<double>(lane.getHeight()))));
    }
}

// Works on the edit that mouseDown left pending; without one the drag is ignored. A lane drag sets
// velocity from the pointer's absolute height, while a cell drag changes it relative to the
// velocity at the press.
void ChannelRack::mouseDrag(const juce::MouseEvent& event)
{
    if (!pending.context)
        return;
    const auto p = event.position;
    if (pending.velocityLane) {
        updateVelocity(static_cast<int>(
            std::lround(static_cast<double>(lane.getBottom() - p.y) * 127.0 / static_cast<double>(lane.getHeight()))));
    } else {
        const float dy = p.y - pressPosition.y;
        // Movement of up to 2 pixels counts as a click. Beyond that each pixel is worth two units,
        // and up is louder because y grows downwards: from 100, a drag 10 pixels up asks for 120
        // and 10 down for 80. Measuring from the press keeps rounding from adding up over events.
        if (std::abs(dy) > 2.0f)
            updateVelocity(pending.startVelocity - static_cast<int>(std::lround(2.0f * dy)));
    }
    // The slider mirrors the note in the pending copy, or the new-hit velocity while the step
    // holds none. It is set silently so the display does not feed back as another velocity edit.
    if (pending.velocityCopy && pending.column >= 0) {
        int velocity = newHitVelocity();
        const auto index = stepNoteAt(*pending.velocityCopy, pending.pitch, pending.column);
        if (index >= 0)
            velocity = pending.velocityCopy->notes[static_cast<std::size_t>(index)].velocity;
        velocitySlider.setValue(velocity, juce::dontSendNotification);
    }
}

void ChannelRack::mouseUp(const juce::MouseEvent&)
{
    if (!pending.context)
        return;
    // The flag is true for a press on a cell and false for one in the velocity lane, so the two
    // gestures finish differently. Return and Delete in keyPressed pass true as well.
    finishStepEdit(!pending.velocityLane);
}

void ChannelRack::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const bool horizontal = event.mods.isShiftDown() || std::abs(wheel.deltaX) > std::abs(wheel.deltaY);
    // With Shift held, the ordinary vertical wheel movement drives the horizontal scroll.
    const float delta = event.mods.isShiftDown() ? wheel.deltaY : (horizontal ? wheel.deltaX : wheel.deltaY);
    if (delta == 0.0f)
        return;
    int& scroll = horizontal ? hScroll : vScroll;
    // Only the sign of the movement counts, so each event moves two rows or two columns. The
    // result may leave the valid range for a moment, as when 1 becomes -1; resized() clamps it
    // before the repaint.
    scroll += delta < 0.0f ? 2 : -2;
    resized();
    repaint();
}

void ChannelRack::scrollBarMoved(juce::ScrollBar* bar, double newRangeStart)
{
    (bar == &verticalBar ? vScroll : hScroll) = static_cast<int>(newRangeStart);
    resized();
    // resized() compares hScroll with the value it finds on entry, so a scroll made before the
    // call looks unchanged to it. The hint therefore needs its own update here.
    updateRangeHint(true);
    repaint();
}

void ChannelRack::scrollRowsTo(int firstRow)
{
    // Only the lower end is limited here. The upper end depends on how many rows fit, which
    // resized() works out.
    vScroll = std::max(firstRow, 0);
    resized();
    repaint();
}

void ChannelRack::scrollStepsTo(int firstStep)
{
    hScroll = std::max(firstStep, 0);
    resized();
    repaint();
}

void ChannelRack::scrollToSelectedBar()
{
    if (overview || columns.empty())
        return;
    // A negative result means the bar has no column on the current page; the scroll then stays
    // where it is.
    const int first = firstColumnOfBar(barIndex);
    if (first < 0)
        return;
    hScroll = first;
    resized();
    repaint();
}

// Returning true marks the key as used. The order of the tests matters: pending edits and Ctrl
// shortcuts come first, then the overview, then the plain grid keys, and what remains goes to the
// workspace.
bool ChannelRack::keyPressed(const juce::KeyPress& key)
{
    // While a text field has the focus, letters, arrows and Delete belong to the typing.
    if (dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown() || mods.isCommandDown();
    const bool shift = mods.isShiftDown();
    const bool alt = mods.isAltDown();
    const bool isDelete = code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey;
    const bool isReturn = code == juce::KeyPress::returnKey;
    if (!isViewCurrent()) {
        sync();
        return true;
    }
    // Escape is taken only while an edit is pending. Otherwise it carries on down the function
    // like other keys.
    if (code == juce::KeyPress::escapeKey && pending.context) {
        discardPendingEdits();
        sync();
        return true;
    }
    if (ctrl && !shift && !alt) {
        switch (lowerCaseKey(key)) {
        case 'c':
            operation(1);
            return true;
        case 'v':
            operation(2);
            return true;
        case 'b':
        case 'd':
            operation(3);
            return true;
        case 'p':
            discardPendingEdits();
            shell.showStepsPitchHint(pitchSelected);
            return true;
        default:
            break;
        }
    }
    const bool haveGrid = editedPattern() != nullptr && !rows.empty();
    // Editing and movement keys are swallowed when there is nothing to edit; otherwise they would
    // reach the workspace at the end of the function and act there. The next test does the same
    // for Delete with a modifier.
    if (!haveGrid && (isDelete || isReturn || isNavigationKey(code)))
        return true;
    if (haveGrid && isDelete && (ctrl || shift || alt))
        return true;
    if (haveGrid && overview && !ctrl && !alt) {
        if (isReturn) {
            leaveOverview();
            selectBar(barIndex, true);
            return true;
        }
        if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) {
            selectBar(barIndex + (code == juce::KeyPress::leftKey ? -1 : 1), true);
            return true;
        }
        // In the overview Delete is used up without removing anything, because the selected step
        // is not what the view offers for editing.
        if (isDelete)
            return true;
    }
    if (haveGrid && !ctrl && !alt && !shift) {
        if (columns.empty()) {
            // Used here either way: the workspace had its turn, and the parent must not get a second one.
            if (!isReturn && !isDelete && !isNavigationKey(code))
                shell.forwardKeyToWorkspace(key);
            return true;
        }
        // This test must precede the isNavigationKey test, which also matches the page keys.
        if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey) {
            selectBar(barIndex + (code == juce::KeyPress::pageUpKey ? -1 : 1), true);
            return true;
        }
        if (isNavigationKey(code)) {
            navigate(code);
            return true;
        }
        if (code == juce::KeyPress::F2Key) {
            renameRow();
            return true;
        }
        if (isReturn || isDelete) {
            if (!canEditPattern())
                return true;
            // A negative columnIndex means no step is chosen yet, as after a page turn by
            // followPlayhead. The first step of the selected bar is used, or column 0 if that bar
            // is not on the page.
            if (columnIndex < 0)
                columnIndex = std::max(firstColumnOfBar(barIndex), 0);
            // Delete runs through the same toggle as Return, so an empty step has to be turned
            // away here; otherwise Delete would add a hit.
            if (isDelete) {
                const MidiPattern* pattern = editedPattern();
                if (pattern == nullptr || stepNoteAt(*pattern, pitchSelected, columnIndex) < 0)
                    return true;
            }
            pending.selectOnly = false;
            editStep(pitchSelected, columnIndex, false);
            finishStepEdit(true);
            return true;
        }
        return shell.forwardKeyToWorkspace(key);
    }
    return shell.forwardKeyToWorkspace(key);
}

// Needs at least one row and one column, which keyPressed has checked, since both lists are
// indexed without a further test. Movement stops at the edges and does not wrap.
void ChannelRack::navigate(int code)
{
    discardPendingEdits();
    // A selected pitch without a row counts as row 0.
    int r = std::max(rowIndexOf(pitchSelected), 0);
    const int rowCount = static_cast<int>(rows.size());
    if (code == juce::KeyPress::upKey)
        r = std::max(r - 1, 0);
    else if (code == juce::KeyPress::downKey)
        r = std::min(r + 1, rowCount - 1);
    pitchSelected = rows[static_cast<std::size_t>(r)];
    const int columnCount = stepColumnCount();
    if (code == juce::KeyPress::endKey)
        columnIndex = columnCount - 1;
    else if (code == juce::KeyPress::homeKey)
        columnIndex = 0;
    else if (columnIndex < 0)
        columnIndex = std::max(firstColumnOfBar(barIndex), 0);
    else if (code == juce::KeyPress::leftKey)
        columnIndex = std::max(columnIndex - 1, 0);
    else if (code == juce::KeyPress::rightKey)
        columnIndex = std::min(columnIndex + 1, columnCount - 1);

    const int visibleRows = visibleRowCount();
    if (r < vScroll)
        vScroll = r;
    else if (r >= vScroll + visibleRows)
        vScroll = r - std::max(visibleRows, 1) + 1;
    const int visibleColumns = visibleColumnCount();
    if (columnIndex < hScroll)
        hScroll = columnIndex;
    else if (columnIndex >= hScroll + visibleColumns)
        hScroll = columnIndex - std::max(visibleColumns, 1) + 1;

    // Copied by value, because the status text still needs the tick after sync() has had the
    // chance to rebuild columns.
    const StepColumn column = columns[static_cast<std::size_t>(columnIndex)];
    barIndex = column.bar;
    sync();
    const std::int64_t barStart = bars[static_cast<std::size_t>(column.bar)].start;
    // Steps are numbered from 1 within their bar: with stepTicks at 240, a step 720 ticks after
    // the bar start is called step 4.
    shell.showStatus("Steps: " + rowNameFor(pitchSelected) + ", bar " + juce::String(barIndex + 1) + ", step "
                     + juce::String((column.tick - barStart) / stepTicks + 1)
                     + ". Enter toggles; Delete removes; drag vertically for velocity." + hitChanceHint());
}

void ChannelRack::followPlayhead()
{
    // Turning the page during a pending edit would move the columns away from under the pointer.
    if (!isShowing() || pending.context)
        return;
    if (!isViewCurrent())
        sync();
    const MidiPattern* pattern = editedPattern();
    const Track* track = shell.selectedTrack();
    // -1 stands for no position. With bars starting at tick 0 it matches none of them, so the play
    // marks clear when playback stops or no clip qualifies.
    std::int64_t p = -1;
    const StepsTransport transport = shell.stepsTransport();
    if (pattern != nullptr && track != nullptr && transport.playing) {
        if (transport.patternPreview) {
            // A preview runs on its own clock, at 960 ticks per beat: 2 seconds at 120 beats per
            // minute is tick 3840.
            p = static_cast<std::int64_t>(transport.positionSeconds * 960.0 * transport.previewTempo / 60.0);
        } else {
            const std::int64_t t = shell.currentSong().tickAtSeconds(transport.positionSeconds);
            const std::string& edited = stepsClipId();
            for (const MidiClip& clip : track->midiClips) {
                if (clip.patternId != pattern->id || clip.muted || t < clip.startTick
                    || t >= clip.startTick + clip.lengthTicks)
                    continue;
                // Converts song time to pattern time. A clip starting at 7680 with offset 960
                // gives 5760 at song tick 12480; looping a 3840-tick pattern brings that to 1920.
                std::int64_t local = t - clip.startTick + clip.sourceOffsetTicks;
                if (clip.looping && pattern->lengthTicks > 0) {
                    local %= pattern->lengthTicks;
                    // The C++ remainder keeps the sign of the dividend, so -960 in a 3840-tick
                    // pattern stays -960 until the length is added, giving 2880.
                    if (local < 0)
                        local += pattern->lengthTicks;
                } else if (local < 0 || local >= pattern->lengthTicks) {
                    continue;
                }
                p = local;
                // Where several clips of this pattern sound at once, the clip being edited wins
                // and ends the search; failing that, the last match in the list stands.
                if (clip.id == edited)
                    break;
            }
        }
    }
    int bar = -1;
    for (int b = 0; b < static_cast<int>(bars.size()); ++b)
        if (bars[static_cast<std::size_t>(b)].start <= p && p < bars[static_cast<std::size_t>(b)].end) {
            bar = b;
            break;
        }
    const bool follow = followPlayheadToggle.getToggleState();
    if (follow && bar >= 0 && (bar < pageStartBar() || bar >= pageStartBar() + range)) {
        barIndex = bar;
        columnIndex = -1;
        hScroll = 0;
        // The new bar has to be set before sync() brings the page up to date, and
        // scrollToSelectedBar comes after it because it looks the bar up among the page's columns.
        sync();
        scrollToSelectedBar();
    }
    int column = -1;
    if (!columns.empty() && columns.front().tick <= p && p < bars[static_cast<std::size_t>(columns.back().bar)].end) {
        // Relies on columns being sorted by tick. For ticks 0, 240 and 480, position 300 finds the
        // entry at 480, and one step back gives column 1. The last column lasts until its bar
        // ends.
        const auto it = std::upper_bound(columns.begin(), columns.end(), p,
                                         [](std::int64_t t, const StepColumn& c) { return t < c.tick; });
        column = static_cast<int>(it - columns.begin()) - 1;
    }
    // Work is done only when the playhead enters another bar or step, so repeated calls within one
    // step repaint nothing. playBar is stored first because colourBarButtons compares against it.
    if (bar != playBar || column != playColumn) {
        playBar = bar;
        playColumn = column;
        if (follow && !overview && column >= 0 && (column < hScroll || column >= hScroll + visibleColumnCount())) {
            hScroll = column;
            resized();
            updateRangeHint(true);
        }
        colourBarButtons();
        repaint();
    }
}

} // namespace velmora::desktop
