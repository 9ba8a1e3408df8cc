// The piano roll's mouse and keys: six note tools, each gesture working on the bound
// copy of the notes and committed as one edit when the mouse is released.

#include <algorithm>
#include <cmath>

#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/shell/painting/editing_cursors.h"
#include "model/identity.h"

namespace velmora::desktop {

namespace {

// Turns mouse and key input into note edits. mouseDown settles which gesture runs by setting mode
// flags, and a gesture on notes also binds the pattern, which gives baseNotes as the starting
// state and working as the state on screen. mouseDrag changes working, and mouseUp writes the
// result back through replacePatternNotes or drops it. cancelGesture is the shared way out, used
// before a new press, after a commit and when the pattern stops being editable. Note previews
// follow the grabbed pitch and end with the gesture.
enum Tool { selectTool = 1, drawTool = 2, eraseTool = 3, lengthTool = 4, velocityTool = 5, paintTool = 6 };

// Rounds to the nearest grid line, with halves going up: on a grid of 240, 350 gives 240 and 360
// gives 480. Positions left of zero end at 0. The grid must be above zero because it is a divisor,
// which is why callers raise snapTicks to at least 1 first.
std::int64_t snapToGrid(double ticks, std::int64_t grid)
{
    const std::int64_t snapped = grid * std::llround(ticks / static_cast<double>(grid));
    return snapped < 1 ? 0 : snapped;
}

} // namespace

// Discards the gesture without writing anything to the pattern. The selection and the paste
// position survive, so callers that want an empty selection must clear it themselves, as the
// Escape key does.
void PianoRollView::cancelGesture()
{
    stopNotePreview();
    grabbedPitch = -1;
    resizing = copyDrag = erasing = noteJustDrawn = bound = painting = boxSelecting = false;
    grabbedNoteIndex = -1;
    working.clear();
    baseNotes.clear();
    repaintCanvas();
}

void PianoRollView::stopNotePreview()
{
    if (previewHandle != 0) {
        // The handle is zeroed before the release call, so a nested or repeated stop finds nothing
        // left to release.
        const auto handle = std::exchange(previewHandle, 0);
        shell.releaseAuditionNote(handle);
    }
    // Forgetting the pitch lets the same note sound again on the next press, since previewNote
    // ignores a pitch equal to previewPitch.
    previewPitch = -1;
}

void PianoRollView::previewNote(int pitch, int velocity)
{
    // Drag events arrive many times within one row; this keeps the note ringing instead of
    // striking it again for each of them.
    if (pitch == previewPitch)
        return;
    // The old note stops before the checks below, so moving to a pitch that cannot be previewed
    // leaves silence rather than a stale note.
    stopNotePreview();
    const Track* track = selectedTrack();
    if (shell.isSelfCheckWorkspace() || pitch < 0 || pitch > 127 || !shell.canEdit() || track == nullptr
        || track->kind != 0 || shell.isRecordingNow())
        return;
    try {
        shell.prepareAudition();
        // The audible pitch includes the transposition, while previewPitch keeps the written
        // pitch, because that is what callers pass in and what the check at the top compares.
        const int sounding = std::clamp(pitch + shownTransposition(), 0, 127);
        previewHandle = shell.auditionNote(track->id, sounding, std::clamp(velocity, 1, 127));
        // Set only once the audition has started. After an exception it stays at -1, so the next
        // call for this pitch tries again.
        previewPitch = pitch;
    } catch (const std::exception&) {
        previewHandle = 0; // a failed preview never interrupts a gesture
    }
}

// Returns an index into the notes of the current pattern, or -1. The search runs backwards because
// painting runs forwards: where notes overlap, the one drawn last lies on top and wins.
int PianoRollView::noteAt(juce::Point<float> point) const
{
    const MidiPattern* pattern = currentPattern();
    if (currentClip() == nullptr || pattern == nullptr)
        return -1;
    const int row = rowHeight();
    for (int i = static_cast<int>(pattern->notes.size()) - 1; i >= 0; --i) {
        const auto r = noteBounds(pattern->notes[static_cast<std::size_t>(i)], scale, row);
        // Left and top edges belong to the note, right and bottom do not, so two notes that touch
        // never both claim the shared border.
        if (point.x >= r.getX() && point.x < r.getRight() && point.y >= r.getY() && point.y < r.getBottom())
            return i;
    }
    return -1;
}

// Zones are 0 for empty grid, 1 for a note body, 2 for a resize edge and 3 for a note that is
// locked itself or sits on a locked track. The topmost match decides, in the same order as noteAt.
int PianoRollView::hitZoneAt(juce::Point<float> point) const
{
    const MidiPattern* pattern = currentPattern();
    const Track* track = selectedTrack();
    if (currentClip() == nullptr || pattern == nullptr)
        return 0;
    const int row = rowHeight();
    for (int i = static_cast<int>(pattern->notes.size()) - 1; i >= 0; --i) {
        const Note& note = pattern->notes[static_cast<std::size_t>(i)];
        const auto r = noteBounds(note, scale, row);
        const bool inRows = point.y >= r.getY() && point.y < r.getBottom();
        const bool inside = inRows && point.x >= r.getX() && point.x < r.getRight();
        const bool edge = inRows && isOnResizeEdge(point.x, r.getX(), r.getRight());
        if (!inside && !edge)
            continue;
        if (note.locked || (track != nullptr && track->locked))
            return 3;
        // The edge outranks the body where both match, so the resize zone stays reachable inside a
        // note.
        return edge ? 2 : 1;
    }
    return 0;
}

juce::MouseCursor PianoRollView::cursorAt(juce::Point<float> point) const
{
    using juce::MouseCursor;
    if (!shell.canEdit() || currentClip() == nullptr || currentPattern() == nullptr)
        return MouseCursor::NormalCursor;
    const int zone = hitZoneAt(point);
    switch (shell.tools().noteTool) {
    case selectTool:
    case drawTool:
        if (zone == 1)
            return MouseCursor::DraggingHandCursor;
        if (zone == 2)
            return MouseCursor::LeftRightResizeCursor;
        if (zone == 0 && shell.tools().noteTool == drawTool)
            return cachedEditingCursor(EditingCursor::Draw);
        // Reached with zone 3 for both tools, and with zone 0 for the select tool, so locked notes
        // offer neither a drag nor a resize cursor.
        return MouseCursor::NormalCursor;
    case eraseTool:
        return cachedEditingCursor(EditingCursor::Erase);
    case lengthTool:
        return zone == 1 || zone == 2 ? MouseCursor(MouseCursor::LeftRightResizeCursor)
                                      : MouseCursor(MouseCursor::NormalCursor);
    case velocityTool:
        return zone == 1 || zone == 2 ? cachedEditingCursor(EditingCursor::Velocity)
                                      : MouseCursor(MouseCursor::NormalCursor);
    case paintTool:
        return cachedEditingCursor(EditingCursor::Paint);
    default:
        return MouseCursor::NormalCursor;
    }
}

void PianoRollView::mouseMove(const juce::MouseEvent& event)
{
    const int row = std::max(rowHeight(), 1);
    // Row 0 at the top is pitch 127. With rows of 16 pixels, y = 100 falls in row 6 and gives
    // pitch 121.
    setHoverPitch(std::clamp(127 - static_cast<int>(event.position.y) / row, 0, 127));
    // While a gesture is bound the cursor stays as it was at the press, even when the pointer
    // crosses other notes.
    if (!bound)
        setMouseCursor(cursorAt(event.position));
}

void PianoRollView::mouseExit(const juce::MouseEvent&)
{
    setHoverPitch(-1);
    if (!bound)
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

// Erases notes from the working copy along the stretch between the two points; the selection is
// not touched. The pattern keeps its notes until mouseUp commits.
void PianoRollView::updateMarqueeSelection(juce::Point<float> from, juce::Point<float> to)
{
    if (!hasEditablePattern()) {
        cancelGesture();
        return;
    }
    const auto removed = eraseNotesAt(working, to, {from, to}, scale, rowHeight());
    // The next drag event starts its stretch here, so consecutive stretches join without a gap.
    lastErasePoint = to;
    if (removed > 0)
        repaintCanvas();
}

// Adds at most one note for the cell under the pointer. It runs on the press and again on every
// drag event, so it has to tolerate being called repeatedly for the same cell.
void PianoRollView::paintNoteAt(juce::Point<float> point)
{
    if (!hasEditablePattern()) {
        cancelGesture();
        return;
    }
    const std::int64_t start = drawCellStart(point.x, scale, shell.tools().snapTicks);
    const int pitch = pitchForRow(127 - static_cast<int>(point.y) / rowHeight());
    const std::int64_t limit = visibleLengthTicks();
    if (currentPattern() == nullptr || start >= limit)
        return;
    const bool taken = std::any_of(working.begin(), working.end(),
                                   [&](const Note& n) { return n.startTick == start && n.pitch == pitch; });
    // Lingering in a cell, or crossing one that already has a note with this start and pitch, adds
    // nothing.
    if (taken)
        return;
    // The length is cut at the pattern end: with a limit of 3840, a start of 3600 and a note
    // length of 480, the note gets 240 ticks.
    Note note = newNote(start, std::min(limit - start, shell.tools().noteLength), pitch, newNoteId());
    working.push_back(note);
    // The key is built after the push, so size minus one is the index of the new note itself.
    selected.push_back(noteKey(note, working.size() - 1));
    repaintCanvas();
}

// Handles a press or double click where there is no pattern yet: the first note and its pattern
// are created together. This does not bind a gesture, so a following drag changes nothing.
void PianoRollView::startPatternAt(juce::Point<float> point, bool keepPreview)
{
    if (!canStartPianoPattern())
        return;
    const std::int64_t start = drawCellStart(point.x, scale, shell.tools().snapTicks);
    const int row = std::max(rowHeight(), 1);
    const int pitch = pitchForRow(std::clamp(127 - static_cast<int>(point.y) / row, 0, 127));
    const Note note = newNote(start, std::max<std::int64_t>(shell.tools().noteLength, 1), pitch, newNoteId());
    if (!startPianoPattern(note))
        return;
    syncFromPattern();
    selected = {"event:" + note.id};
    // A paste right after this lands behind the new note instead of on top of it.
    pasteAt = start + note.lengthTicks;
    previewNote(pitch, note.velocity);
    // After a press, mouseUp ends the preview. The double click passes false, because no later
    // release belongs to it.
    if (!keepPreview)
        stopNotePreview();
    repaintCanvas();
}

void PianoRollView::mouseDown(const juce::MouseEvent& event)
{
    shell.setNotesEditTarget();
    if (isShowing())
        grabKeyboardFocus();
    syncFromPattern();
    // Clears whatever an earlier gesture left behind, such as one whose release never arrived,
    // before any flag is set for this press.
    cancelGesture();
    if (!shell.canEdit())
        return;
    const int tool = shell.tools().noteTool;
    const bool left = event.mods.isLeftButtonDown();
    const juce::Point<float> point = event.position;
    if (currentClip() == nullptr || currentPattern() == nullptr) {
        if (left && (tool == drawTool || tool == paintTool))
            startPatternAt(point, true);
        return;
    }
    const std::int64_t grid = std::max<std::int64_t>(shell.tools().snapTicks, 1);
    dragOrigin = point;
    // Every press inside an existing pattern also moves the paste position, snapped and held
    // within the visible length. The note menu receives the same value.
    pasteAt = std::min(snapToGrid(static_cast<int>(point.x) / scale, grid), visibleLengthTicks());

    if (tool == paintTool && left) {
        // Starting from an empty selection, paintNoteAt adds each new note, so the stroke ends
        // with exactly the painted notes selected.
        selected.clear();
        bindPattern();
        painting = true;
        paintNoteAt(point);
        return;
    }
    if (tool == eraseTool && left) {
        selected.clear();
        bindPattern();
        erasing = true;
        updateMarqueeSelection(point, point);
        return;
    }
    const int i = noteAt(point);
    if (event.mods.isRightButtonDown()) {
        if (i >= 0) {
            const Note& note = currentPattern()->notes[static_cast<std::size_t>(i)];
            // A right click on a selected note keeps the whole group for the menu; on an
            // unselected one it narrows the selection to that note.
            if (!isSelected(note, static_cast<std::size_t>(i)))
                selected = {noteKey(note, static_cast<std::size_t>(i))};
        }
        repaintCanvas();
        shell.showNoteMenu(pasteAt);
        return;
    }
    if (!left)
        return;
    if (i >= 0) {
        // Taken as a copy, since the calls below should not depend on a reference into the
        // pattern.
        const Note note = currentPattern()->notes[static_cast<std::size_t>(i)];
        const std::string key = noteKey(note, static_cast<std::size_t>(i));
        matchDrawSettingsToNote(note);
        if (tool != velocityTool) {
            grabbedPitch = note.pitch;
            previewNote(note.pitch, note.velocity);
        }
        // Shift toggles the note. Without Shift, a press on an already selected note leaves the
        // selection alone, which is what allows a group to be dragged by any of its members.
        const bool wasSelected = selected.contains(key);
        if (event.mods.isShiftDown()) {
            if (wasSelected)
                selected.erase(key);
            else
                selected.push_back(key);
        } else if (!wasSelected) {
            selected = {key};
        }
        // False only when Shift has just deselected the note; in that case no drag starts.
        if (selected.contains(key)) {
            const auto r = noteBounds(note, scale, rowHeight());
            copyDrag = (event.mods.isCtrlDown() || event.mods.isCommandDown() || event.mods.isAltDown())
                && (tool == selectTool || tool == drawTool);
            // Copying takes precedence over resizing. The length tool resizes from anywhere on the
            // note, while other tools need the edge.
            resizing = !copyDrag && (tool == lengthTool || isOnResizeEdge(point.x, r.getX(), r.getRight()));
            bindPattern();
            // Also used as an index into working on release, so the bound copy must keep the order
            // of the pattern's notes.
            grabbedNoteIndex = i;
        }
        repaintCanvas();
        return;
    }
    if (tool == selectTool) {
        // With Shift the marquee adds to the present selection; otherwise it starts from nothing.
        marqueeBaseKeys = event.mods.isShiftDown() ? selected.keys() : std::vector<std::string>{};
        selected = marqueeBaseKeys;
        marqueeRect = {point.x, point.y, 0.0f, 0.0f};
        boxSelecting = true;
        repaintCanvas(); // a plain click in the empty grid clears the selection at once
    } else if (tool == drawTool && addNoteAt(point)) {
        // Relies on addNoteAt having bound the pattern with the new note last in baseNotes.
        grabbedPitch = baseNotes.back().pitch;
        previewNote(grabbedPitch, shell.tools().newNoteVelocity);
    }
    repaintCanvas();
}

void PianoRollView::mouseDrag(const juce::MouseEvent& event)
{
    const juce::Point<float> point = event.position;
    if (boxSelecting) {
        marqueeRect = juce::Rectangle<float>(dragOrigin, point);
        // Rebuilt from the starting keys on every event, so notes that the shrinking marquee no
        // longer covers drop out again.
        selected = marqueeBaseKeys;
        selectInRect(marqueeRect, true);
        return;
    }
    if (!bound)
        return;
    if (!hasEditablePattern()) {
        cancelGesture();
        return;
    }
    if (painting) {
        paintNoteAt(point);
        return;
    }
    if (erasing) {
        updateMarqueeSelection(lastErasePoint, point);
        return;
    }
    const std::int64_t grid = std::max<std::int64_t>(shell.tools().snapTicks, 1);
    if (noteJustDrawn) {
        if (baseNotes.empty()) {
            cancelGesture();
            return;
        }
        const Note& drawn = baseNotes.back();
        std::int64_t length = drawn.lengthTicks;
        // Below 3 pixels of travel the press counts as a click and the note keeps the length it
        // was created with.
        if (point.getDistanceFrom(dragOrigin) >= 3.0f) {
            // The right end snaps, not the length. With grid 240 and start 480, pointing at tick
            // 1000 snaps to 960 and gives 480 ticks. Pointing at 580 snaps to 480, a length of 0,
            // so the created length is used instead.
            const std::int64_t end = std::min(snapToGrid(point.x / scale, grid), visibleLengthTicks());
            length = end - drawn.startTick;
            if (length < grid)
                length = drawn.lengthTicks;
        }
        working.back().lengthTicks = length;
        repaintCanvas();
        return;
    }
    const std::int64_t step = event.mods.isShiftDown() ? 1 : grid;
    // Measured from the press rather than the previous event, so rounding errors do not add up. At
    // 0.1 pixels per tick and a step of 240, 40 pixels are 400 ticks, 1.67 steps, rounded to 2.
    // Shift drops the step to a single tick.
    const auto steps =
        static_cast<std::int64_t>(std::llroundf((point.x - dragOrigin.x) / scale / static_cast<float>(step)));
    const auto rows =
        static_cast<std::int32_t>(std::roundf((point.y - dragOrigin.y) / static_cast<float>(rowHeight())));
    const int tool = shell.tools().noteTool;
    if (grabbedPitch >= 0 && !resizing && tool != velocityTool)
        previewNote(std::clamp(grabbedPitch - rows, 0, 127), shell.tools().newNoteVelocity);
    std::int64_t move = 0, lengthChange = 0;
    std::int32_t transpose = 0, velocityChange = 0;
    // Tested before resizing, because a press near a note's edge sets resizing under the velocity
    // tool as well. One pixel upwards is one unit of velocity.
    if (tool == velocityTool)
        velocityChange = static_cast<std::int32_t>(dragOrigin.y - point.y);
    else if (resizing)
        lengthChange = steps * step;
    else {
        move = steps * step;
        // Rows count downwards and pitch upwards, hence the minus sign.
        transpose = -rows;
    }
    // Always computed from the untouched baseNotes, so each event replaces the previous result and
    // dragging back to the origin restores the notes.
    working = transformNotes(
        baseNotes, [this](const Note& note, int i) { return isSelected(note, static_cast<std::size_t>(i)); },
        visibleLengthTicks(), move, transpose, lengthChange, velocityChange);
    repaintCanvas();
}

void PianoRollView::mouseUp(const juce::MouseEvent& event)
{
    // Comes before every early return, so a preview ends even when no gesture was bound, as after
    // startPatternAt.
    stopNotePreview();
    grabbedPitch = -1;
    if (boxSelecting) {
        boxSelecting = false;
        repaintCanvas();
        return;
    }
    if (!bound)
        return;
    // An eraser stroke that hit nothing leaves without writing an edit.
    if (!hasEditablePattern() || (erasing && working.size() == baseNotes.size())) {
        cancelGesture();
        return;
    }
    // A press on a note that moved under 3 pixels only selects it. Painted, erased and freshly
    // drawn notes are committed however short the travel was.
    const bool click = !painting && !erasing && !noteJustDrawn && event.position.getDistanceFrom(dragOrigin) < 3.0f;
    if (!click) {
        std::vector<Note> commit = working;
        std::vector<std::string> copyKeys;
        if (copyDrag) {
            // A copy drag commits the originals where they were and appends the moved versions.
            // Locked notes and those the drag left unchanged produce no copy, so dragging back to
            // the start does not stack duplicates.
            commit = baseNotes;
            for (std::size_t i = 0; i < baseNotes.size() && i < working.size(); ++i) {
                const Note& base = baseNotes[i];
                if (!isSelected(base, i) || base.locked || base == working[i])
                    continue;
                Note copy = working[i];
                // Each copy needs its own id, as selection keys are formed from it.
                copy.id = newNoteId();
                copy.regionId.clear();
                copyKeys.push_back("event:" + copy.id);
                commit.push_back(std::move(copy));
            }
        }
        // The note whose settings the draw tool takes over: the one just drawn or the one grabbed.
        // Painting, erasing and copying leave the settings alone.
        std::optional<Note> adopt;
        if (noteJustDrawn && !working.empty())
            adopt = working.back();
        else if (!painting && !erasing && !copyDrag && grabbedNoteIndex >= 0
                 && grabbedNoteIndex < static_cast<int>(working.size()))
            adopt = working[static_cast<std::size_t>(grabbedNoteIndex)];
        // These are saved first because the next lines clear flags and the commit may change the
        // selection.
        const bool drawn = noteJustDrawn;
        const bool copied = copyDrag;
        const std::vector<std::string> heldKeys = selected.keys();
        // With bound cleared before the commit, a repaint from here on shows the pattern instead
        // of the working copy.
        erasing = noteJustDrawn = bound = painting = false;
        replacePatternNotes(std::move(commit));
        if (adopt)
            matchDrawSettingsToNote(*adopt);
        if (drawn)
            selected = heldKeys;
        if (copied && !copyKeys.empty())
            selected = copyKeys;
    }
    // Runs after a click too, where it throws the bound copy away; the selection made on the press
    // stays.
    cancelGesture();
    syncFromPattern();
}

// Adds a note on empty grid whatever the active tool is. Without a pattern it creates one first.
void PianoRollView::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!shell.canEdit() || noteAt(event.position) >= 0 || event.mods.isRightButtonDown())
        return;
    if (currentPattern() == nullptr) {
        startPatternAt(event.position, false);
        return;
    }
    const std::string id = newNoteId();
    const std::int64_t limit = visibleLengthTicks();
    const std::int64_t grid = std::max<std::int64_t>(shell.tools().snapTicks, 1);
    const std::int64_t start = snapToGrid(static_cast<int>(event.position.x) / scale, grid);
    const int pitch = pitchForRow(127 - static_cast<int>(event.position.y) / rowHeight());
    // The inner minimum stops the remaining length from going negative when start lies past the
    // limit; the lambda below then skips the note.
    const Note note = newNote(start, std::min(limit - std::min(start, limit), shell.tools().noteLength), pitch, id);
    change([&](std::vector<Note>& notes, const MidiPattern&) {
        if (start < limit)
            notes.push_back(note);
    });
    selected = {"event:" + id};
    syncFromPattern();
    repaintCanvas();
}

void PianoRollView::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The stronger axis counts, so sideways movement of a touchpad works as well as a wheel.
    const float delta = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;
    if (event.mods.isShiftDown() && !event.mods.isCtrlDown() && !event.mods.isAltDown()) {
        if (auto* viewport = findParentComponentOfClass<juce::Viewport>()) {
            // Scrolls sideways at 240 pixels per unit of delta: 0.5 moves the view 120 pixels to
            // the left, stopping at 0.
            const int x = std::max(viewport->getViewPositionX() - static_cast<int>(delta * 240.0f), 0);
            viewport->setViewPosition(x, viewport->getViewPositionY());
        }
        return;
    }
    // Ctrl zooms time (in for a wheel up) and Alt changes the row height, one slider step each.
    if (event.mods.isCtrlDown()) {
        shell.stepPianoTimeZoom(delta > 0.0f ? -1 : 1);
        return;
    }
    if (event.mods.isAltDown()) {
        shell.stepPianoRowHeight(delta > 0.0f ? 1 : -1);
        return;
    }
    // The JUCE default hands the event to the parent, which lets the enclosing viewport do its
    // normal scrolling.
    juce::Component::mouseWheelMove(event, wheel);
}

void PianoRollView::visibilityChanged()
{
    // Hiding the view must not leave a previewed note ringing.
    if (!isShowing())
        stopNotePreview();
}

bool PianoRollView::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    int code = key.getKeyCode();
    // Letters are folded to lower case so that the shortcuts below need one case label each.
    if (code >= 'A' && code <= 'Z')
        code = code - 'A' + 'a';
    const bool ctrl = mods.isCommandDown();
    const bool alt = mods.isAltDown();
    if (ctrl && !alt) {
        switch (code) {
        case 'a':
            selectAllNotes();
            return true;
        case 'c':
            copySelection(false);
            return true;
        case 'x':
            // The key counts as handled even when editing is not allowed, so it does not travel on
            // to the workspace.
            if (shell.canEdit())
                copySelection(true);
            return true;
        case 'v':
            pasteSelection(pasteAt);
            return true;
        case 'd':
        case 'b':
            shell.duplicateNotes();
            return true;
        default:
            break;
        }
    }
    // Tool keys are ignored during a gesture, because drag and release read the current tool and
    // would otherwise change behaviour halfway.
    if (!ctrl && !alt && !mods.isShiftDown() && !bound && !boxSelecting) {
        const juce::juce_wchar character = key.getTextCharacter() != 0 ? key.getTextCharacter() : code;
        if (const int tool = noteToolForKey(character); tool != 0) {
            setNoteTool(tool);
            return true;
        }
    }
    const std::int64_t grid = std::max<std::int64_t>(shell.tools().snapTicks, 1);
    if (!ctrl && !alt) {
        // Left and right move by one grid step, or change the length with Shift. With nothing
        // selected they fall through to the workspace, whereas up and down are consumed
        // regardless.
        if ((code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) && !selected.empty()) {
            const std::int64_t by = code == juce::KeyPress::leftKey ? -grid : grid;
            if (mods.isShiftDown())
                transformSelection(0, 0, by, 0);
            else
                transformSelection(by, 0, 0, 0);
            return true;
        }
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) {
            // One semitone, or an octave of 12 with Shift.
            const int by = (code == juce::KeyPress::upKey ? 1 : -1) * (mods.isShiftDown() ? 12 : 1);
            transformSelection(0, by, 0, 0);
            return true;
        }
    }
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) {
        deleteSelection();
        return true;
    }
    // Escape drops the gesture and the selection but does not return, so the workspace sees the
    // key as well.
    if (code == juce::KeyPress::escapeKey) {
        cancelGesture();
        selected.clear();
        repaintCanvas();
    }
    return shell.workspaceKeyPressed(key);
}

} // namespace velmora::desktop
