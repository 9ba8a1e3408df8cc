#include "desktop/piano_roll/live_keyboard.h"

#include <utility>

namespace velmora::desktop {

LiveKeyboardWindow::LiveKeyboardWindow(std::function<void()> closed_)
    : juce::DocumentWindow("Live keyboard", juce::Colour(0xff242426), juce::DocumentWindow::closeButton, true),
      closed(std::move(closed_))
{
    // The window system focuses the window once it is on screen, after the workspace gave
    // the keys the focus: a window that does not take the focus itself hands it to the
    // first control in focus order, the keys, so that computer keys play at once.
    setWantsKeyboardFocus(false);
}

void LiveKeyboardWindow::closeButtonPressed()
{
    if (closed)
        closed();
}

} // namespace velmora::desktop
