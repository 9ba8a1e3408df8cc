#pragma once

// The document window of a workflow editor (and of the undo history): palette 1
// background, close button only, resizable within 600 × 440 to 1440 × 1000. It owns
// its editor and never deletes itself; closing asks its owner through onClose.

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

inline constexpr int workflowWindowMinWidth = 600;
inline constexpr int workflowWindowMinHeight = 440;
inline constexpr int workflowWindowMaxWidth = 1440;
inline constexpr int workflowWindowMaxHeight = 1000;

class WorkflowWindow : public juce::DocumentWindow {
public:
    WorkflowWindow(const juce::String& title, std::function<void()> onClose);

    void closeButtonPressed() override;
    // Escape is the editor's Close wherever the focus is (panelWindowKeyPressed).
    bool keyPressed(const juce::KeyPress& key) override;
    // The focus the window receives goes on to the editor's first text field.
    void focusGained(FocusChangeType cause) override;

    std::function<void()> onClose;
};

// The opening size on a display's work area (none: 1024 × 640): the area less 40 × 60,
// limited to 600-800 wide and 440-680 high.
juce::Rectangle<int> workflowWindowSize(std::optional<juce::Rectangle<int>> workArea);

} // namespace velmora::desktop
