#pragma once

// The program's boxes as a window manager sees them. The framework opens a message box
// or a dialog as a window of its own with nothing that ties it to the window it was
// opened over, so a window manager stacks it as any new window: openbox put a box that
// came up while another window held the focus below that window, where no click or
// Alt+Tab reached it and a click on the main window hid it again.

#include <memory>

namespace juce {
class Component;
}

namespace velmora {

// While it lives, every modal window of this program that the framework shows (a message
// box, a dialog, a file chooser) is marked transient for the owner's window
// (WM_TRANSIENT_FOR) as it is mapped: a window manager then keeps the box above the
// owner, also when the owner is raised, and gives it the focus with it. Pop-up menus
// and other windows the window manager does not manage are left as they are. Message
// thread; does nothing without a display.
class TransientBoxes {
public:
    explicit TransientBoxes(juce::Component& owner);
    ~TransientBoxes();
    TransientBoxes(const TransientBoxes&) = delete;
    TransientBoxes& operator=(const TransientBoxes&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
