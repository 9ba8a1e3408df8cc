#include "desktop/piano_roll/live_keyboard.h"

#include <utility>

namespace velmora::desktop {

LiveKeyboardWindow::LiveKeyboardWindow(std::function<void()> closed_)
    : juce::DocumentWindow("Live keyboard", juce::Colour(0xff242426), juce::DocumentWindow::closeButton, true),
      closed(std::move(closed_))
{}

void LiveKeyboardWindow::closeButtonPressed()
{
    if (closed)
        closed();
}

} // namespace velmora::desktop
