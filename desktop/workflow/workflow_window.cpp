/*
 * Passes the window's close button, keys and incoming focus on to their handlers, and works out an
 * opening size from a display's work area.
 */
#include "desktop/workflow/workflow_window.h"

#include <algorithm>
#include <utility>

#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/shell/rules/window_keys.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

// OR-ing in 0xff000000 sets the alpha byte, which makes the palette colour opaque.
WorkflowWindow::WorkflowWindow(const juce::String& title, std::function<void()> onClose_)
    : juce::DocumentWindow(title, juce::Colour(0xff000000u | themePaletteColour(1)), juce::DocumentWindow::closeButton),
      onClose(std::move(onClose_))
{
    setUsingNativeTitleBar(true);
    setResizable(true, true);
    setResizeLimits(workflowWindowMinWidth, workflowWindowMinHeight, workflowWindowMaxWidth, workflowWindowMaxHeight);
}

void WorkflowWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

bool WorkflowWindow::keyPressed(const juce::KeyPress& key)
{
    return panelWindowKeyPressed(*this, key);
}

void WorkflowWindow::focusGained(FocusChangeType cause)
{
    passFocusToFirstField(*this, cause);
}

juce::Rectangle<int> workflowWindowSize(std::optional<juce::Rectangle<int>> workArea)
{
    // Without a work area, the width 1024 - 40 = 984 is capped at 800, and the height 640 - 60 =
    // 580 lies within its limits.
    const auto area = workArea.value_or(juce::Rectangle<int>(0, 0, 1024, 640));
    return {std::clamp(area.getWidth() - 40, workflowWindowMinWidth, 800),
            std::clamp(area.getHeight() - 60, workflowWindowMinHeight, 680)};
}

} // namespace velmora::desktop
