#pragma once

// The "Live keyboard" window, floating beside the workspace: it shows the workspace's
// keyboard panel (the on-screen keyboard and the MIDI input controls) without owning
// it. Its close button only hides it.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class LiveKeyboardWindow final : public juce::DocumentWindow {
public:
    LiveKeyboardWindow(std::function<void()> closed);
    void closeButtonPressed() override;

private:
    std::function<void()> closed;
};

} // namespace velmora::desktop
