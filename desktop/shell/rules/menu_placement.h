#pragma once

// Where a pop-up menu opened on behalf of a control appears: at the control while the
// mouse is within it (grown by 4 pixels), else at the mouse pointer, so a menu opened
// from the keyboard or a screen reader still opens where the user looks.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

juce::PopupMenu::Options menuOptionsFor(juce::Component* component);

} // namespace velmora::desktop
