#pragma once

// Where the workspace's pop-up menus open: at the component while the mouse is
// within it (grown by 4 pixels), else at the mouse pointer.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

juce::PopupMenu::Options menuOptionsFor(juce::Component* component);

} // namespace velmora::desktop
