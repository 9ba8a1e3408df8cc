// The framework's X11 declarations come with its GUI header only when asked for; this
// support file takes no precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/x_window_watch.h"

#include <dlfcn.h>

#include <cstdint>

namespace velmora::tests {

namespace {

::Display* own(void* display)
{
    return static_cast<::Display*>(display);
}

// On X11 a peer's native handle is the window's id carried in a pointer, so it goes back to a
// number through an integer as wide as a pointer.
unsigned long windowOf(void* nativeHandle)
{
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(nativeHandle));
}

} // namespace

XWindowWatch::XWindowWatch()
{
    auto* system = juce::XWindowSystem::getInstance();
    // Leaving early here keeps `display` null, so ready() is false and read() returns at once.
    if (system == nullptr || system->getDisplay() == nullptr)
        return;
    library = dlopen("libX11.so.6", RTLD_LAZY);
    if (library == nullptr)
        return;
    closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(library, "XCloseDisplay"));
    // A connection is opened only once the call that closes it has been found, as the destructor
    // calls `closeDisplay` unchecked.
    auto* x = juce::X11Symbols::getInstance();
    ::Display* opened = closeDisplay != nullptr ? x->xOpenDisplay(nullptr) : nullptr;
    if (opened == nullptr)
        return;
    display = opened;
    root = x->xDefaultRootWindow(opened);
    // The root's children: their making, sizes, mappings and reparenting into frames.
    x->xSelectInput(opened, root, SubstructureNotifyMask);
    // The round trip makes sure the server has taken the selection before the constructor returns,
    // so windows made right after it are reported.
    x->xSync(opened, False);
}

XWindowWatch::~XWindowWatch()
{
    // The connection closes before the library is let go, because `closeDisplay` points into that
    // library.
    if (display != nullptr)
        closeDisplay(display);
    if (library != nullptr)
        dlclose(library);
}

void XWindowWatch::read()
{
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    // After this round trip the events the server had already produced are in the queue, so the
    // loop takes them all and stops without waiting for more.
    x->xSync(own(display), False);
    while (x->xPending(own(display)) > 0) {
        ::XEvent event;
        x->xNextEvent(own(display), &event);
        switch (event.type) {
        case CreateNotify:
            if (event.xcreatewindow.parent == root)
                windows[event.xcreatewindow.window].geometry.emplace_back(event.xcreatewindow.x, event.xcreatewindow.y,
                                                                          event.xcreatewindow.width,
                                                                          event.xcreatewindow.height);
            break;
        case ConfigureNotify:
            // The server reports only children of the root here. A window moved into a frame is no
            // longer one, which is what ends its list of sizes.
            if (event.xconfigure.event == root)
                windows[event.xconfigure.window].geometry.emplace_back(event.xconfigure.x, event.xconfigure.y,
                                                                       event.xconfigure.width, event.xconfigure.height);
            break;
        case ReparentNotify:
            // The link is kept both ways: when window 7 goes into frame 9, entry 7 gets frame 9
            // and entry 9 gets client 7. A move back to the root is passed over.
            if (event.xreparent.event == root && event.xreparent.parent != root) {
                windows[event.xreparent.window].frame = event.xreparent.parent;
                windows[event.xreparent.parent].client = event.xreparent.window;
            }
            break;
        case MapNotify:
            if (event.xmap.event == root) {
                // Only a window known to hold another counts as a frame, so an unframed window
                // that is mapped adds nothing. The last size recorded is the one the frame has as
                // it comes up.
                const auto found = windows.find(event.xmap.window);
                if (found != windows.end() && found->second.client != 0 && !found->second.geometry.empty())
                    shown.push_back({found->second.client, found->second.geometry.back()});
            }
            break;
        default:
            break;
        }
    }
}

std::vector<juce::Rectangle<int>> XWindowWatch::geometryBeforeFraming(void* nativeHandle) const
{
    // Answers from what read() has gathered so far; a window it has not met gives an empty list.
    const auto found = windows.find(windowOf(nativeHandle));
    return found != windows.end() ? found->second.geometry : std::vector<juce::Rectangle<int>>{};
}

bool XWindowWatch::framedOnScreen(void* nativeHandle) const
{
    for (const Shown& s : shown)
        if (s.window == windowOf(nativeHandle))
            return true;
    return false;
}

} // namespace velmora::tests
