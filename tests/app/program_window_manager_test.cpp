// The real program under a window manager that starts after it.

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "tests/support/private_display.h"
#include "tests/support/private_window_manager.h"
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using tests::markedRunning;
using tests::Outcome;
using tests::PrivateFolders;
using tests::Program;
using tests::waitUntil;

// On a display where no window manager has run yet, the program's windows still say
// that they take the close request: a window manager started later then asks the program
// to close at a click on the close button, and the program ends as at File > Exit (status
// 0, the session marked clean, no safe-start prompt next time) instead of being cut off
// the display.
TEST(Program, AWindowManagerStartedLaterAsksTheProgramToClose)
{
    tests::PrivateDisplay display;
    if (!display.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << display.missing();
    PrivateFolders folders;
    const juce::File marker(juce::String((folders / "home/.config/Velmora/Session.json").string()));
    Program desktop(folders, {}, "desktop");
    ASSERT_TRUE(desktop.started());
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    const std::string mainTitle = "Velmora \xe2\x80\x94 ";
    if (!waitUntil([&] { return !x11.windowsTitled(mainTitle).empty() && markedRunning(marker); }, desktop)) {
        const Outcome outcome = desktop.wait(1);
        FAIL() << "the main window never showed (status " << outcome.exitCode << "): " << outcome.err;
    }

    tests::PrivateWindowManager manager;
    if (!manager.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << manager.missing();
    // The main window as the window manager framed it: the first window that carried its
    // title may already be gone (the program's first window for it lives a few
    // milliseconds, and a test that held on to it waited for a frame that never came).
    unsigned long mainWindow = 0;
    const auto framed = [&] {
        for (const unsigned long window : x11.windowsTitled(mainTitle))
            if (!x11.numbers(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)), "_NET_FRAME_EXTENTS")
                     .empty()) {
                mainWindow = window;
                return true;
            }
        return false;
    };
    ASSERT_TRUE(waitUntil(framed, desktop)) << "the window manager never framed the main window";
    // Set by the program when it made the window, before any window manager ran (a window
    // manager never adds it).
    const auto protocols = x11.atomNames(mainWindow, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end())
        << "the main window takes part in " << protocols.size() << " protocols";
    input.askWindowManagerToClose(mainWindow);
    const Outcome outcome = desktop.wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_FALSE(markedRunning(marker)) << "the session ended unclean";
}

} // namespace
} // namespace velmora
