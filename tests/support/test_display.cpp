// When ctest hands each test a display of its own (scripts/test starts one virtual
// X server per parallel test), the test uses it. Windows, pointer warps and keyboard
// focus of tests running at the same time then never meet.
//
// The test also holds a connection to that display for as long as it runs. An X server
// resets when its last client leaves, and refuses connections while it does; a test
// whose own connections come and go (a program it starts and that quits, a reader of
// the windows) would otherwise meet that reset on its next connection. Between two
// tests the server still resets, so each starts on a fresh display.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/x_display_open.h"

namespace {

struct OwnDisplay {
    OwnDisplay()
    {
        // Set by ctest for a test that asked for one "display" resource: "id:93,slots:1".
        const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAY");
        if (given == nullptr)
            return;
        const std::string text(given);
        const auto start = text.find("id:");
        if (start == std::string::npos)
            return;
        const auto end = text.find(',', start);
        const std::string number =
            text.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
        if (number.empty())
            return;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        // The test before this one may have just left the display, so its reset may
        // still be under way.
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
        if (x11 == nullptr)
            return;
        auto* openDisplay = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
        if (openDisplay == nullptr || closeDisplay == nullptr)
            return;
        display = velmora::tests::openDisplayOnceAccepted(openDisplay);
        opener = ::getpid();
    }
    ~OwnDisplay()
    {
        // A child the test forked shares the connection's socket: only its opener closes
        // it, as closing talks to the server.
        if (display != nullptr && ::getpid() == opener)
            closeDisplay(display);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

private:
    void* display = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    pid_t opener = 0;
} ownDisplay; // before main, so before anything opens the display, and closed after it ends

} // namespace
