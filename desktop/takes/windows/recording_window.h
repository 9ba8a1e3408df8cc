#pragma once

// The document window of a recording panel ("Recording Setup", "Take Lanes & Comp"):
// palette 1 background, close button only, native title bar, resizable border. It
// owns its panel; closing asks the workspace through the close action, which hides it.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class RecordingWindow final : public juce::DocumentWindow {
public:
    RecordingWindow(const juce::String& title, std::function<void()> closeAction);
    ~RecordingWindow() override;

    void closeButtonPressed() override;
    // Escape cancels and Return applies wherever the focus is (panelWindowKeyPressed).
    bool keyPressed(const juce::KeyPress& key) override;
    // The focus the window receives goes on to the panel's first text field.
    void focusGained(FocusChangeType cause) override;

private:
    std::function<void()> closeAction;
};

} // namespace velmora::desktop
