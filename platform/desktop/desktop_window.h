#pragma once

// The program's windows as the X11 desktop sees them. The framework writes only the
// legacy WM_NAME of a window, converted through the C library's character type, which
// in the program's "C" locale drops every character outside ASCII (the em dash of
// "Velmora — Untitled project" became a second space); window managers and task bars
// prefer the UTF-8 _NET_WM_NAME, which the framework never writes. The framework
// cannot tell whether the keyboard focus went to another program or fell back to the
// screen when a window of ours closed. And it loses a window's size limits: every
// move or resize the program makes rewrites the window's WM_NORMAL_HINTS with only the
// position and size, after the limits had been written, so a window manager let the
// user shrink the window below its minimum.

#include <memory>
#include <string>

namespace juce {
class Component;
}

namespace velmora {

// Writes `utf8Title` unchanged as the UTF-8 name and icon name (WM_NAME, WM_ICON_NAME,
// _NET_WM_NAME, _NET_WM_ICON_NAME) of the X11 window behind a window peer's native
// handle, on the framework's own display connection, so that it lands after the
// framework's converted WM_NAME. Message thread; does nothing without a display or
// a window.
void publishUtf8WindowTitle(void* nativeHandle, const std::string& utf8Title);

// Names the window behind `ownerHandle` as the owner of the one behind `nativeHandle`
// (WM_TRANSIENT_FOR, on the framework's connection): a window manager keeps an owned
// window above its owner, so a floating window of the main window stays in reach when
// the main window comes to the front. Message thread; does nothing without a display or
// either window.
void keepWindowAboveOwner(void* nativeHandle, void* ownerHandle);

// Whether a window of another program holds the keyboard focus: false when a window of
// this program holds it, when no window does (the focus fell back to the screen), and
// without a display. Message thread.
bool keyboardFocusIsWithAnotherProgram();

// While it lives, every resizable window of this program with a native title bar (the
// ones it has and the ones it opens later) keeps the size limits of its constrainer in
// its size hints, as the framework writes them when the window manager moves the window:
// it watches the hints on a display connection of its own and writes the limits back
// whenever a rewrite left them out. Message thread; does nothing without a display.
class WindowSizeLimitKeeper {
public:
    WindowSizeLimitKeeper();
    ~WindowSizeLimitKeeper();
    WindowSizeLimitKeeper(const WindowSizeLimitKeeper&) = delete;
    WindowSizeLimitKeeper& operator=(const WindowSizeLimitKeeper&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// While it lives, every window of this program keeps asking the window manager for the
// place the program gave it. The framework writes that place into a window's
// WM_NORMAL_HINTS when it moves the window, but every configure event of a resizable
// window rewrites the hints with the size limits alone; a window shown again (a new
// native window) whose first configure event came before the window manager read its
// hints was put where the window manager likes (the top left corner, under openbox)
// rather than where it was. The keeper adds the flag that says the place is the user's
// to each rewrite, as the framework makes it. Message thread; does nothing without a
// display.
class WindowPlaceKeeper {
public:
    WindowPlaceKeeper();
    ~WindowPlaceKeeper();
    WindowPlaceKeeper(const WindowPlaceKeeper&) = delete;
    WindowPlaceKeeper& operator=(const WindowPlaceKeeper&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// While it lives, every window of this program with a native title bar keeps the image
// it draws into between paints. The framework lets that image go once a window has not
// painted for three seconds, and the paint that makes it again also sets the window's
// bounds anew; a window manager answers with a configure event, which the framework
// takes for a drag of the title bar and closes the open pop-up menu at. So a menu or a
// combo box opened in a window at rest closed as it opened. The keeper tells each
// window every second that its image is in use: nothing is painted. Message thread.
class WindowImageKeeper {
public:
    WindowImageKeeper();
    ~WindowImageKeeper();
    WindowImageKeeper(const WindowImageKeeper&) = delete;
    WindowImageKeeper& operator=(const WindowImageKeeper&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// While it lives, events for the program's windows that the X library has already read
// are handled at once. The framework handles X events when the server's connection has
// data to read; but a reply the framework waits for outside that moment reads every event
// that came before it into the library's queue, where nothing looks again until the
// server sends something more. A box closing destroys its window and waits for the
// server (an XSync), and the exposure of the main window beneath, read with that reply,
// waited there: with no window manager to send more, the box's picture stayed on the main
// window until the pointer moved. The keeper looks at the queue right after each such
// call, not on a timer, so a window at rest costs nothing more. Message thread; does
// nothing without a display.
class WindowEventKeeper {
public:
    WindowEventKeeper();
    ~WindowEventKeeper();
    WindowEventKeeper(const WindowEventKeeper&) = delete;
    WindowEventKeeper& operator=(const WindowEventKeeper&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Makes every window the program opens from now on say that it takes the window
// manager's close request (WM_DELETE_WINDOW in its WM_PROTOCOLS), and windows already
// open say so too. The framework names those protocols only when their names are known
// to the X server as it starts, which a window manager has done; without one, its
// windows named none, and a window manager started later ended the program at a click
// on a close button instead of asking it to close. Message thread; does nothing
// without a display.
class WindowCloseProtocol {
public:
    WindowCloseProtocol();
};

// While it lives, every modal window of this program that the framework shows (a message
// box, a dialog, a file chooser) is marked transient for the owner's window
// (WM_TRANSIENT_FOR) as it is mapped. The framework ties a box to nothing, so a window
// manager stacked it as any new window: openbox put a box that came up while another
// window held the focus below that window, where no click or Alt+Tab reached it. Marked,
// the box stays above its owner, also when the owner is raised. Pop-up menus and other
// windows the window manager does not manage are left as they are. Message thread;
// does nothing without a display.
class TransientBoxes {
public:
    explicit TransientBoxes(juce::Component& owner);
    ~TransientBoxes();
    TransientBoxes(const TransientBoxes&) = delete;
    TransientBoxes& operator=(const TransientBoxes&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace velmora
