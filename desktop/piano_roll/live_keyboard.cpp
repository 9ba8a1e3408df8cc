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

void LiveKeyboardWindow::leaveDesktop()
{
    auto* peer = getPeer();
    const auto drawn = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    // Hidden again before the window manager placed it: it still goes back to that place,
    // by the frame it had then.
    const auto pending = std::exchange(returningTo, std::nullopt);
    if (!pending)
        frame = drawn ? *drawn : juce::BorderSize<int>();
    removeFromDesktop();
    if (pending)
        setTopLeftPosition(*pending);
}

void LiveKeyboardWindow::returnToDesktop()
{
    // The window's bounds are its content's; a window manager places a new window by its
    // frame, whose corner goes where the window asks to be. The framework allows for the
    // frame when it moves a window it has seen framed, but a new native window has no
    // frame yet and asks for the content's corner, so each showing moved the content by
    // the frame. Asking for the corner the frame had keeps the content where it was
    // (without a window manager there is no frame and nothing moves).
    const auto place = getPosition();
    returningTo = place;
    setTopLeftPosition(place.x - frame.getLeft(), place.y - frame.getTop());
    addToDesktop();
}

void LiveKeyboardWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    // Called before the native window is mapped, at the place the program gave it.
    auto* peer = getPeer();
    if (peer != nullptr && isVisible() && !peer->getFrameSizeIfPresent())
        askedBeforeFraming = getPosition();
}

void LiveKeyboardWindow::broughtToFront()
{
    juce::DocumentWindow::broughtToFront();
    settleReturn();
}

void LiveKeyboardWindow::moved()
{
    juce::DocumentWindow::moved();
    // Until the window manager has framed a new window, the framework may read the
    // window's place before the window manager applied the program's move, and takes
    // the default place it reads for the window's own; its first paint then sends that
    // place to the window manager, which moves the window there (the top left corner).
    // Asking again for the place given keeps the window where the program put it.
    if (askedBeforeFraming) {
        auto* peer = getPeer();
        if (peer == nullptr || !isVisible() || peer->getFrameSizeIfPresent())
            askedBeforeFraming.reset();
        else if (getPosition() != *askedBeforeFraming) {
            setTopLeftPosition(*askedBeforeFraming);
            return;
        }
    }
    settleReturn();
}

void LiveKeyboardWindow::settleReturn()
{
    // A window manager may also read the window's place too late (the framework rewrites
    // the size hints as the new window configures, dropping the place it asked for) and
    // put the window where it likes. Once it has told its frame, the framework moves a
    // window by its frame, so the content lands where it is asked to.
    auto* peer = getPeer();
    if (!returningTo || peer == nullptr || !isVisible() || !peer->getFrameSizeIfPresent())
        return;
    const auto place = *std::exchange(returningTo, std::nullopt);
    if (getPosition() != place)
        setTopLeftPosition(place);
}

} // namespace velmora::desktop
