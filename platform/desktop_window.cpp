// The framework's X11 declarations (its display connection and the library's entry
// points it loads at run time) come with its GUI header only when asked for, and only
// in a file that does not take the precompiled framework header first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/desktop_window.h"

#include <algorithm>
#include <cstdint>

namespace velmora {

namespace {

::Display* frameworkDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

::Window windowOf(void* nativeHandle)
{
    return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(nativeHandle));
}

// The peer of this program whose window this is; null when none.
juce::ComponentPeer* peerOfWindow(::Window window)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer(i); windowOf(peer->getNativeHandle()) == window)
            return peer;
    return nullptr;
}

} // namespace

void publishUtf8WindowTitle(void* nativeHandle, const std::string& utf8Title)
{
    const auto window = windowOf(nativeHandle);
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

// The framework writes every window's size hints through its table of the X library's
// entry points, on the message thread: the keeper's entry takes that place in the table
// and completes each write before handing it on. The limits are the ones the framework
// writes after a configure event: the peer's constrainer, in physical pixels, less the
// frame the window manager reports. The place the window manager takes from the window
// itself, not from the hints: only the flag is needed.
struct WindowHintsKeeper::Impl {
    using SetHints = juce::X11Symbols::XSetWMNormalHints;
    static inline SetHints frameworks = nullptr;
    juce::X11Symbols* table = nullptr;

    static void addLimits(::XSizeHints& hints, juce::ComponentPeer& peer)
    {
        auto* constrainer = peer.getConstrainer();
        constexpr int framed = juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable;
        if (constrainer == nullptr || (peer.getStyleFlags() & framed) != framed || peer.isKioskMode())
            return;
        const auto reported = peer.getFrameSizeIfPresent();
        const auto frame = reported ? *reported : juce::BorderSize<int>();
        const double factor = peer.getPlatformScaleFactor();
        const auto physical = [factor](int size, int border) {
            return std::max(1, static_cast<int>(factor * size) - border);
        };
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = physical(constrainer->getMinimumWidth(), frame.getLeftAndRight());
        hints.min_height = physical(constrainer->getMinimumHeight(), frame.getTopAndBottom());
        hints.max_width = physical(constrainer->getMaximumWidth(), frame.getLeftAndRight());
        hints.max_height = physical(constrainer->getMaximumHeight(), frame.getTopAndBottom());
    }

    static void setHintsKept(::Display* display, ::Window window, ::XSizeHints* hints)
    {
        if (hints != nullptr) {
            hints->flags |= USPosition;
            if (auto* peer = peerOfWindow(window))
                addLimits(*hints, *peer);
        }
        frameworks(display, window, hints);
    }

    Impl()
    {
        if (frameworkDisplay() == nullptr)
            return;
        table = juce::X11Symbols::getInstance();
        if (table->xSetWMNormalHints == &setHintsKept)
            table = nullptr; // another keeper holds the table already
        else {
            frameworks = table->xSetWMNormalHints;
            table->xSetWMNormalHints = &setHintsKept;
        }
    }

    ~Impl()
    {
        if (table != nullptr && juce::X11Symbols::getInstanceWithoutCreating() == table)
            table->xSetWMNormalHints = frameworks;
    }
};

WindowHintsKeeper::WindowHintsKeeper() : impl(std::make_unique<Impl>()) {}

WindowHintsKeeper::~WindowHintsKeeper() = default;

// A peer's pending repaints, asked for with none pending, paint nothing and only mark
// its image as used now.
struct WindowImageKeeper::Impl : juce::Timer {
    Impl() { startTimer(1000); }
    ~Impl() override { stopTimer(); }
    void timerCallback() override
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i) {
            auto* peer = juce::ComponentPeer::getPeer(i);
            if ((peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0
                && peer->getComponent().isVisible())
                peer->performAnyPendingRepaintsNow();
        }
    }
};

WindowImageKeeper::WindowImageKeeper() : impl(std::make_unique<Impl>()) {}

WindowImageKeeper::~WindowImageKeeper() = default;

} // namespace velmora
