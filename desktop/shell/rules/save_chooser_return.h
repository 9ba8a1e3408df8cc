#pragma once

// Return in a save chooser's file field saves when the field names a file: typed with
// its folder ("/home/me/songs/demo.vlmp") the chooser would otherwise only open that
// folder and wait for a second Return.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// `dialog` is the chooser's window (JUCE's own chooser, not the system's); does nothing
// when it holds no file browser.
void saveOnReturnInFileField(juce::Component& dialog);

} // namespace velmora::desktop
