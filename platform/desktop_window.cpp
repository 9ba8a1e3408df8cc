// The framework's X11 declarations (its display connection and the library's entry
// points it loads at run time) come with its GUI header only when asked for, and only
// in a file that does not take the precompiled framework header first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/desktop_window.h"

#include <cstdint>

namespace velmora {

namespace {

::Display* frameworkDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

} // namespace

void publishUtf8WindowTitle(void* nativeHandle, const std::string& utf8Title)
{
    const auto window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(nativeHandle));
    ::Display* display = frameworkDisplay();
    if (window == 0 || display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const ::Atom utf8 = x->xInternAtom(display, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8Title.data());
    const auto length = static_cast<int>(utf8Title.size());
    for (const char* name : {"WM_NAME", "WM_ICON_NAME", "_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        x->xChangeProperty(display, window, x->xInternAtom(display, name, False), utf8, 8, PropModeReplace, bytes,
                           length);
    x->xFlush(display);
}

bool keyboardFocusIsWithAnotherProgram()
{
    ::Display* display = frameworkDisplay();
    if (display == nullptr)
        return false;
    ::Window focused = 0;
    int revertTo = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x = juce::X11Symbols::getInstance();
        x->xGetInputFocus(display, &focused, &revertTo);
        constexpr ::Window noWindow = 0, pointerRoot = 1; // X.h's None and PointerRoot
        if (focused == noWindow || focused == pointerRoot || focused == x->xDefaultRootWindow(display))
            return false;
    }
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (juce::ComponentPeer::getPeer(i)->isFocused())
            return false;
    return true;
}

} // namespace velmora
