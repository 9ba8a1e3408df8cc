// The tests' own connections to their display (to read its windows, to press keys
// through XTEST) open also just after the display's last client left: the server then
// resets and refuses connections for a moment. A reader that gave up at once crashed a
// test that went on to read the windows of the connection it never had.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/setup_skip.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora::tests {
namespace {

template <typename Connection>
int refusedOf(int rounds)
{
    int refused = 0;
    // This process holds no other connection to the display, so every close leaves the
    // server without a client, and the next open meets its reset.
    for (int round = 0; round < rounds; ++round)
        if (!Connection().ready())
            ++refused;
    return refused;
}

TEST(TestDisplayConnections, OpenAlsoJustAfterTheDisplaysLastClientLeft)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    constexpr int rounds = 60;
    EXPECT_EQ(refusedOf<X11PropertyReader>(rounds), 0) << "the window reader";
    EXPECT_EQ(refusedOf<XServerInput>(rounds), 0) << "the XTEST input";
    // A reader without a display reads nothing rather than crash.
    const std::string display = std::getenv("DISPLAY");
    ::setenv("DISPLAY", ":65000", 1);
    {
        const X11PropertyReader nowhere;
        EXPECT_FALSE(nowhere.ready());
        EXPECT_TRUE(nowhere.titles().empty());
        EXPECT_TRUE(nowhere.focusedTitle().empty());
        EXPECT_TRUE(nowhere.screenPixels(0, 0, 4, 4).empty());
    }
    ::setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
} // namespace velmora::tests
