// The framework's X11 declarations come with its GUI header only when asked for, and
// only in a file that does not take the precompiled framework header first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/desktop/window_showing.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace velmora {

namespace {

::Display* frameworkDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

// The peer of this program whose window this is, when a window manager would handle
// that window (it is no pop-up); null otherwise.
juce::ComponentPeer* managedPeerOfWindow(::Display* display, ::Window window)
{
    if (display == nullptr || display != frameworkDisplay())
        return nullptr;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i) {
        auto* peer = juce::ComponentPeer::getPeer(i);
        if (static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle())) == window)
            return (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0 ? nullptr : peer;
    }
    return nullptr;
}

} // namespace

// The framework maps, unmaps, moves and resizes and destroys every window through its
// table of the X library's entry points, and reads the server's events through it, on the
// message thread: the keeper's entries take those places in the table and hand each call
// on, or keep it back. A window the framework asked to map counts as on screen until it
// asks to unmap it, whether or not the window manager has come to it yet.
struct WindowShowingKeeper::Impl {
    using Map = juce::X11Symbols::XMapWindow;
    using Unmap = juce::X11Symbols::XUnmapWindow;
    using MoveResize = juce::X11Symbols::XMoveResizeWindow;
    using Destroy = juce::X11Symbols::XDestroyWindow;
    using NextEvent = juce::X11Symbols::XNextEvent;
    struct Place {
        int x = 0, y = 0;
        unsigned int width = 1, height = 1;
    };

    static inline juce::X11Symbols* table = nullptr;
    static inline Map frameworksMap = nullptr;
    static inline Unmap frameworksUnmap = nullptr;
    static inline MoveResize frameworksMoveResize = nullptr;
    static inline Destroy frameworksDestroy = nullptr;
    static inline NextEvent frameworksNextEvent = nullptr;
    // Whether a keeper lives: an entry of a later wrapper of the table may outlive it,
    // and then hands every call on.
    static inline bool keeping = false;
    static inline std::set<::Window> onScreen;
    static inline std::map<::Window, Place> keptBack;
    // The place the framework last asked for each window of ours, kept back or not.
    static inline std::map<::Window, Place> asked;
    // The window manager's frame (a window of the screen's root) that holds a window of
    // ours, with the serial number of the event that told of it: numbers of windows that
    // are gone are used again, by any client, and an older event about a window gone may
    // still wait to be read.
    struct Held {
        ::Window window = 0;
        unsigned long since = 0;
    };
    static inline std::map<::Window, Held> windowInFrame;

    // A window manager that is starting up loses the maps and moves that reach it (openbox
    // drops them), and the window then stays off screen for good: the program took it for
    // shown. That happens to a window shown while a window manager starts, before or after
    // the program connected, and however long the window manager takes to start (a loaded
    // machine held one for half a minute). After each window of ours is shown, and after
    // each window manager announces itself, each window the program holds on screen that
    // is neither on screen nor taken by a window manager is asked for again at the place
    // the framework last gave it, and mapped again, at longer and longer steps up to a few
    // seconds, then at that step until a window manager has taken every one. A window
    // manager that runs takes the first request; the asking ends at the first step that
    // finds nothing to ask for, so a window it manages is sent nothing.
    struct MapAgain : juce::Timer {
        static constexpr int firstStepMs = 100;
        static constexpr int longestStepMs = 3200;
        static inline double scale = 1.0;
        int stepMs = firstStepMs;
        // The keeper's own connection: its questions and the announcements it hears.
        ::Display* questions = nullptr;
        ::Atom manager = 0, screenSelection = 0, supportingCheck = 0;

        ~MapAgain() override
        {
            stopTimer();
            if (questions == nullptr)
                return;
            juce::LinuxEventLoop::unregisterFdCallback(table->xConnectionNumber(questions));
            table->xCloseDisplay(questions);
        }

        void begin()
        {
            stepMs = firstStepMs;
            startTimer(scaled(stepMs));
        }

        void timerCallback() override
        {
            listen(); // tried again at the next step when refused
            const bool waiting = questions == nullptr || mapWindowsNoWindowManagerTook(questions);
            if (heardAnnouncement()) {
                begin();
                return;
            }
            if (!waiting || frameworkDisplay() == nullptr) {
                stopTimer();
                return;
            }
            stepMs = std::min(stepMs * 2, longestStepMs);
            startTimer(scaled(stepMs));
        }

        static int scaled(int ms) { return std::max(1, static_cast<int>(ms * scale)); }

        // A window manager announces itself as it takes the screen's WM_S selection (the
        // MANAGER message to the root) and as it says it runs (the root's
        // _NET_SUPPORTING_WM_CHECK): either, heard at any time, begins the asking again.
        void listen()
        {
            if (questions != nullptr || frameworkDisplay() == nullptr)
                return;
            questions = table->xOpenDisplay(nullptr);
            if (questions == nullptr)
                return;
            manager = table->xInternAtom(questions, "MANAGER", False);
            const std::string selection = "WM_S" + std::to_string(table->xDefaultScreen(questions));
            screenSelection = table->xInternAtom(questions, selection.c_str(), False);
            supportingCheck = table->xInternAtom(questions, "_NET_SUPPORTING_WM_CHECK", False);
            table->xSelectInput(questions, table->xDefaultRootWindow(questions),
                                StructureNotifyMask | PropertyChangeMask);
            juce::LinuxEventLoop::registerFdCallback(table->xConnectionNumber(questions), [this](int) {
                if (heardAnnouncement())
                    begin();
            });
            table->xFlush(questions);
        }

        // Reads what waits on the keeper's connection, also what its questions read ahead:
        // whether a window manager announced itself.
        bool heardAnnouncement()
        {
            if (questions == nullptr)
                return false;
            bool announced = false;
            const ::Window root = table->xDefaultRootWindow(questions);
            while (table->xPending(questions) > 0) {
                ::XEvent event;
                table->xNextEvent(questions, &event);
                if (event.type == ClientMessage)
                    announced |= event.xclient.window == root && event.xclient.message_type == manager
                        && event.xclient.format == 32
                        && static_cast<::Atom>(event.xclient.data.l[1]) == screenSelection;
                else if (event.type == PropertyNotify)
                    announced |= event.xproperty.window == root && event.xproperty.atom == supportingCheck;
            }
            return announced;
        }
    };
    static inline MapAgain* mapAgain = nullptr;

    static void map(::Display* display, ::Window window)
    {
        bool shown = false;
        if (auto* peer = keeping ? managedPeerOfWindow(display, window) : nullptr) {
            // The framework's own showing of a window made again (for a title bar, for
            // resizing) while its program keeps it hidden.
            if (!peer->getComponent().isVisible())
                return;
            // The framework asks again for the place the program has a window at as it
            // paints the window's first picture; after a window manager had framed the
            // window, that could be the place read back while the new frame still stood in
            // the top left corner, and the window went there. Painted before it goes on
            // screen, the first picture asks for the place the program gave it.
            peer->getComponent().repaint();
            peer->performAnyPendingRepaintsNow();
            if (const auto kept = keptBack.find(window); kept != keptBack.end()) {
                const Place place = kept->second;
                keptBack.erase(kept);
                frameworksMoveResize(display, window, place.x, place.y, place.width, place.height);
            }
            onScreen.insert(window);
            shown = true;
        }
        frameworksMap(display, window);
        if (shown && mapAgain != nullptr)
            mapAgain->begin(); // in case a window manager starting up loses the map
    }

    static void unmap(::Display* display, ::Window window)
    {
        onScreen.erase(window);
        frameworksUnmap(display, window);
    }

    static void moveResize(::Display* display, ::Window window, int x, int y, unsigned int width, unsigned int height)
    {
        if (keeping && managedPeerOfWindow(display, window) != nullptr) {
            const Place place{x, y, width, height};
            asked[window] = place;
            if (onScreen.count(window) == 0) {
                keptBack[window] = place;
                return;
            }
        }
        frameworksMoveResize(display, window, x, y, width, height);
    }

    // Window numbers are used again for later windows.
    static void destroy(::Display* display, ::Window window)
    {
        onScreen.erase(window);
        keptBack.erase(window);
        asked.erase(window);
        forgetFramesOf(window);
        frameworksDestroy(display, window);
    }

    static int nextEvent(::Display* display, ::XEvent* event)
    {
        const int result = frameworksNextEvent(display, event);
        if (keeping && display == frameworkDisplay()) {
            followFrames(display, *event);
            if (mapAgain != nullptr && windowManagerTookTheScreen(display, *event))
                mapAgain->begin();
        }
        return result;
    }

    // A window manager places a window by moving the frame it put the window in, and the
    // window does not move within its frame: the framework hears of the place only when the
    // window manager tells the window. A late one let the framework read the place while
    // the new frame still stood in the top left corner, then moved the frame without a
    // word: the box took itself for being in the corner, and its next resize moved it
    // there. The framework hears of the frames' moves from the screen's root; a move of a
    // frame that holds a window of ours is handed to that window as its own, and the
    // framework reads its place again.
    static void followFrames(::Display* display, ::XEvent& event)
    {
        switch (event.type) {
        case ReparentNotify:
            // Told to the window itself and to the root it left; taken once.
            if (event.xreparent.event == event.xreparent.window) {
                forgetFramesOf(event.xreparent.window);
                if (managedPeerOfWindow(display, event.xreparent.window) != nullptr)
                    if (const ::Window frame = frameOnRoot(display, event.xreparent.parent); frame != 0)
                        windowInFrame[frame] = Held{event.xreparent.window, event.xreparent.serial};
            }
            break;
        case ConfigureNotify:
            if (const auto held = windowInFrame.find(event.xconfigure.window);
                held != windowInFrame.end() && event.xconfigure.serial >= held->second.since) {
                event.xconfigure.event = event.xconfigure.window = held->second.window;
                event.xconfigure.above = None; // no restacking of the window itself
            }
            break;
        case DestroyNotify:
            if (const auto held = windowInFrame.find(event.xdestroywindow.window);
                held != windowInFrame.end() && event.xdestroywindow.serial >= held->second.since)
                windowInFrame.erase(held);
            break;
        default:
            break;
        }
    }

    // The announcement a window manager sends to the screen's root as it takes the
    // screen's WM_S selection.
    static bool windowManagerTookTheScreen(::Display* display, const ::XEvent& event)
    {
        if (event.type != ClientMessage || event.xclient.format != 32)
            return false;
        const ::Window root = table->xDefaultRootWindow(display);
        if (event.xclient.window != root || event.xclient.message_type != table->xInternAtom(display, "MANAGER", False))
            return false;
        const std::string selection = "WM_S" + std::to_string(table->xDefaultScreen(display));
        return static_cast<::Atom>(event.xclient.data.l[1]) == table->xInternAtom(display, selection.c_str(), False);
    }

    // The questions go over a connection of the keeper's own, so that none of them reads
    // the framework's events out of turn: asked on the framework's, the frame a window
    // manager reported now and then went unheard on a loaded machine.
    // Whether there was one.
    static bool mapWindowsNoWindowManagerTook(::Display* questions)
    {
        ::Display* display = frameworkDisplay();
        if (display == nullptr || questions == nullptr || !keeping)
            return false;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        const ::Atom wmState = table->xInternAtom(questions, "WM_STATE", False);
        bool mapped = false;
        for (const ::Window window : onScreen) {
            auto* peer = managedPeerOfWindow(display, window);
            if (peer == nullptr || !peer->getComponent().isVisible() || !untaken(questions, window, wmState))
                continue;
            if (const auto place = asked.find(window); place != asked.end())
                moveToUnlessThere(questions, display, window, place->second);
            frameworksMap(display, window);
            mapped = true;
        }
        if (mapped)
            table->xFlush(display);
        return mapped;
    }

    // Off screen and in no window manager's hands: still a window of the screen's root,
    // and unmarked. A window manager puts each window it takes in a frame and marks it;
    // one it took and then unmapped (minimised) stays as it is.
    static bool untaken(::Display* questions, ::Window window, ::Atom wmState)
    {
        ::XWindowAttributes attributes{};
        if (table->xGetWindowAttributes(questions, window, &attributes) == 0 || attributes.map_state != IsUnmapped)
            return false;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (table->xQueryTree(questions, window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            table->xFree(children);
        if (parent != root)
            return false;
        ::Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool marked = table->xGetWindowProperty(questions, window, wmState, 0, 2, False, AnyPropertyType, &type,
                                                      &format, &items, &after, &data)
                == Success
            && type != None;
        if (data != nullptr)
            table->xFree(data);
        return !marked;
    }

    static void moveToUnlessThere(::Display* questions, ::Display* display, ::Window window, const Place& place)
    {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (table->xGetGeometry(questions, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return;
        if (x != place.x || y != place.y || width != place.width || height != place.height)
            frameworksMoveResize(display, window, place.x, place.y, place.width, place.height);
    }

    // The window of the screen's root that holds `parent` (`parent` itself when it is one);
    // 0 when `parent` is the root or is gone.
    static ::Window frameOnRoot(::Display* display, ::Window parent)
    {
        for (::Window window = parent;;) {
            ::Window root = 0, above = 0, *children = nullptr;
            unsigned int count = 0;
            if (table->xQueryTree(display, window, &root, &above, &children, &count) == 0)
                return 0;
            if (children != nullptr)
                table->xFree(children);
            if (window == root)
                return 0;
            if (above == root)
                return window;
            window = above;
        }
    }

    static void forgetFramesOf(::Window window)
    {
        for (auto frame = windowInFrame.begin(); frame != windowInFrame.end();)
            frame = frame->second.window == window ? windowInFrame.erase(frame) : std::next(frame);
    }

    bool holdsTable = false;
    MapAgain mapAgainOwned;

    Impl()
    {
        if (frameworkDisplay() == nullptr || keeping)
            return; // no display, or another keeper holds the table already
        // Taken once for each table the framework makes: the entries stay in the table when
        // the keeper goes (they then hand every call on), and a later wrapper of an entry
        // (the boxes' owner marking) hands its calls to them. Only the keeper takes the
        // entry of moves and resizes.
        table = juce::X11Symbols::getInstance();
        if (table->xMoveResizeWindow != &moveResize) {
            frameworksMap = std::exchange(table->xMapWindow, &map);
            frameworksUnmap = std::exchange(table->xUnmapWindow, &unmap);
            frameworksMoveResize = std::exchange(table->xMoveResizeWindow, &moveResize);
            frameworksDestroy = std::exchange(table->xDestroyWindow, &destroy);
            frameworksNextEvent = std::exchange(table->xNextEvent, &nextEvent);
        }
        keeping = true;
        holdsTable = true;
        mapAgain = &mapAgainOwned;
        mapAgain->listen();
    }

    ~Impl()
    {
        if (!holdsTable)
            return;
        keeping = false;
        mapAgain = nullptr;
        // What was kept back goes out as the framework asked for it.
        if (::Display* display = frameworkDisplay())
            for (const auto& [window, place] : keptBack)
                if (managedPeerOfWindow(display, window) != nullptr)
                    frameworksMoveResize(display, window, place.x, place.y, place.width, place.height);
        keptBack.clear();
        asked.clear();
        onScreen.clear();
        windowInFrame.clear();
    }
};

WindowShowingKeeper::WindowShowingKeeper() : impl(std::make_unique<Impl>()) {}

WindowShowingKeeper::~WindowShowingKeeper() = default;

void WindowShowingKeeper::scaleStepsForTests(double factor)
{
    Impl::MapAgain::scale = factor;
}

} // namespace velmora
