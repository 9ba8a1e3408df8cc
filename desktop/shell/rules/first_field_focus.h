#pragma once

// A box or dialog with a text field opens with the keyboard focus in its first field,
// its text selected, so that what a person types at once replaces it (a track's name,
// a length, a search). The framework gives an opening window's focus to the window
// itself, or to its first control in focus order, and a box's buttons come before its
// fields there; under a window manager the window system's focus also arrives only
// after the window is mapped, when the framework hands it out again the same way. So the
// rule lives where the framework looks as it hands the focus out, not in a grab at open.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// The first text field of `window` a person can type into, in the window's keyboard
// focus order (Tab's order): visible, enabled and not read-only; nullptr when it has none.
juce::TextEditor* firstTextField(juce::Component& window);

// For a box the framework lays out (juce::AlertWindow): its text fields come first in
// its focus order, top to bottom, ahead of its buttons, and select their text when they
// take the focus. The focus the box takes as it enters the modal state, and again when
// the window system focuses its window, then lands in the first field. Call once its
// fields and buttons are added; a box without an editable field is left as it is.
void focusFieldsFirst(juce::AlertWindow& box);

// For the focusGained of a dialog window that holds a panel (juce::DocumentWindow,
// juce::DialogWindow): the focus the window itself receives (as it opens or comes to
// the front, and when the window system focuses it) goes on to its first text field,
// whose text is selected. A click on the window's background keeps the focus where the
// click put it. Returns whether a field took the focus.
bool passFocusToFirstField(juce::Component& window, juce::Component::FocusChangeType cause);

// Shows a dialog as juce::DialogWindow::LaunchOptions::launchAsync does (modal, deleted
// when closed, the close button and Escape hide it), in a window that passes the focus
// it receives to its first text field.
juce::DialogWindow* launchDialogWithFieldFocus(juce::DialogWindow::LaunchOptions& options);

} // namespace velmora::desktop
