#pragma once

// Whether the user is in the middle of changing a control below `root`: a label's
// text editor is open, or a mouse button is held on a slider. Key commands and
// refreshes wait while it is so.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

bool isControlBeingEdited(juce::Component& root);

} // namespace velmora::desktop
