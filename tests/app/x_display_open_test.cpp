// A test's connections to its display open whenever the test makes them. An X server
// resets when its last client leaves and refuses connections while it does: a reader
// of the windows that gave up at once crashed a test that went on to read the windows
// of the connection it never had.

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/private_display.h"
#include "tests/support/setup_skip.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora::tests {
namespace {

template <typename Connection>
int refusedOf(int rounds)
{
    int refused = 0;
    for (int round = 0; round < rounds; ++round)
        if (!Connection().ready())
            ++refused;
    return refused;
}

// The X library's own open, tried once.
struct PlainConnection {
    PlainConnection()
    {
        if (x11 == nullptr)
            return;
        open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
        if (open != nullptr && close != nullptr)
            display = open(nullptr);
    }
    ~PlainConnection()
    {
        if (display != nullptr)
            close(display);
        if (x11 != nullptr)
            dlclose(x11);
    }
    PlainConnection(const PlainConnection&) = delete;
    PlainConnection& operator=(const PlainConnection&) = delete;
    bool ready() const { return display != nullptr; }

    void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
    void* (*open)(const char*) = nullptr;
    int (*close)(void*) = nullptr;
    void* display = nullptr;
};

TEST(TestDisplayConnections, OpenAlsoJustAfterTheDisplaysLastClientLeft)
{
    constexpr int rounds = 60;
    // The test runner's display stays up while the test runs, whatever its connections do.
    if (std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAY") != nullptr)
        EXPECT_EQ(refusedOf<PlainConnection>(rounds), 0) << "the test runner's display";

    // A fresh display of the test's own resets each time its last client leaves: the
    // next connection, made at once, meets the reset.
    const std::string runners = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    {
        const PrivateDisplay own;
        if (!own.missing().empty())
            VELMORA_SKIP_WITHOUT_SETUP() << own.missing();
        EXPECT_EQ(refusedOf<X11PropertyReader>(rounds), 0) << "the window reader";
        EXPECT_EQ(refusedOf<XServerInput>(rounds), 0) << "the XTEST input";
    }

    // A reader without a display reads nothing rather than crash.
    ::setenv("DISPLAY", ":65000", 1);
    {
        const X11PropertyReader nowhere;
        EXPECT_FALSE(nowhere.ready());
        EXPECT_TRUE(nowhere.titles().empty());
        EXPECT_TRUE(nowhere.focusedTitle().empty());
        EXPECT_TRUE(nowhere.screenPixels(0, 0, 4, 4).empty());
    }
    if (runners.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", runners.c_str(), 1);
}

} // namespace
} // namespace velmora::tests
