/*
 * Drives the piano roll with synthetic keys and mouse gestures and compares the pattern's notes
 * with the three saved in the run. Each edit starts from those saved notes and is undone
 * afterwards, so a step that left a change behind would upset the ones after it. Notes are read
 * anew after every edit, since patternNotes returns a copy.
 */
#include <algorithm>

#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/shortcuts/shortcut_sections.h"

namespace velmora::selfchecks::shortcuts {

namespace {

bool restored(ShortcutsRun& run)
{
    return patternNotes(run.workspace) == run.savedNotes;
}

// Selects by the note's own rectangle, at the current zoom, instead of by its id.
void selectFirst(ShortcutsRun& run)
{
    auto& piano = run.workspace.pianoRollView();
    const auto notes = patternNotes(run.workspace);
    throwUnless(!notes.empty(), "Windows Ctrl+B control character did not duplicate a selected note.");
    piano.selectInRect(desktop::noteBounds(notes.front(), piano.pixelsPerTick(), piano.rowHeight()), false);
}

// The result points into `notes`, so the caller has to keep that vector in a variable.
const Note* firstNewNote(ShortcutsRun& run, const std::vector<Note>& notes)
{
    for (const Note& note : notes)
        if (noteWithId(run.savedNotes, note.id) == nullptr)
            return &note;
    return nullptr;
}

// A copy gesture leaves the source where it was and adds exactly one note.
bool copiedBesideSource(ShortcutsRun& run)
{
    // Three saved notes plus one copy make four. The source must still be first in the list and
    // equal in full.
    const auto notes = patternNotes(run.workspace);
    return notes.size() == 4 && notes.front() == run.savedNotes.front();
}

} // namespace

void pianoShortcutChecks(ShortcutsRun& run)
{
    desktop::Workspace& w = run.workspace;
    auto& piano = w.pianoRollView();
    const int ctrl = juce::ModifierKeys::ctrlModifier;

    selectFirst(run);
    throwUnless(piano.keyPressed(keyOf('B', ctrl, 2)) && patternNotes(w).size() == 4,
                "Windows Ctrl+B control character did not duplicate a selected note.");
    {
        const auto notes = patternNotes(w);
        const Note* copy = firstNewNote(run, notes);
        // The source starts at tick 0 with pitch 60, so its duplicate belongs at tick 960 with the
        // same pitch.
        throwUnless(copy != nullptr && copy->startTick == 960 && copy->pitch == 60,
                    "Duplicate did not place an independent note after its source.");
    }
    throwUnless(historyKey(w, false, true) && restored(run), "Windows Ctrl+Z did not restore the notes.");
    throwUnless(historyKey(w, true, true) && patternNotes(w).size() == 4, "Windows Ctrl+Y did not redo duplication.");
    // Undone again without the control character, so both forms of the key are used and the notes
    // are back as saved.
    historyKey(w, false, false);

    selectFirst(run);
    throwUnless(piano.keyPressed(keyOf('D', ctrl, 4)) && patternNotes(w).size() == 4,
                "Windows Ctrl+D control character did not duplicate a selected note.");
    throwUnless(historyKey(w, false, true) && restored(run), "Undo after Ctrl+D did not restore the original notes.");

    selectFirst(run);
    piano.keyPressed(keyOf(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    {
        const auto notes = patternNotes(w);
        // An octave up is 60 + 12 = 72. The size is tested first because notes[2], the locked
        // note, is read after it.
        throwUnless(notes.size() >= 3 && notes.front().pitch == 72 && notes[2] == run.savedNotes[2],
                    "Shift+Up failed to transpose or changed a locked note.");
    }
    historyKey(w, false, false);
    // With the Select tool the drags below act on existing notes instead of drawing or erasing.
    w.setNoteTool(1);

    // P: the first note's centre; Q: one bar (960 ticks) later and one row higher.
    const auto first = desktop::noteBounds(run.savedNotes.front(), piano.pixelsPerTick(), piano.rowHeight());
    const juce::Point<float> p = first.getCentre();
    const juce::Point<float> q = p.translated(960.0f * piano.pixelsPerTick(), -static_cast<float>(piano.rowHeight()));
    const int ctrlPress = leftButton | ctrlFlag;
    const int altPress = leftButton | altFlag;

    // The release carries no Ctrl, so the copy must survive the key being let go before the mouse
    // button.
    gesture(piano, p, q, ctrlPress, 0);
    throwUnless(copiedBesideSource(run), "Ctrl-drag moved the source note instead of copying it.");
    {
        const auto notes = patternNotes(w);
        const auto& keys = piano.selectedKeys();
        const bool selectsCopy = keys.size() == 1 && std::any_of(notes.begin(), notes.end(), [&keys](const Note& n) {
                                     // The drag moves the copy from tick 0 to 960 and one row up,
                                     // from pitch 60 to 61.
                                     return keys.front() == "event:" + n.id && n.startTick == 960 && n.pitch == 61;
                                 });
        throwUnless(selectsCopy, "Ctrl-drag failed to select the moved copy.");
    }
    historyKey(w, false, false);

    // With equal points gesture sends no drag event, so this is a plain click and leaves nothing
    // to undo.
    gesture(piano, p, p, ctrlPress, 0);
    throwUnless(restored(run), "Ctrl-click duplicated without a drag.");

    // With the selection emptied, the Alt-drag has to pick up the note under the pointer by
    // itself. Alt stays held through the release this time.
    piano.setSelectedKeys({});
    gesture(piano, p, q, altPress, altFlag);
    throwUnless(copiedBesideSource(run), "Alt-drag moved the source note instead of copying it.");
    historyKey(w, false, false);
    throwUnless(restored(run), "Undo did not remove the Alt-drag note copy.");
}

} // namespace velmora::selfchecks::shortcuts
