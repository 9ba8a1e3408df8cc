#pragma once

// The file field of the framework's own file chooser (not the system's). The chooser's
// window takes the keyboard focus itself as it opens, so a name or path typed at once
// went nowhere until the field was clicked; and the field, once it has the focus, keeps
// Escape from the window's Cancel shortcut. Low, so that the built-in instruments' preset
// choosers follow the same rule as the workspace's.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

// The chooser's browser inside `dialog` (the chooser's window), or null.
juce::FileBrowserComponent* chooserBrowser(juce::Component& dialog);

// The browser's file field (its own text editor; the folder box is a combo box), or null.
juce::TextEditor* chooserFileField(juce::FileBrowserComponent& browser);

// The field takes the typing: it has the keyboard focus with its text selected, also
// when the window system focuses the chooser's window later, and Escape in it cancels
// as the chooser's Cancel does.
void takeTypingInFileField(juce::Component& dialog, juce::TextEditor& field);

// Message thread, right after a chooser was launched: its file field takes the typing.
// Does nothing when no chooser of the framework's own is open (a system chooser).
void takeTypingInOpenChooser();

} // namespace velmora
