#pragma once

// The keys of a panel's own window ("Recording Setup", "Undo History", "Keep what I
// just played", a workflow editor): Escape closes it without changes and Return takes
// its default button, wherever the keyboard focus is inside it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// For the window's keyPressed. A key that reaches the window without having passed its
// panel (nothing inside holds the focus: the window itself has it) is offered to the
// panel, whose own keys say what Escape and Return do there. An Escape that the panel
// does not take then acts as the window's close button, as a dialog's Escape does.
bool panelWindowKeyPressed(juce::DocumentWindow& window, const juce::KeyPress& key);

} // namespace velmora::desktop
