#pragma once

// How the program's windows go on screen under a window manager. The framework makes a
// window on the desktop before the program has given it its size, makes it again for a
// native title bar and for resizing, and puts it on screen as it makes it again, even
// while the program keeps it hidden: at each start the main window showed at 128 x 128
// in the top left corner for half a second. Every size a window takes while it is being
// built (a box grows with each button, a window with its content) goes to the window
// manager as a request of its own; a window manager that came to them late let the
// framework read back a size the window had only passed through, and the window's first
// paint asked for that size again: "Save this project?" stayed without its buttons, a
// recording window stayed at its smallest. A late window manager also moved a box's frame
// from the top left corner to its place without telling the box, which then took itself
// for being in the corner and went there at its next resize.

#include <memory>

namespace velmora {

// While it lives, a window of this program goes on screen only when the program shows
// it, and at the size and place it has then: the framework's putting on screen of a
// window its program keeps hidden is dropped, and the sizes and places a window takes
// while it is not on screen are kept back until it is shown, when the last of them goes
// to the window manager as one request, just before the window itself. Pop-up windows,
// which no window manager handles, are left as they are. A window knows where the window
// manager put it: each move of the frame that holds it counts as a move of the window. A
// window shown as a window manager starts, whose map and place that window manager lost,
// is asked for again at its place and mapped again until one takes it.
// Message thread; does nothing without a display.
class WindowShowingKeeper {
public:
    WindowShowingKeeper();
    ~WindowShowingKeeper();
    WindowShowingKeeper(const WindowShowingKeeper&) = delete;
    WindowShowingKeeper& operator=(const WindowShowingKeeper&) = delete;

    // For tests: each step of the asking again lasts `factor` times its length (1 in the
    // program), so that a test can hold a window manager for what would be many steps
    // without waiting as long.
    static void scaleStepsForTests(double factor);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
