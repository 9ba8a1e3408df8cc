/*
 * Checks the piano roll's tools, then its note menu, arrow keys and the track's instrument menu.
 * Each step acts through a key, button, gesture or menu action, then compares the notes, the
 * active tool, the cursor or the number of Undo steps with what is expected. Edits are undone
 * before the next step, so the note rectangles taken at the start of pianoToolChecks stay valid.
 */
#include <chrono>

#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/shell/painting/editing_cursors.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/shortcuts/shortcut_sections.h"

namespace velmora::selfchecks::shortcuts {

namespace {

using desktop::EditingCursor;

// These are the values setNoteTool takes and noteTool reports; the toolbar's buttons follow the
// same order, starting at index 0.
constexpr int selectTool = 1;
constexpr int drawTool = 2;
constexpr int eraseTool = 3;

juce::MouseCursor standard(juce::MouseCursor::StandardCursorType type)
{
    return juce::MouseCursor(type);
}

// JUCE compares cursors by their shared handle, so an image cursor equals another only when both
// come from the same cached one.
juce::MouseCursor editing(EditingCursor kind)
{
    return desktop::cachedEditingCursor(kind);
}

// The centre of a pitch row, as the piano roll lays its rows out.
float rowCentre(const desktop::PianoRollView& piano, int pitch)
{
    // Pitch 127 is the top row. With rows 16 pixels high, pitch 50 is row 77 and its centre is 77
    // * 16 + 8 = 1240.
    return static_cast<float>(piano.rowHeight() * (127 - pitch) + piano.rowHeight() / 2);
}

juce::Rectangle<float> boundsOf(const desktop::PianoRollView& piano, const Note& note)
{
    return desktop::noteBounds(note, piano.pixelsPerTick(), piano.rowHeight());
}

bool toolButtonOn(desktop::Workspace& w, int tool)
{
    return w.toolbar().pianoToolButtons[static_cast<std::size_t>(tool - 1)].getToggleState();
}

bool restored(ShortcutsRun& run)
{
    return patternNotes(run.workspace) == run.savedNotes;
}

} // namespace

void pianoToolChecks(ShortcutsRun& run)
{
    desktop::Workspace& w = run.workspace;
    auto& piano = w.pianoRollView();
    // A spot with no note: the pitch 50 row, 2 pixels to the right of tick 2880 so that it lies
    // inside the grid cell and not on its line.
    const juce::Point<float> empty(2880.0f * piano.pixelsPerTick() + 2.0f, rowCentre(piano, 50));
    const auto first = boundsOf(piano, run.savedNotes[0]);
    const auto third = boundsOf(piano, run.savedNotes[2]);

    throwUnless(piano.keyPressed(keyOf('3', 0, '3')) && w.tools().noteTool == eraseTool && toolButtonOn(w, eraseTool)
                    && !toolButtonOn(w, drawTool) && piano.cursorAt(empty) == editing(EditingCursor::Erase),
                "Piano key 3 did not switch to Erase, update its button or show the eraser.");

    // Draw shows a different cursor in each of four places: the pencil on empty grid, the hand on
    // a note's body, the resize arrows 2 pixels inside its right edge, and the normal cursor on
    // the locked third note.
    throwUnless(piano.keyPressed(keyOf('D', 0, 'd')) && w.tools().noteTool == drawTool && toolButtonOn(w, drawTool)
                    && piano.cursorAt(empty) == editing(EditingCursor::Draw)
                    && piano.cursorAt(first.getCentre()) == standard(juce::MouseCursor::DraggingHandCursor)
                    && piano.cursorAt({first.getRight() - 2.0f, first.getCentreY()})
                        == standard(juce::MouseCursor::LeftRightResizeCursor)
                    && piano.cursorAt(third.getCentre()) == standard(juce::MouseCursor::NormalCursor),
                "Piano D did not switch to Draw, or its pencil, move, resize and locked cursors are wrong.");

    // A button click arrives posted, as a click from the user does.
    w.toolbar().pianoToolButtons[0].triggerClick();
    const auto began = std::chrono::steady_clock::now();
    // Runs the message loop in 5 ms slices until the click has arrived, for at most 3 s. On a
    // timeout the loop just ends and the expectation below reports it.
    while (w.tools().noteTool != selectTool && std::chrono::steady_clock::now() - began < std::chrono::seconds(3))
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    settle(w);
    throwUnless(w.tools().noteTool == selectTool && toolButtonOn(w, selectTool)
                    && piano.cursorAt(empty) == standard(juce::MouseCursor::NormalCursor),
                "The Select button did not switch the Piano tool.");

    w.setNoteTool(drawTool);
    auto before = undoCount(w);
    // The start must snap back from the 2 pixel offset to tick 2880, and the drag of 960 ticks
    // sets the note's length.
    gesture(piano, empty, empty.translated(960.0f * piano.pixelsPerTick(), 0.0f), leftButton, 0);
    {
        const auto notes = patternNotes(w);
        // The size is tested first, so back() is never read from an empty list. The new note is
        // expected last.
        const bool drawn = notes.size() == run.savedNotes.size() + 1 && notes.back().startTick == 2880
            && notes.back().lengthTicks == 960 && notes.back().pitch == 50 && undoCount(w) == before + 1
            && piano.selectedKeys() == std::vector<std::string>{"event:" + notes.back().id};
        throwUnless(drawn, "Draw did not add one selected note whose length follows the drag.");
    }
    historyKey(w, false, false);
    throwUnless(restored(run), "Undo did not remove the drawn note.");

    w.setNoteTool(eraseTool);
    before = undoCount(w);
    gesture(piano, empty, empty, leftButton, 0);
    // An erase that hits nothing must not leave an empty Undo step behind.
    throwUnless(undoCount(w) == before && restored(run), "Erasing empty grid added an Undo step or changed notes.");

    const auto second = boundsOf(piano, run.savedNotes[1]);
    // One press, two drag events and one release form a single sweep, so both erased notes belong
    // to one Undo step. Every event repeats the first note's centre as the point where the press
    // began. The locked third note is swept too and must be the only one left.
    press(piano, first.getCentre(), leftButton);
    dragTo(piano, first.getCentre(), second.getCentre(), leftButton);
    dragTo(piano, first.getCentre(), third.getCentre(), leftButton);
    release(piano, first.getCentre(), third.getCentre(), 0);
    throwUnless(patternNotes(w) == std::vector<Note>{run.savedNotes[2]} && undoCount(w) == before + 1,
                "An Erase drag missed swept notes, removed a locked note or took more than one Undo step.");
    historyKey(w, false, false);
    throwUnless(restored(run), "Undo did not restore erased notes.");
    // Leaves the Select tool active for whatever uses the workspace next.
    w.setNoteTool(selectTool);
}

void noteMenuAndInstrumentChecks(ShortcutsRun& run)
{
    desktop::Workspace& w = run.workspace;
    auto& piano = w.pianoRollView();
    const Note& second = run.savedNotes[1];
    const std::int64_t snap = w.tools().snapTicks;
    // Returns the note by value, because the list it is found in ends with the call. A note that
    // is gone comes back as a default Note.
    const auto current = [&w](const Note& saved) {
        const auto notes = patternNotes(w);
        const Note* note = noteWithId(notes, saved.id);
        return note != nullptr ? *note : Note{};
    };

    selectOnly(w, second);
    auto before = undoCount(w);
    {
        // The menu stays in a variable while `remove` is used, since that pointer leads into it.
        const juce::PopupMenu menu = w.createNoteMenu(0);
        const auto* remove = findMenuItem(menu, "Delete note");
        throwUnless(remove != nullptr && remove->isEnabled && remove->action != nullptr
                        && findMenuItem(menu, "Quantize note starts") != nullptr,
                    "The Piano right-click menu has no Delete or lost its pattern tools.");
        // Runs the item's action directly, without opening the menu on screen.
        remove->action();
    }
    throwUnless(patternNotes(w) == std::vector<Note>{run.savedNotes[0], run.savedNotes[2]}
                    && undoCount(w) == before + 1,
                "Delete from the Piano right-click menu did not remove one note in one Undo step.");
    historyKey(w, false, false);
    throwUnless(restored(run), "Undo did not restore the note deleted from the menu.");

    selectOnly(w, second);
    // The arrow moves the start by one snap step: with a snap of 240, a note at 960 would go to
    // 1200.
    throwUnless(piano.keyPressed(keyOf(juce::KeyPress::rightKey, 0, 0))
                    && current(second).startTick == second.startTick + snap,
                "Right arrow did not move the selected note by the snap.");
    historyKey(w, false, false);
    // Selected again after the undo, so the step does not depend on the selection surviving it.
    selectOnly(w, second);
    {
        const bool handled = piano.keyPressed(keyOf(juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0));
        const Note now = current(second);
        // With Shift only the end moves: the length grows by one snap step and the start stays.
        throwUnless(handled && now.lengthTicks == second.lengthTicks + snap && now.startTick == second.startTick,
                    "Shift+Right did not lengthen the selected note.");
    }
    historyKey(w, false, false);
    throwUnless(restored(run), "Undo did not restore arrow-key note edits.");

    selectOnly(w, run.savedNotes[2]);
    {
        const juce::PopupMenu menu = w.createNoteMenu(0);
        const auto* remove = findMenuItem(menu, "Delete note");
        // For a locked note the item must still be listed, but disabled.
        throwUnless(remove != nullptr && !remove->isEnabled, "The Piano menu offered to delete a locked note.");
    }

    piano.setSelectedKeys({});
    const int index = w.selection().selectedTrackIndex;
    // Looks the track up anew on each call, because a reference kept across an edit or undo could
    // point into a document that has been replaced.
    const auto trackAtIndex = [&w, index]() -> const Track& {
        return w.session().document().tracks.at(static_cast<std::size_t>(index));
    };
    // A copy of the id, which is compared with the track's id after the edit.
    const std::string trackId = trackAtIndex().id;
    before = undoCount(w);
    {
        const juce::PopupMenu menu = w.createInstrumentMenu(trackId);
        const auto* starter808 = findMenuItem(menu, "Starter 808");
        throwUnless(starter808 != nullptr && starter808->action != nullptr
                        && findMenuItem(menu, "Starter drum rack") != nullptr,
                    "The instrument menu lacks the Velmora instruments.");
        starter808->action();
    }
    // Waits for running jobs before the track is read.
    settle(w);
    // The track must keep its identity while its instrument gives way to a sampler, all in one
    // Undo step.
    throwUnless(trackAtIndex().id == trackId && !trackAtIndex().instrument.has_value()
                    && trackAtIndex().sampler.has_value() && undoCount(w) == before + 1,
                "Choosing an instrument from the menu did not change the track's sound in one Undo step.");
    historyKey(w, false, false);
    settle(w);
    throwUnless(undoCount(w) == before, "Undo did not restore the previous instrument.");
}

} // namespace velmora::selfchecks::shortcuts
