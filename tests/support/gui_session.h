#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::tests {
// Starts JUCE's GUI for a test as a standalone program does, so that X errors
// that a window manager-less display (Xvfb) reports are handled, not fatal.
class GuiSession {
public:
    GuiSession();

private:
    struct StandaloneMark {
        StandaloneMark();
    } mark;
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace velmora::tests
