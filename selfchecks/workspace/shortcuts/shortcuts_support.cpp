/*
 * Turns the sections' short calls into the key, mouse and menu operations that the workspace and
 * its components receive. Mouse helpers call the component's handlers directly, so their effects
 * are in place on return, while work done by background jobs needs settle. Note lists are handed
 * out as copies, which lets a caller compare the state before and after an edit.
 */
#include "selfchecks/workspace/shortcuts/shortcuts_support.h"

#include <stdexcept>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks::shortcuts {

void throwUnless(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

void settle(desktop::Workspace& workspace)
{
    waitForWorkspaceIdle(workspace, waits::feedbackRegression);
}

juce::KeyPress keyOf(int keyCode, int modifierFlags, juce::juce_wchar character)
{
    return juce::KeyPress(keyCode, juce::ModifierKeys(modifierFlags), character);
}

bool historyKey(desktop::Workspace& workspace, bool redo, bool withCharacter)
{
    const int code = redo ? 'Y' : 'Z';
    // The control character is the letter's place in the alphabet: 25 for Y and 26 for Z. Zero
    // stands for a key that brings no character.
    const juce::juce_wchar character = withCharacter ? (redo ? 25 : 26) : 0;
    return workspace.keyPressed(keyOf(code, juce::ModifierKeys::ctrlModifier, character));
}

void press(juce::Component& target, juce::Point<float> at, int flags)
{
    target.mouseDown(syntheticMouseEvent(target, at, at, juce::ModifierKeys(flags)));
}

void dragTo(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int flags)
{
    // The event takes the current position first and the press point second, the reverse of this
    // function's own order.
    target.mouseDrag(syntheticMouseEvent(target, to, from, juce::ModifierKeys(flags)));
}

void release(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int flags)
{
    target.mouseUp(syntheticMouseEvent(target, to, from, juce::ModifierKeys(flags)));
}

void gesture(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int pressFlags, int releaseFlags)
{
    press(target, from, pressFlags);
    // Equal points make a click: no drag event is sent. The drag keeps the press flags, while the
    // release has its own, so a modifier can be let go in between.
    if (to != from)
        dragTo(target, from, to, pressFlags);
    release(target, from, to, releaseFlags);
}

const juce::PopupMenu::Item* findMenuItem(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

std::vector<Note> patternNotes(desktop::Workspace& workspace)
{
    const MidiPattern* pattern = workspace.currentPattern();
    // Without a pattern the list is empty, so callers that need a note must test for that.
    return pattern != nullptr ? pattern->notes.items() : std::vector<Note>{};
}

// The result points into `notes` and is valid only as long as that vector lives unchanged.
const Note* noteWithId(const std::vector<Note>& notes, const std::string& id)
{
    for (const Note& note : notes)
        if (note.id == id)
            return &note;
    return nullptr;
}

std::size_t undoCount(desktop::Workspace& workspace)
{
    return workspace.session().undoCount();
}

void selectOnly(desktop::Workspace& workspace, const Note& note)
{
    // The piano roll names a note by its id behind the prefix "event:".
    workspace.pianoRollView().setSelectedKeys({"event:" + note.id});
}

} // namespace velmora::selfchecks::shortcuts
