#pragma once

// An openbox of the test's own on the test's display (scripts/test gives each test a
// display of its own), as a user's desktop has a window manager: it frames the
// program's windows and places them by their frames, moves the keyboard focus between
// windows (Alt+Tab) and keeps the keys it binds. Started before the test opens its
// windows, with the system's default configuration; stopped at the end, so that the
// next test on the display runs without it.

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/processes/contained_process.h"
#include "tests/support/program_on_path.h"
#include "tests/support/waits.h"
#include "tests/support/x_display_open.h"

namespace velmora::tests {

class PrivateWindowManager {
public:
    // `replacing`: it takes the screen from the window manager that runs (`--replace`),
    // which then leaves, as a user's desktop does when its window manager is changed.
    enum class Start { alone, replacing };

    explicit PrivateWindowManager(Start start = Start::alone)
    {
        const std::string program = programOnPath("openbox");
        if (program.empty()) {
            problem = "openbox is not installed (scripts/setup installs it)";
            return;
        }
        if (std::getenv("DISPLAY") == nullptr) {
            problem = "there is no display for openbox";
            return;
        }
        std::vector<std::string> arguments{program, "--sm-disable"};
        // The configuration as installed, whatever the user running the tests changed.
        if (::access(systemConfiguration, R_OK) == 0)
            arguments.insert(arguments.end(), {"--config-file", systemConfiguration});
        if (start == Start::replacing)
            arguments.push_back("--replace");
        const unsigned long before = start == Start::replacing ? screenOwner(false) : 0;
        if (start == Start::replacing)
            announcedBefore = XConnection().supportingCheck();
        process = std::make_unique<ContainedProcess>(arguments);
        if (!process->started()) {
            problem = "openbox did not start";
            return;
        }
        if (screenOwner(true, before) == 0) {
            problem = "openbox did not take the display within 10 s: " + output();
            process.reset();
        }
    }
    ~PrivateWindowManager()
    {
        if (process == nullptr)
            return;
        resume();
        // Asked first, so that it gives the windows back to the screen as it leaves.
        ::kill(process->processId(), SIGTERM);
        process->waitForExit(2000);
        process->killGroup();
    }
    PrivateWindowManager(const PrivateWindowManager&) = delete;
    PrivateWindowManager& operator=(const PrivateWindowManager&) = delete;

    // Empty while it manages the display; otherwise why not, for the test's skip.
    const std::string& missing() const { return problem; }

    // Waits until it has said that it runs, by naming a window of its own in the root's
    // _NET_SUPPORTING_WM_CHECK (openbox does so once it redirects the screen's windows
    // to itself, after the one it replaces has left); false when it did not in time.
    bool waitUntilAnnounced()
    {
        if (process == nullptr)
            return false;
        XConnection x;
        const auto end = std::chrono::steady_clock::now() + eventDeadline;
        while (x.display != nullptr && std::chrono::steady_clock::now() < end) {
            if (const unsigned long check = x.supportingCheck(); check != 0 && check != announcedBefore)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Held, as a busy window manager is, it reads nothing of the display: what a program
    // asks of its windows meanwhile (moves, resizes, mappings) waits for it until `resume`.
    void pause()
    {
        if (process != nullptr)
            ::kill(process->processId(), SIGSTOP);
    }
    void resume()
    {
        if (process != nullptr)
            ::kill(process->processId(), SIGCONT);
    }

    // Whether it has framed `window`, a window on the desktop with a native title bar: its
    // peer knows the frame. Only a window manager running its event loop frames windows.
    static bool frames(juce::Component& window)
    {
        auto* peer = window.getPeer();
        if (peer == nullptr)
            return false;
        const auto frame = peer->getFrameSizeIfPresent();
        return frame && (*frame).getTop() > 0;
    }

private:
    static constexpr const char* systemConfiguration = "/etc/xdg/openbox/rc.xml";

    // A connection of its own to the display, through the X library loaded for it.
    struct XConnection {
        using OpenDisplay = void* (*)(const char*);
        using CloseDisplay = int (*)(void*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        using GetSelectionOwner = unsigned long (*)(void*, unsigned long);
        using DefaultRootWindow = unsigned long (*)(void*);
        using GetWindowProperty = int (*)(void*, unsigned long, unsigned long, long, long, int, unsigned long,
                                          unsigned long*, int*, unsigned long*, unsigned long*, unsigned char**);
        using Free = int (*)(void*);

        void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
        void* display = nullptr;
        CloseDisplay closeDisplay = nullptr;
        InternAtom internAtom = nullptr;
        GetSelectionOwner selectionOwner = nullptr;
        DefaultRootWindow defaultRoot = nullptr;
        GetWindowProperty windowProperty = nullptr;
        Free xFree = nullptr;

        XConnection()
        {
            if (x11 == nullptr)
                return;
            auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
            internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
            selectionOwner = reinterpret_cast<GetSelectionOwner>(dlsym(x11, "XGetSelectionOwner"));
            defaultRoot = reinterpret_cast<DefaultRootWindow>(dlsym(x11, "XDefaultRootWindow"));
            windowProperty = reinterpret_cast<GetWindowProperty>(dlsym(x11, "XGetWindowProperty"));
            xFree = reinterpret_cast<Free>(dlsym(x11, "XFree"));
            if (openDisplay && closeDisplay && internAtom && selectionOwner && defaultRoot && windowProperty && xFree)
                display = openDisplayOnceAccepted(openDisplay);
        }
        ~XConnection()
        {
            if (display != nullptr)
                closeDisplay(display);
            if (x11 != nullptr)
                dlclose(x11);
        }
        XConnection(const XConnection&) = delete;
        XConnection& operator=(const XConnection&) = delete;

        // The window the root's _NET_SUPPORTING_WM_CHECK names; 0 when none.
        unsigned long supportingCheck()
        {
            if (display == nullptr)
                return 0;
            unsigned long type = 0, items = 0, after = 0, window = 0;
            int format = 0;
            unsigned char* data = nullptr;
            const unsigned long atom = internAtom(display, "_NET_SUPPORTING_WM_CHECK", 0);
            if (windowProperty(display, defaultRoot(display), atom, 0, 1, 0, 33 /* XA_WINDOW */, &type, &format, &items,
                               &after, &data)
                    == 0 /* Success */
                && data != nullptr && format == 32 && items == 1)
                window = *reinterpret_cast<const unsigned long*>(data);
            if (data != nullptr)
                xFree(data);
            return window;
        }
    };

    // A window manager owns the screen's WM_S0 selection while it runs (it goes with the
    // window manager, so an earlier one that was killed leaves nothing behind); it takes
    // it as it starts to redirect the screen's windows to itself. Its owner now, or with
    // `wait`, once one other than `before` has it (0 when none came).
    unsigned long screenOwner(bool wait, unsigned long before = 0)
    {
        XConnection x;
        if (x.display == nullptr)
            return 0;
        const unsigned long screen = x.internAtom(x.display, "WM_S0", 0);
        unsigned long owner = x.selectionOwner(x.display, screen);
        if (wait) {
            const auto end = std::chrono::steady_clock::now() + eventDeadline;
            while ((owner == 0 || owner == before) && !process->exitCode() && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                owner = x.selectionOwner(x.display, screen);
            }
            if (owner == before)
                owner = 0;
        }
        return owner;
    }

    // The window the root's _NET_SUPPORTING_WM_CHECK named before this one started.
    unsigned long announcedBefore = 0;

    std::string output()
    {
        std::string text;
        char buffer[4096];
        for (std::int64_t n; (n = process->readOutput(buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text.empty() ? "(it said nothing)" : text;
    }

    std::unique_ptr<ContainedProcess> process;
    std::string problem;
};

} // namespace velmora::tests
