// The framework's X11 declarations come with its GUI header only when asked for; this
// support file takes no precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/corner_framing_manager.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace velmora::tests {

namespace {

// File-wide because an X error handler gets no pointer of the caller's. The constructor clears it
// before each attempt.
bool anotherManagerRefused = false;

int noteRefusal(::Display*, ::XErrorEvent* error)
{
    // BadAccess is the server's answer when another client already holds the redirect. Once set,
    // the flag outlasts later errors of other kinds.
    anotherManagerRefused = anotherManagerRefused || error->error_code == BadAccess;
    return 0;
}

} // namespace

struct CornerFramingManager::Impl {
    struct Framed {
        ::Window frame = 0;
        int x = 0, y = 0; // where the window asked to be
        unsigned int width = 1, height = 1;
    };

    juce::X11Symbols* x = juce::X11Symbols::getInstance();
    ::Display* display = nullptr;
    ::Window root = 0;
    // An entry keeps the place asked for when the window first came up; later requests do not
    // change it.
    std::map<::Window, Framed> framed; // by the framed window
    bool placed = false;
    std::vector<::XConfigureRequestEvent> waiting; // of framed windows, until the frames are placed

    Impl()
    {
        auto* system = juce::XWindowSystem::getInstance();
        if (system == nullptr || system->getDisplay() == nullptr)
            return;
        ::Display* opened = x->xOpenDisplay(nullptr);
        if (opened == nullptr)
            return;
        root = x->xDefaultRootWindow(opened);
        // Only one client at a time may redirect the root's windows to itself.
        anotherManagerRefused = false;
        // The handler serves the whole process, so the earlier one is put back as soon as the
        // answer is known.
        const auto before = x->xSetErrorHandler(noteRefusal);
        x->xSelectInput(opened, root, SubstructureRedirectMask);
        // Xlib queues requests and errors come back later. The round trip brings a refusal in
        // while noteRefusal is still installed.
        x->xSync(opened, False);
        x->xSetErrorHandler(before);
        if (anotherManagerRefused) {
            x->xCloseDisplay(opened);
            return;
        }
        // Set only once the redirect is held, so a null display tells the other methods that there
        // is nothing to do.
        display = opened;
    }

    ~Impl()
    {
        if (display == nullptr)
            return;
        // The windows go back to the screen before the frames go with the connection.
        for (const auto& [window, held] : framed) {
            ::XWindowAttributes frame{};
            // The window lies titleHeight below its frame's top, so a frame at y 80 leaves its
            // window at y 100, where it stood on screen.
            if (x->xGetWindowAttributes(display, held.frame, &frame) != 0)
                x->xReparentWindow(display, window, root, frame.x, frame.y + titleHeight);
        }
        x->xSync(display, False);
        x->xCloseDisplay(display);
    }

    void frame(::Window window)
    {
        ::XWindowAttributes asked{};
        if (x->xGetWindowAttributes(display, window, &asked) == 0)
            return;
        // A window that asks to be mapped again keeps its frame and its first recorded place; it
        // is only shown again.
        if (framed.count(window) == 0) {
            // What the window asks of its size and place, once in the frame, comes here too.
            ::XSetWindowAttributes redirected{};
            // The root's redirect covers only the root's direct children, which the window no
            // longer is after reparenting.
            redirected.event_mask = SubstructureRedirectMask;
            const auto width = static_cast<unsigned int>(asked.width);
            const auto height = static_cast<unsigned int>(asked.height);
            // A 300 by 200 window gets a 300 by 220 frame at 0, 0.
            const ::Window frame = x->xCreateWindow(display, root, 0, 0, width, height + titleHeight, 0, CopyFromParent,
                                                    InputOutput, CopyFromParent, CWEventMask, &redirected);
            framed[window] = Framed{frame, asked.x, asked.y, width, height};
            x->xReparentWindow(display, window, frame, 0, titleHeight);
        }
        x->xMapWindow(display, window);
        x->xMapWindow(display, framed[window].frame);
    }

    void configure(const ::XConfigureRequestEvent& request)
    {
        const auto held = framed.find(request.window);
        if (held != framed.end() && !placed) {
            // Copied whole and kept in order of arrival, so that a later request still wins when
            // placeFrames() replays them.
            waiting.push_back(request);
            return;
        }
        ::XWindowAttributes now{};
        if (x->xGetWindowAttributes(display, request.window, &now) == 0)
            return;
        // Only fields whose bit is set in value_mask count as asked for; the others keep their
        // present value.
        const auto width = static_cast<unsigned int>((request.value_mask & CWWidth) != 0 ? request.width : now.width);
        const auto height =
            static_cast<unsigned int>((request.value_mask & CWHeight) != 0 ? request.height : now.height);
        if (held == framed.end()) {
            x->xMoveResizeWindow(display, request.window, (request.value_mask & CWX) != 0 ? request.x : now.x,
                                 (request.value_mask & CWY) != 0 ? request.y : now.y, width, height);
            return;
        }
        // A framed window is placed by its frame, its title bar above it.
        ::XWindowAttributes frame{};
        if (x->xGetWindowAttributes(display, held->second.frame, &frame) == 0)
            return;
        const int frameX = (request.value_mask & CWX) != 0 ? request.x : frame.x;
        // The request names the window's own top: y 100 puts the frame at 80 and the window, 20
        // below, at 100.
        const int frameY = (request.value_mask & CWY) != 0 ? request.y - titleHeight : frame.y;
        x->xMoveResizeWindow(display, request.window, 0, titleHeight, width, height);
        x->xMoveResizeWindow(display, held->second.frame, frameX, frameY, width, height + titleHeight);
    }
};

CornerFramingManager::CornerFramingManager() : impl(std::make_unique<Impl>()) {}

CornerFramingManager::~CornerFramingManager() = default;

bool CornerFramingManager::ready() const
{
    return impl->display != nullptr;
}

void CornerFramingManager::read()
{
    if (impl->display == nullptr)
        return;
    auto* x = impl->x;
    // Waits for the server to handle what was sent, so events it has already produced are in the
    // queue before the loop looks.
    x->xSync(impl->display, False);
    while (x->xPending(impl->display) > 0) {
        ::XEvent event;
        x->xNextEvent(impl->display, &event);
        if (event.type == MapRequest)
            impl->frame(event.xmaprequest.window);
        else if (event.type == ConfigureRequest)
            impl->configure(event.xconfigurerequest);
    }
    x->xSync(impl->display, False);
}

bool CornerFramingManager::frames(juce::Component& window) const
{
    auto* peer = window.getPeer();
    return peer != nullptr
        && impl->framed.count(static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()))) > 0;
}

void CornerFramingManager::placeFrames()
{
    if (impl->display == nullptr)
        return;
    for (const auto& [window, held] : impl->framed)
        impl->x->xMoveResizeWindow(impl->display, held.frame, held.x, held.y - titleHeight, held.width,
                                   held.height + titleHeight);
    // Must come before the replay, or configure() would put each request back into the waiting
    // list.
    impl->placed = true;
    for (const auto& request : std::exchange(impl->waiting, {}))
        impl->configure(request);
    impl->x->xSync(impl->display, False);
}

} // namespace velmora::tests
