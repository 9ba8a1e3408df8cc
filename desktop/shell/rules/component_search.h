#pragma once

// Finding a control inside a window that JUCE built, such as a chooser's own buttons.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// The first text button whose text is exactly `text`: the component itself, else its
// descendants depth first in child order. Null when there is none.
juce::TextButton* findTextButton(juce::Component& root, const juce::String& text);

} // namespace velmora::desktop
