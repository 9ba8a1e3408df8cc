#pragma once

// What the sections of the editing shortcuts check share: the run's state (its one
// workspace and the fixture notes as first written), the expectation, the wait,
// key presses as Windows delivers them, synthetic gestures and the menu search.

#include <cstddef>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/song.h"

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks::shortcuts {

// Mouse flags as the framework numbers them.
enum MouseFlags : int { shiftFlag = 1, ctrlFlag = 2, altFlag = 4, leftButton = 16 };

struct ShortcutsRun {
    desktop::Workspace& workspace;
    std::vector<Note> savedNotes; // the three fixture notes with the ids they were stored with
};

// Throws the sentence when the condition does not hold.
void throwUnless(bool holds, const char* sentence);

// Runs the message loop in 5 ms slices, at least one, until no job runs; throws
// "Feedback regression worker timed out." once 10 s have passed.
void settle(desktop::Workspace& workspace);

// A key as Windows reports it: with a control key, the text character is the control
// character (2 for Ctrl+B) or none.
juce::KeyPress keyOf(int keyCode, int modifierFlags, juce::juce_wchar character);
// Ctrl+Z (or Ctrl+Y when `redo`) to the workspace, with or without the control character.
bool historyKey(desktop::Workspace& workspace, bool redo, bool withCharacter);

// A press at `from`, one drag event to `to` when it differs, and a release there.
void gesture(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int pressFlags, int releaseFlags);
void press(juce::Component& target, juce::Point<float> at, int flags);
void dragTo(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int flags);
void release(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int flags);

// The first item of the menu or its submenus whose text is exactly `text`; null when none.
// The pointer lives as long as the menu.
const juce::PopupMenu::Item* findMenuItem(const juce::PopupMenu& menu, const juce::String& text);

// The notes of the pattern the piano roll edits (none without one).
std::vector<Note> patternNotes(desktop::Workspace& workspace);
const Note* noteWithId(const std::vector<Note>& notes, const std::string& id);
std::size_t undoCount(desktop::Workspace& workspace);
// The piano roll's selection as the one note.
void selectOnly(desktop::Workspace& workspace, const Note& note);

} // namespace velmora::selfchecks::shortcuts
