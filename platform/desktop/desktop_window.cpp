// The framework's X11 declarations (its display connection and the library's entry
// points it loads at run time) come with its GUI header only when asked for, and only
// in a file that does not take the precompiled framework header first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The framework's way to run its handler of an event source, which it offers to hosts
// that watch the sources themselves.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/desktop/desktop_window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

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

// WM_NORMAL_HINTS as it is stored: 18 numbers in the order of XSizeHints, flags first.
using RawSizeHints = std::array<long, 18>;
constexpr std::size_t hintFlags = 0, hintMinimum = 5, hintMaximum = 7;

std::optional<RawSizeHints> readRawSizeHints(::Display* display, ::Window window)
{
    auto* x = juce::X11Symbols::getInstance();
    const ::Atom atom = x->xInternAtom(display, "WM_NORMAL_HINTS", False);
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (x->xGetWindowProperty(display, window, atom, 0, 18, False, AnyPropertyType, &type, &format, &count, &after,
                              &data)
            != Success
        || data == nullptr)
        return std::nullopt;
    RawSizeHints hints{};
    if (format == 32)
        for (unsigned long i = 0; i < count && i < hints.size(); ++i)
            hints[i] = reinterpret_cast<const long*>(data)[i];
    x->xFree(data);
    if (format != 32)
        return std::nullopt;
    return hints;
}

bool carriesLimits(const RawSizeHints& hints)
{
    return (hints[hintFlags] & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize);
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

void keepWindowAboveOwner(void* nativeHandle, void* ownerHandle)
{
    const auto window = windowOf(nativeHandle);
    const auto owner = windowOf(ownerHandle);
    ::Display* display = frameworkDisplay();
    if (window == 0 || owner == 0 || window == owner || display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const unsigned long value = owner;
    x->xChangeProperty(display, window, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(&value), 1);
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

// The framework writes the limits itself only when the window manager moves the window
// (a configure event): its own moves and resizes drop them again at once. The keeper
// hears every change of the hints of this program's windows, on its own connection
// (the framework's dispatches its events where nothing else sees them), and puts the
// limits back as the framework would have written them: from the peer's constrainer,
// in physical pixels, less the frame the window manager reports.
struct WindowSizeLimitKeeper::Impl {
    ::Display* display = nullptr;
    ::Atom normalHints = 0;
    std::set<::Window> watched;

    Impl()
    {
        if (frameworkDisplay() == nullptr)
            return;
        auto* x = juce::X11Symbols::getInstance();
        display = x->xOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        normalHints = x->xInternAtom(display, "WM_NORMAL_HINTS", False);
        // New top-level windows are told here; a window of ours is then watched itself.
        x->xSelectInput(display, x->xDefaultRootWindow(display), SubstructureNotifyMask);
        juce::LinuxEventLoop::registerFdCallback(x->xConnectionNumber(display), [this](int) { drain(); });
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            watch(windowOf(juce::ComponentPeer::getPeer(i)->getNativeHandle()));
        x->xFlush(display);
    }

    ~Impl()
    {
        if (display == nullptr)
            return;
        auto* x = juce::X11Symbols::getInstance();
        juce::LinuxEventLoop::unregisterFdCallback(x->xConnectionNumber(display));
        x->xCloseDisplay(display);
    }

    void drain()
    {
        auto* x = juce::X11Symbols::getInstance();
        while (x->xPending(display) > 0) {
            ::XEvent event;
            x->xNextEvent(display, &event);
            if (event.type == CreateNotify && peerOfWindow(event.xcreatewindow.window) != nullptr)
                watch(event.xcreatewindow.window);
            else if (event.type == DestroyNotify)
                watched.erase(event.xdestroywindow.window); // its number may name a later window
            else if (event.type == PropertyNotify && event.xproperty.atom == normalHints
                     && event.xproperty.state == PropertyNewValue && watched.count(event.xproperty.window) != 0)
                restore(event.xproperty.window);
        }
        x->xFlush(display);
    }

    // Only a window whose peer lives: the framework destroys the window with its peer, on
    // this thread, so it still exists here.
    void watch(::Window window)
    {
        if (window == 0 || peerOfWindow(window) == nullptr || !watched.insert(window).second)
            return;
        juce::X11Symbols::getInstance()->xSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
        restore(window);
    }

    void restore(::Window window)
    {
        auto* peer = peerOfWindow(window);
        if (peer == nullptr)
            return;
        auto* constrainer = peer->getConstrainer();
        constexpr int framed = juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable;
        if (constrainer == nullptr || (peer->getStyleFlags() & framed) != framed || peer->isKioskMode())
            return;
        const auto reported = peer->getFrameSizeIfPresent();
        const auto frame = reported ? *reported : juce::BorderSize<int>();
        const double factor = peer->getPlatformScaleFactor();
        const auto physical = [factor](int size, int border) {
            return std::max(1, static_cast<int>(factor * size) - border);
        };
        const std::array<long, 4> limits{physical(constrainer->getMinimumWidth(), frame.getLeftAndRight()),
                                         physical(constrainer->getMinimumHeight(), frame.getTopAndBottom()),
                                         physical(constrainer->getMaximumWidth(), frame.getLeftAndRight()),
                                         physical(constrainer->getMaximumHeight(), frame.getTopAndBottom())};
        auto hints = readRawSizeHints(display, window).value_or(RawSizeHints{});
        if (carriesLimits(hints) && hints[hintMinimum] == limits[0] && hints[hintMinimum + 1] == limits[1]
            && hints[hintMaximum] == limits[2] && hints[hintMaximum + 1] == limits[3])
            return; // also the echo of the keeper's own write
        auto* x = juce::X11Symbols::getInstance();
        auto* written = x->xAllocSizeHints();
        if (written == nullptr)
            return;
        // Whatever else the hints say (the position and size the framework asked for) stays.
        written->flags = hints[0] | PMinSize | PMaxSize;
        written->x = static_cast<int>(hints[1]);
        written->y = static_cast<int>(hints[2]);
        written->width = static_cast<int>(hints[3]);
        written->height = static_cast<int>(hints[4]);
        written->min_width = static_cast<int>(limits[0]);
        written->min_height = static_cast<int>(limits[1]);
        written->max_width = static_cast<int>(limits[2]);
        written->max_height = static_cast<int>(limits[3]);
        written->width_inc = static_cast<int>(hints[9]);
        written->height_inc = static_cast<int>(hints[10]);
        written->min_aspect = {static_cast<int>(hints[11]), static_cast<int>(hints[12])};
        written->max_aspect = {static_cast<int>(hints[13]), static_cast<int>(hints[14])};
        written->base_width = static_cast<int>(hints[15]);
        written->base_height = static_cast<int>(hints[16]);
        written->win_gravity = static_cast<int>(hints[17]);
        x->xSetWMNormalHints(display, window, written);
        x->xFree(written);
        x->xFlush(display);
    }
};

WindowSizeLimitKeeper::WindowSizeLimitKeeper() : impl(std::make_unique<Impl>()) {}

WindowSizeLimitKeeper::~WindowSizeLimitKeeper() = default;

// The framework writes every window's size hints through its table of the X library's
// entry points, on the message thread: the keeper's entry takes that place in the table
// and hands each write on. The place itself the window manager takes from the window,
// not from the hints: only the flag is needed.
struct WindowPlaceKeeper::Impl {
    using SetHints = juce::X11Symbols::XSetWMNormalHints;
    static inline SetHints frameworks = nullptr;
    juce::X11Symbols* table = nullptr;

    static void setHintsKeepingThePlace(::Display* display, ::Window window, ::XSizeHints* hints)
    {
        if (hints != nullptr)
            hints->flags |= USPosition;
        frameworks(display, window, hints);
    }

    Impl()
    {
        if (frameworkDisplay() == nullptr)
            return;
        table = juce::X11Symbols::getInstance();
        if (table->xSetWMNormalHints == &setHintsKeepingThePlace)
            table = nullptr; // another keeper holds the table already
        else {
            frameworks = table->xSetWMNormalHints;
            table->xSetWMNormalHints = &setHintsKeepingThePlace;
        }
    }

    ~Impl()
    {
        if (table != nullptr && juce::X11Symbols::getInstanceWithoutCreating() == table)
            table->xSetWMNormalHints = frameworks;
    }
};

WindowPlaceKeeper::WindowPlaceKeeper() : impl(std::make_unique<Impl>()) {}

WindowPlaceKeeper::~WindowPlaceKeeper() = default;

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

// The framework's handler of its connection reads until the library's queue is empty, so
// running it whenever events wait in that queue handles them in their order. Events reach
// the queue unhandled only through a call that reads the connection outside that handler:
// a round trip (an XSync as a window is destroyed, a query of a window or the pointer), a
// flush, or a look for one event (the shared-memory paint's completion). The keeper takes
// those entries of the framework's table of the X library, as the other keepers here do,
// and after each one looks at the queue, which asks the server nothing: when events wait,
// one message runs the handler. Nothing runs on a timer, so a program at rest is woken by
// none of this.
struct WindowEventKeeper::Impl {
    using EventsQueued = juce::X11Symbols::XEventsQueued;
    static inline juce::X11Symbols* table = nullptr;
    // The library's own look at its queue, as the table held it: the keeper's looks are
    // no calls of the framework's.
    static inline EventsQueued eventsQueued = nullptr;
    static inline std::atomic<bool> lookPosted{false};

    // Runs the framework's handler when events wait in its queue. Message thread.
    static void handleWaitingEvents()
    {
        lookPosted.store(false, std::memory_order_release);
        ::Display* display = frameworkDisplay();
        auto* x = juce::X11Symbols::getInstanceWithoutCreating();
        if (display == nullptr || x == nullptr || eventsQueued == nullptr)
            return;
        int waiting = 0;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            waiting = eventsQueued(display, QueuedAlready);
        }
        if (waiting > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(x->xConnectionNumber(display));
    }

    // After a call that may have read events of the framework's connection: one message to
    // handle them, unless one is on its way. Inside the framework's handler this costs a
    // message that finds the queue empty.
    static void lookAtQueueAfter(::Display* display)
    {
        if (display == nullptr || display != frameworkDisplay() || eventsQueued == nullptr
            || lookPosted.load(std::memory_order_acquire))
            return;
        if (eventsQueued(display, QueuedAlready) > 0 && !lookPosted.exchange(true, std::memory_order_acq_rel))
            juce::MessageManager::callAsync(&handleWaitingEvents);
    }

    template <auto Entry, typename Function>
    struct Reader;

    template <auto Entry, typename Result, typename... Args>
    struct Reader<Entry, Result (*)(::Display*, Args...)> {
        static inline Result (*frameworks)(::Display*, Args...) = nullptr;

        static Result call(::Display* display, Args... args)
        {
            if constexpr (std::is_void_v<Result>) {
                frameworks(display, args...);
                lookAtQueueAfter(display);
            } else {
                Result result = frameworks(display, args...);
                lookAtQueueAfter(display);
                return result;
            }
        }

        static void take(juce::X11Symbols& symbols)
        {
            if (symbols.*Entry == &call)
                return; // still taken: a later wrapper of the entry outlived an earlier keeper
            frameworks = symbols.*Entry;
            symbols.*Entry = &call;
        }

        static void giveBack(juce::X11Symbols& symbols)
        {
            if (symbols.*Entry == &call)
                symbols.*Entry = frameworks;
        }
    };

    template <auto... Entries>
    struct Readers {
        static void take(juce::X11Symbols& symbols)
        {
            (Reader<Entries, std::remove_reference_t<decltype(symbols.*Entries)>>::take(symbols), ...);
        }
        static void giveBack(juce::X11Symbols& symbols)
        {
            (Reader<Entries, std::remove_reference_t<decltype(symbols.*Entries)>>::giveBack(symbols), ...);
        }
    };

    // The entries that wait for the server or read what it sent. The ones that read the
    // queue itself (XPending, XNextEvent, XPeekEvent, XEventsQueued) are the handler's own.
    using ReadingEntries =
        Readers<&juce::X11Symbols::xSync, &juce::X11Symbols::xFlush, &juce::X11Symbols::xCheckTypedWindowEvent,
                &juce::X11Symbols::xCheckWindowEvent, &juce::X11Symbols::xGetGeometry, &juce::X11Symbols::xGetImage,
                &juce::X11Symbols::xGetInputFocus, &juce::X11Symbols::xGetWindowAttributes,
                &juce::X11Symbols::xGetWindowProperty, &juce::X11Symbols::xGetWMHints,
                &juce::X11Symbols::xGetSelectionOwner, &juce::X11Symbols::xGetAtomName, &juce::X11Symbols::xInternAtom,
                &juce::X11Symbols::xListProperties, &juce::X11Symbols::xGrabPointer, &juce::X11Symbols::xQueryPointer,
                &juce::X11Symbols::xQueryTree, &juce::X11Symbols::xTranslateCoordinates,
                &juce::X11Symbols::xQueryBestCursor, &juce::X11Symbols::xQueryExtension,
                &juce::X11Symbols::xGetModifierMapping, &juce::X11Symbols::xGetPointerMapping>;
    // The screens' layout, read again after a change of the screen, outside the handler.
#if JUCE_USE_XRANDR
    using ScreenEntries = Readers<&juce::X11Symbols::xRRGetScreenResources, &juce::X11Symbols::xRRGetOutputInfo,
                                  &juce::X11Symbols::xRRGetCrtcInfo, &juce::X11Symbols::xRRGetOutputPrimary>;
#else
    using ScreenEntries = Readers<>;
#endif

    bool holdsTable = false;

    Impl()
    {
        // Made here if need be: the keeper may come before any window.
        if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr || table != nullptr)
            return; // no display, or another keeper holds the table already
        table = juce::X11Symbols::getInstance();
        eventsQueued = table->xEventsQueued;
        // A look posted to a message loop that ended before it ran never came.
        lookPosted.store(false, std::memory_order_release);
        ReadingEntries::take(*table);
        ScreenEntries::take(*table);
        holdsTable = true;
    }

    ~Impl()
    {
        if (!holdsTable)
            return;
        if (juce::X11Symbols::getInstanceWithoutCreating() == table) {
            ScreenEntries::giveBack(*table);
            ReadingEntries::giveBack(*table);
        }
        table = nullptr;
        eventsQueued = nullptr;
    }
};

WindowEventKeeper::WindowEventKeeper() : impl(std::make_unique<Impl>()) {}

WindowEventKeeper::~WindowEventKeeper() = default;

// The framework keeps the protocols' atoms from its start and writes them into each new
// window: the names are made known to the server here and the framework's copy is
// filled in, so its new windows carry them and it answers the requests that name them.
WindowCloseProtocol::WindowCloseProtocol()
{
    auto* system = juce::XWindowSystem::getInstance();
    ::Display* display = system->getDisplay();
    if (display == nullptr)
        return;
    using Atoms = juce::XWindowSystemUtilities::Atoms;
    auto& atoms = const_cast<Atoms&>(system->getAtoms());
    if (atoms.protocols != None && atoms.protocolList[Atoms::DELETE_WINDOW] != None)
        return;
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    atoms.protocols = x->xInternAtom(display, "WM_PROTOCOLS", False);
    atoms.protocolList[Atoms::TAKE_FOCUS] = x->xInternAtom(display, "WM_TAKE_FOCUS", False);
    atoms.protocolList[Atoms::DELETE_WINDOW] = x->xInternAtom(display, "WM_DELETE_WINDOW", False);
    atoms.protocolList[Atoms::PING] = x->xInternAtom(display, "_NET_WM_PING", False);
    // As the framework writes them into a new window: focus taking and the close request.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (const auto window = windowOf(juce::ComponentPeer::getPeer(i)->getNativeHandle()); window != 0)
            x->xChangeProperty(display, window, atoms.protocols, XA_ATOM, 32, PropModeReplace,
                               reinterpret_cast<const unsigned char*>(atoms.protocolList), 2);
    x->xFlush(display);
}

// The framework maps every window through its table of the X library's entry points, on
// the message thread, after a box has entered its modal state: the keeper's entry takes
// that place in the table, writes the property first and hands the map on, so the window
// manager reads the owner with the window's other properties when it manages it.
struct TransientBoxes::Impl {
    using MapWindow = juce::X11Symbols::XMapWindow;
    static inline MapWindow frameworks = nullptr;
    static inline juce::X11Symbols* table = nullptr;
    // The keepers alive, latest last: the latest owner takes the boxes.
    static inline std::vector<Impl*> keepers;

    juce::Component::SafePointer<juce::Component> owner;

    static void mapMarkingBoxes(::Display* display, ::Window window)
    {
        if (!keepers.empty())
            keepers.back()->markIfABox(window);
        frameworks(display, window);
    }

    void markIfABox(::Window window) const
    {
        auto* peer = peerOfWindow(window);
        if (peer == nullptr || owner == nullptr || owner->getPeer() == nullptr
            || &peer->getComponent() == owner.getComponent())
            return;
        if ((peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0
            || !peer->getComponent().isCurrentlyModal(false))
            return;
        keepWindowAboveOwner(peer->getNativeHandle(), owner->getPeer()->getNativeHandle());
    }

    explicit Impl(juce::Component& owner_) : owner(&owner_)
    {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        if (system == nullptr || system->getDisplay() == nullptr)
            return;
        if (keepers.empty()) {
            table = juce::X11Symbols::getInstance();
            frameworks = table->xMapWindow;
            table->xMapWindow = &mapMarkingBoxes;
        }
        keepers.push_back(this);
    }

    ~Impl()
    {
        const auto found = std::find(keepers.begin(), keepers.end(), this);
        if (found == keepers.end())
            return;
        keepers.erase(found);
        if (keepers.empty() && juce::X11Symbols::getInstanceWithoutCreating() == table)
            table->xMapWindow = frameworks;
    }
};

TransientBoxes::TransientBoxes(juce::Component& owner) : impl(std::make_unique<Impl>(owner)) {}

TransientBoxes::~TransientBoxes() = default;

} // namespace velmora
