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

#include "platform/contained_process.h"
#include "tests/support/program_on_path.h"
#include "tests/support/waits.h"
#include "tests/support/x_display_open.h"

namespace velmora::tests {

class PrivateWindowManager {
public:
    PrivateWindowManager()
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
        process = std::make_unique<ContainedProcess>(arguments);
        if (!process->started()) {
            problem = "openbox did not start";
            return;
        }
        if (!waitUntilManaging()) {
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

    // A window manager owns the screen's WM_S0 selection while it runs (it goes with the
    // window manager, so an earlier one that was killed leaves nothing behind); it takes
    // it as it starts to redirect the screen's windows to itself.
    bool waitUntilManaging()
    {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
        if (x11 == nullptr)
            return false;
        using OpenDisplay = void* (*)(const char*);
        using CloseDisplay = int (*)(void*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        using GetSelectionOwner = unsigned long (*)(void*, unsigned long);
        auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
        auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        auto selectionOwner = reinterpret_cast<GetSelectionOwner>(dlsym(x11, "XGetSelectionOwner"));
        bool managing = false;
        if (openDisplay && closeDisplay && internAtom && selectionOwner) {
            if (void* display = openDisplayOnceAccepted(openDisplay)) {
                const unsigned long screen = internAtom(display, "WM_S0", 0);
                const auto end = std::chrono::steady_clock::now() + eventDeadline;
                while (!(managing = selectionOwner(display, screen) != 0) && !process->exitCode()
                       && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                closeDisplay(display);
            }
        }
        dlclose(x11);
        return managing;
    }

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
