#pragma once

// Keys and mouse clicks sent through the X server, as a keyboard and a mouse send them
// (the server's XTEST extension, over a display connection of the test's own). The server
// decides which window has the focus and receives them, and tells the program which keys
// are down: what a test needs where the focus moves between the program's windows.
// Loaded at run time, as the framework loads the X libraries itself.

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/waits.h"
#include "tests/support/x_display_open.h"

namespace velmora::tests {

// X key symbols of the keys the tests press.
namespace xkeys {
inline constexpr unsigned long control = 0xffe3; // Control_L
inline constexpr unsigned long shift = 0xffe1; // Shift_L
inline constexpr unsigned long alt = 0xffe9; // Alt_L
inline constexpr unsigned long escape = 0xff1b;
inline constexpr unsigned long enter = 0xff0d;
inline constexpr unsigned long down = 0xff54;
inline constexpr unsigned long tab = 0xff09;
inline constexpr unsigned long f1 = 0xffbe;
inline constexpr unsigned long f2 = 0xffbf;
inline constexpr unsigned long f10 = 0xffc7;
// Letters, digits and the other printable keys are their ASCII codes (lower case).
constexpr unsigned long character(char c)
{
    return static_cast<unsigned long>(static_cast<unsigned char>(c));
}
} // namespace xkeys

class XServerInput {
public:
    XServerInput()
    {
        x11 = dlopen("libX11.so.6", RTLD_LAZY);
        xtst = dlopen("libXtst.so.6", RTLD_LAZY);
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
        sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
        keysymToKeycode = reinterpret_cast<KeysymToKeycode>(dlsym(x11, "XKeysymToKeycode"));
        queryExtension = reinterpret_cast<QueryExtension>(dlsym(xtst, "XTestQueryExtension"));
        fakeKey = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
        fakeButton = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
        fakeMotion = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
        rootWindow = reinterpret_cast<RootWindow>(dlsym(x11, "XDefaultRootWindow"));
        createWindow = reinterpret_cast<CreateWindow>(dlsym(x11, "XCreateSimpleWindow"));
        mapWindow = reinterpret_cast<WindowCall>(dlsym(x11, "XMapWindow"));
        destroyWindow = reinterpret_cast<WindowCall>(dlsym(x11, "XDestroyWindow"));
        inputFocus = reinterpret_cast<InputFocus>(dlsym(x11, "XGetInputFocus"));
        translate = reinterpret_cast<Translate>(dlsym(x11, "XTranslateCoordinates"));
        internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        sendEvent = reinterpret_cast<SendEvent>(dlsym(x11, "XSendEvent"));
        geometry = reinterpret_cast<Geometry>(dlsym(x11, "XGetGeometry"));
        setInputFocus = reinterpret_cast<SetInputFocus>(dlsym(x11, "XSetInputFocus"));
        getProperty = reinterpret_cast<GetProperty>(dlsym(x11, "XGetWindowProperty"));
        deleteProperty = reinterpret_cast<DeleteProperty>(dlsym(x11, "XDeleteProperty"));
        freeData = reinterpret_cast<FreeData>(dlsym(x11, "XFree"));
        if (!internAtom || !sendEvent || !geometry || !openDisplay || !closeDisplay || !sync || !keysymToKeycode
            || !queryExtension || !fakeKey || !fakeButton || !fakeMotion || !rootWindow || !createWindow || !mapWindow
            || !destroyWindow || !inputFocus || !translate)
            return;
        display = openDisplayOnceAccepted(openDisplay);
        int event = 0, error = 0, major = 0, minor = 0;
        if (display != nullptr && queryExtension(display, &event, &error, &major, &minor) == 0) {
            closeDisplay(display);
            display = nullptr;
        }
    }
    ~XServerInput()
    {
        // Nothing stays held for the next test.
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            send(*it, false);
        releaseButton();
        if (display != nullptr && otherWindow != 0)
            destroyWindow(display, otherWindow);
        if (display != nullptr && probeWindow != 0)
            destroyWindow(display, probeWindow);
        if (display != nullptr)
            closeDisplay(display);
        if (xtst != nullptr)
            dlclose(xtst);
        if (x11 != nullptr)
            dlclose(x11);
    }
    XServerInput(const XServerInput&) = delete;
    XServerInput& operator=(const XServerInput&) = delete;

    // False without the libraries, a display or its XTEST extension.
    bool ready() const { return display != nullptr; }

    void press(unsigned long keysym)
    {
        send(keysym, true);
        held.push_back(keysym);
    }
    void release(unsigned long keysym)
    {
        send(keysym, false);
        std::erase(held, keysym);
    }
    // Presses the modifiers, then the key; releases them in the opposite order.
    void tap(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {})
    {
        for (const unsigned long modifier : modifiers)
            press(modifier);
        press(keysym);
        release(keysym);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
            release(*it);
    }
    // A left click at the centre of a component that shows on the screen.
    void click(juce::Component& target) { clickAt(target.getScreenBounds().getCentre()); }
    // A left click at a point of the screen, in the framework's logical coordinates.
    void clickAt(juce::Point<int> logical)
    {
        pressAt(logical);
        releaseButton();
    }
    // The left button goes down there and stays down until releaseButton, as a click
    // that lasts a moment.
    void pressAt(juce::Point<int> logical)
    {
        if (display == nullptr)
            return;
        moveTo(logical);
        fakeButton(display, 1, 1, 0);
        sync(display, 0);
        buttonDown = true;
    }
    // The pointer moves there, a button held or not.
    void moveTo(juce::Point<int> logical)
    {
        if (display == nullptr)
            return;
        const auto physical =
            juce::Desktop::getInstance().getDisplays().logicalToPhysical(logical.toFloat()).roundToInt();
        fakeMotion(display, -1, physical.x, physical.y, 0);
        sync(display, 0);
    }
    void releaseButton()
    {
        if (display == nullptr || !buttonDown)
            return;
        fakeButton(display, 1, 0, 0);
        sync(display, 0);
        buttonDown = false;
    }

    // A left click at the middle of the screen, in the X server's own pixels: where a
    // program's main window opens, for a test outside the program that cannot ask it.
    void clickAtScreenCentre()
    {
        if (display == nullptr || geometry == nullptr)
            return;
        unsigned long root = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (geometry(display, rootWindow(display), &root, &x, &y, &width, &height, &border, &depth) == 0)
            return;
        fakeMotion(display, -1, static_cast<int>(width / 2), static_cast<int>(height / 2), 0);
        fakeButton(display, 1, 1, 0);
        fakeButton(display, 1, 0, 0);
        sync(display, 0);
    }

    // A window of another program: made on the test's own connection, which never reads
    // its events, so the keys it gets never reach the framework. A window manager
    // frames it and Alt+Tab goes to it as to any program's window. It stays until the end.
    void openOtherProgramWindow()
    {
        if (display == nullptr || otherWindow != 0)
            return;
        otherWindow = createWindow(display, rootWindow(display), 40, 40, 320, 200, 0, 0, 0);
        mapWindow(display, otherWindow);
        sync(display, 0);
    }
    // Whether the X server's keyboard focus is in that window.
    bool otherProgramWindowFocused()
    {
        if (display == nullptr || otherWindow == 0)
            return false;
        unsigned long focused = 0;
        int revertTo = 0;
        inputFocus(display, &focused, &revertTo);
        return focused == otherWindow;
    }

    // That window takes the keyboard focus, as another program's window the user clicked
    // does, where no window manager stands between (it is on screen once mapped).
    void focusOtherProgramWindow()
    {
        if (display == nullptr || otherWindow == 0 || setInputFocus == nullptr)
            return;
        constexpr int revertToParent = 2;
        setInputFocus(display, otherWindow, revertToParent, 0); // at the server's current time
        sync(display, 0);
    }

    // Whether the window manager has read everything the server had for it before this
    // call: it answers a request for a frame's size (_NET_REQUEST_FRAME_EXTENTS about a
    // window of the test's that is never shown) in the order of its events, so an answer
    // means it has acted on the keys typed before. False when no answer came within
    // `limit`, as without a window manager.
    bool windowManagerCaughtUp(std::chrono::milliseconds limit = eventDeadline)
    {
        if (display == nullptr || getProperty == nullptr || deleteProperty == nullptr || freeData == nullptr)
            return false;
        if (probeWindow == 0)
            probeWindow = createWindow(display, rootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const unsigned long extents = internAtom(display, "_NET_FRAME_EXTENTS", 0);
        deleteProperty(display, probeWindow, extents);
        sendToRoot(probeWindow, "_NET_REQUEST_FRAME_EXTENTS", 0);
        return pumpUntil(
            [&] {
                unsigned long type = 0, items = 0, after = 0;
                int format = 0;
                unsigned char* data = nullptr;
                const bool read =
                    getProperty(display, probeWindow, extents, 0, 4, 0, 0, &type, &format, &items, &after, &data) == 0
                    && type != 0;
                if (data != nullptr)
                    freeData(data);
                return read;
            },
            limit);
    }

    // Asks the window manager to close a window, as its close button or a task bar does
    // (_NET_CLOSE_WINDOW to the screen's root): it asks the program when the window takes
    // part in WM_DELETE_WINDOW, and otherwise cuts the program off the display.
    void askWindowManagerToClose(unsigned long window)
    {
        if (display == nullptr)
            return;
        sendToRoot(window, "_NET_CLOSE_WINDOW", 2); // from a pager or task bar, as the user asked
    }

    // Where the X server has the top-left corner of a window's content (inside any
    // frame), in the framework's logical coordinates: the place a user sees, whatever
    // the program was last told.
    juce::Point<int> screenPlace(juce::Component& window)
    {
        auto* peer = window.getPeer();
        if (display == nullptr || peer == nullptr)
            return {};
        int x = 0, y = 0;
        unsigned long child = 0;
        const auto native = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
        translate(display, native, rootWindow(display), 0, 0, &x, &y, &child);
        return juce::Desktop::getInstance().getDisplays().physicalToLogical(juce::Point<int>(x, y));
    }

    // Where and how large the X server has a window's content, in the framework's logical
    // coordinates: what a user sees, whatever the program was last told.
    juce::Rectangle<int> screenBounds(juce::Component& window)
    {
        auto* peer = window.getPeer();
        if (display == nullptr || peer == nullptr)
            return {};
        unsigned long root = 0;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        const auto native = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
        if (geometry(display, native, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return {};
        const double scale = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale;
        const auto place = screenPlace(window);
        return {place.x, place.y, static_cast<int>(std::lround(width / scale)),
                static_cast<int>(std::lround(height / scale))};
    }

private:
    // A client message about `window` to the screen's root, where the window manager
    // listens (an XClientMessageEvent in the 24 longs of an XEvent).
    void sendToRoot(unsigned long window, const char* type, long source)
    {
        struct {
            int type;
            unsigned long serial;
            int sendEvent;
            void* display;
            unsigned long window;
            unsigned long messageType;
            int format;
            long data[5];
            long padding[12];
        } message{};
        constexpr int clientMessage = 33;
        constexpr long substructureMasks = (1L << 19) | (1L << 20); // redirect and notify
        message.type = clientMessage;
        message.window = window;
        message.messageType = internAtom(display, type, 0);
        message.format = 32;
        message.data[1] = source;
        sendEvent(display, rootWindow(display), 0, substructureMasks, &message);
        sync(display, 0);
    }

    void send(unsigned long keysym, bool down)
    {
        if (display == nullptr)
            return;
        fakeKey(display, keysymToKeycode(display, keysym), down ? 1 : 0, 0);
        sync(display, 0);
    }

    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using Sync = int (*)(void*, int);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    using QueryExtension = int (*)(void*, int*, int*, int*, int*);
    using FakeKey = int (*)(void*, unsigned int, int, unsigned long);
    using FakeButton = int (*)(void*, unsigned int, int, unsigned long);
    using FakeMotion = int (*)(void*, int, int, int, unsigned long);
    using RootWindow = unsigned long (*)(void*);
    using CreateWindow = unsigned long (*)(void*, unsigned long, int, int, unsigned int, unsigned int, unsigned int,
                                           unsigned long, unsigned long);
    using WindowCall = int (*)(void*, unsigned long);
    using InputFocus = int (*)(void*, unsigned long*, int*);
    using SetInputFocus = int (*)(void*, unsigned long, int, unsigned long);
    using GetProperty = int (*)(void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*,
                                int*, unsigned long*, unsigned long*, unsigned char**);
    using DeleteProperty = int (*)(void*, unsigned long, unsigned long);
    using FreeData = int (*)(void*);
    using Translate = int (*)(void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using SendEvent = int (*)(void*, unsigned long, int, long, void*);
    using Geometry = int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned int*, unsigned int*,
                             unsigned int*, unsigned int*);
    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    Sync sync = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    QueryExtension queryExtension = nullptr;
    FakeKey fakeKey = nullptr;
    FakeButton fakeButton = nullptr;
    FakeMotion fakeMotion = nullptr;
    RootWindow rootWindow = nullptr;
    CreateWindow createWindow = nullptr;
    WindowCall mapWindow = nullptr;
    WindowCall destroyWindow = nullptr;
    SetInputFocus setInputFocus = nullptr;
    GetProperty getProperty = nullptr;
    DeleteProperty deleteProperty = nullptr;
    FreeData freeData = nullptr;
    unsigned long probeWindow = 0;
    InputFocus inputFocus = nullptr;
    Translate translate = nullptr;
    InternAtom internAtom = nullptr;
    SendEvent sendEvent = nullptr;
    Geometry geometry = nullptr;
    unsigned long otherWindow = 0;
    std::vector<unsigned long> held;
    bool buttonDown = false;
};

} // namespace velmora::tests
