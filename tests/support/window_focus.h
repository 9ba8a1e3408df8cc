#pragma once

// A test's window holds the window system's keyboard focus before the test opens a menu
// or types in it, as a user's window does. A pop-up menu closes itself while no window of
// its program has that focus, and a loaded machine hands it out late: a window that was
// just shown, or that another program's window took the focus from, gets it only a while
// later. The framework gives a component the focus only while its window holds the
// window system's.

#include <chrono>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/waits.h"

namespace velmora::tests {

// Runs the message loop until `component`'s window has the window system's keyboard
// focus, the program knows it is the one in front and the focus is in `component` or
// inside it, asking for the focus as a click in the window would; true when it does.
inline bool holdWindowFocus(juce::Component& component, std::chrono::milliseconds limit = eventDeadline)
{
    const auto held = [&component] {
        auto* peer = component.getPeer();
        return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess()
            && component.hasKeyboardFocus(true);
    };
    return pumpUntil(
        [&] {
            if (held())
                return true;
            // The window asks the window system again each time: a request made before
            // the window was on screen, or before another window took the focus, is lost.
            if (auto* peer = component.getPeer())
                peer->grabFocus();
            if (!component.hasKeyboardFocus(true))
                component.grabKeyboardFocus();
            return held();
        },
        limit);
}

} // namespace velmora::tests
