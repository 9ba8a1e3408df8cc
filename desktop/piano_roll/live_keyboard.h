#pragma once

// The "Live keyboard" window, floating beside the workspace: it shows the workspace's
// keyboard panel (the on-screen keyboard and the MIDI input controls) without owning
// it. Its close button only hides it.

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class LiveKeyboardWindow final : public juce::DocumentWindow, private juce::Timer {
public:
    // Off the desktop until its owner, having given it its size and place, adds it.
    LiveKeyboardWindow(std::function<void()> closed);
    void closeButtonPressed() override;

    // A hidden window keeps its native window, and with it the framework's repaint timer
    // at the display's refresh rate: the closed window leaves the desktop, its place kept.
    void leaveDesktop();
    // Back on the desktop (still hidden), to be shown where it was: its content at the
    // same place of the screen, wherever the window manager draws its frame.
    void returnToDesktop();

    // The window it floats over: the window manager keeps the keyboard above it, so that
    // it stays in reach (its title bar clickable) when that window comes to the front.
    void setOwner(juce::Component* owner);

    void visibilityChanged() override;
    void broughtToFront() override;
    void moved() override;

private:
    // Puts the window just shown where it asked to be, should the framework or the window
    // manager have put it elsewhere, until a moment after the window manager framed it.
    void keepAskedPlace();
    // That moment is over.
    void timerCallback() override;

    std::function<void()> closed;
    juce::Component::SafePointer<juce::Component> owner;
    // The frame the window manager drew around the window when it left the desktop.
    juce::BorderSize<int> frame;
    // The corner the window asked for as it was shown, until it settled there.
    std::optional<juce::Point<int>> askedCorner;
};

} // namespace velmora::desktop
