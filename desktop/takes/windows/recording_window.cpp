#include "desktop/takes/windows/recording_window.h"

#include <utility>

#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/shell/rules/window_keys.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

RecordingWindow::RecordingWindow(const juce::String& title, std::function<void()> action)
    : juce::DocumentWindow(title, juce::Colour(0xff000000u | themePaletteColour(1)), juce::DocumentWindow::closeButton,
                           true),
      closeAction(std::move(action))
{
    setUsingNativeTitleBar(true);
    setResizable(true, false);
}

RecordingWindow::~RecordingWindow()
{
    closeAction = nullptr;
    clearContentComponent();
}

void RecordingWindow::closeButtonPressed()
{
    if (closeAction)
        closeAction();
}

bool RecordingWindow::keyPressed(const juce::KeyPress& key)
{
    return panelWindowKeyPressed(*this, key);
}

void RecordingWindow::focusGained(FocusChangeType cause)
{
    passFocusToFirstField(*this, cause);
}

} // namespace velmora::desktop
