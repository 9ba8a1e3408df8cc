#pragma once

// The modifier keys (Shift, Ctrl, Alt) as the X server last reported them. The framework
// counts a modifier down at its key press and up at its key release, and a window
// manager can take the release: after Alt+Tab it keeps the Tab and the Alt release to
// itself, so the framework went on counting Alt down, and every later Ctrl shortcut
// arrived as Ctrl+Alt until Alt was pressed alone.

namespace velmora {

// Sets the framework's Shift, Ctrl and Alt flags (juce::ModifierKeys::currentModifiers)
// from the keys its key table holds down; the mouse buttons stay as they are. The server
// sends that table afresh whenever a window of the program gains the focus, also when a
// window manager's hold on the keyboard ends (an Alt+Tab back to the same window), and the
// framework marks each key in it as it goes down or up: so this is right at each key and
// each focus change, whatever went elsewhere meanwhile. Message thread, once a window is
// on the display.
void refreshModifierKeys();

} // namespace velmora
