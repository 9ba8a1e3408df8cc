#pragma once

// The program's windows as the X11 desktop sees them. The framework writes only the
// legacy WM_NAME of a window, converted through the C library's character type, which
// in the program's "C" locale drops every character outside ASCII (the em dash of
// "Velmora — Untitled project" became a second space); window managers and task bars
// prefer the UTF-8 _NET_WM_NAME, which the framework never writes. And the framework
// cannot tell whether the keyboard focus went to another program or fell back to the
// screen when a window of ours closed.

#include <string>

namespace velmora {

// Writes `utf8Title` unchanged as the UTF-8 name and icon name (WM_NAME, WM_ICON_NAME,
// _NET_WM_NAME, _NET_WM_ICON_NAME) of the X11 window behind a window peer's native
// handle, on the framework's own display connection, so that it lands after the
// framework's converted WM_NAME. Message thread; does nothing without a display or
// a window.
void publishUtf8WindowTitle(void* nativeHandle, const std::string& utf8Title);

// Whether a window of another program holds the keyboard focus: false when a window of
// this program holds it, when no window does (the focus fell back to the screen), and
// without a display. Message thread.
bool keyboardFocusIsWithAnotherProgram();

} // namespace velmora
