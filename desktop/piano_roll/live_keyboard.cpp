#include "desktop/piano_roll/live_keyboard.h"

#include "platform/desktop/desktop_window.h"

#include <utility>

namespace velmora::desktop {

// Made off the desktop: its native window is made once, by `addToDesktop`, at the size and
// place the owner gives it first. A native window made at once was made again for the
// title bar and for resizing, then resized and moved while the window manager still held
// those requests; at a configure event after the showing the framework read back the size
// the window had been made at, the next move (to the place it asked for) asked for that
// size, and the window came up at its minimum size with its keys cut off.
LiveKeyboardWindow::LiveKeyboardWindow(std::function<void()> closed_)
    : juce::DocumentWindow("Live keyboard", juce::Colour(0xff242426), juce::DocumentWindow::closeButton, false),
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
    // Hidden again before it settled where it asked to be: it still goes back to that
    // place, by the frame it had then.
    const auto pending = std::exchange(askedCorner, std::nullopt);
    stopTimer();
    if (!pending)
        frame = drawn ? *drawn : juce::BorderSize<int>();
    removeFromDesktop();
    if (pending)
        setTopLeftPosition(pending->translated(frame.getLeft(), frame.getTop()));
}

void LiveKeyboardWindow::returnToDesktop()
{
    // The window's bounds are its content's; a window manager places a new window by its
    // frame, whose corner goes where the window asks to be. The framework allows for the
    // frame when it moves a window it has seen framed, but a new native window has no
    // frame yet and asks for the content's corner, so each showing moved the content by
    // the frame. Asking for the corner the frame had keeps the content where it was
    // (without a window manager there is no frame and nothing moves).
    setTopLeftPosition(getPosition().translated(-frame.getLeft(), -frame.getTop()));
    addToDesktop();
}

void LiveKeyboardWindow::setOwner(juce::Component* owner_)
{
    owner = owner_;
}

void LiveKeyboardWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    // Called before the native window is mapped, at the place the program gave it. Each
    // showing has a native window of its own, told its owner before it is mapped.
    auto* peer = getPeer();
    if (peer != nullptr && isVisible() && owner != nullptr && owner->getPeer() != nullptr)
        keepWindowAboveOwner(peer->getNativeHandle(), owner->getPeer()->getNativeHandle());
    if (peer != nullptr && isVisible() && !peer->getFrameSizeIfPresent()) {
        stopTimer();
        askedCorner = getPosition();
    }
}

void LiveKeyboardWindow::broughtToFront()
{
    juce::DocumentWindow::broughtToFront();
    keepAskedPlace();
}

void LiveKeyboardWindow::moved()
{
    juce::DocumentWindow::moved();
    keepAskedPlace();
}

// A window manager places a new window by its frame, at the corner the window asked for.
// It may still put the window elsewhere: the framework may read the window's place
// before the window manager applied the program's move, take that default place for the
// window's own and send it back at its first paint, and the window manager moves the
// window there (the top left corner). So until a moment after the window manager framed
// the window, each place the framework reads that is not the one asked for is asked
// back. The framework reads the place afresh at each configure event, also at those
// that were waiting while the program asked again: the moment, not a count of tries,
// ends the asking, also with a window manager that keeps refusing.
void LiveKeyboardWindow::keepAskedPlace()
{
    constexpr int settlingMilliseconds = 300;
    auto* peer = getPeer();
    if (!askedCorner || peer == nullptr || !isVisible())
        return;
    const auto drawn = peer->getFrameSizeIfPresent();
    if (drawn && !isTimerRunning())
        startTimer(settlingMilliseconds);
    // Before it knows the frame, the framework asks for the content's corner itself.
    const auto place = drawn ? askedCorner->translated((*drawn).getLeft(), (*drawn).getTop()) : *askedCorner;
    if (getPosition() != place)
        setTopLeftPosition(place);
}

void LiveKeyboardWindow::timerCallback()
{
    stopTimer();
    askedCorner.reset();
}

} // namespace velmora::desktop
