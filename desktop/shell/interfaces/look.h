#pragma once

// The theme and hover help as the editors see them: the look-and-feel every
// component paints with, and the strip that explains the control under the pointer.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class Look {
public:
    virtual ~Look() = default;

    virtual juce::LookAndFeel& lookAndFeel() = 0;
    // Shows a short explanation of the control under the pointer (empty: none).
    virtual void showHoverHelp(const juce::String& text) = 0;
};

} // namespace velmora::desktop
