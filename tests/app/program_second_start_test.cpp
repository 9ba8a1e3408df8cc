// A second start of the real program while one runs: what it hands over, and when.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/song.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/private_window_manager.h"
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using tests::anyTitleHolds;
using tests::Outcome;
using tests::PrivateFolders;
using tests::Program;
using tests::waitUntil;

TEST(Program, ALaterStartHandsOffToTheRunningDesktopButASelfCheckRunsItsOwn)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    PrivateFolders folders;
    Program desktop(folders, {}, "desktop");
    ASSERT_TRUE(desktop.started());
    const auto socket = folders / "run/velmora.socket";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(socket) && desktop.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(socket));

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;
    };
    // Saved projects: one that failed to open would leave its failure's box, which the
    // quit at the end waits for.
    const auto handed = folders / "a.vlmp";
    const auto switchLike = folders / "--smoke-test.vlmp";
    for (const auto& project : {handed, switchLike})
        saveProjectPackage(createProjectFromTemplate("house", true, ""), project);
    const Case cases[] = {
        {{handed.string()}, 0, ""},
        // A path that merely holds a switch's text is a project, so it is handed off too.
        {{switchLike.string()}, 0, ""},
        {{"--steps-test"}, 0, "Velmora focused editor checks passed.\n"},
    };
    for (const Case& c : cases) {
        Program later(folders, c.arguments, "later");
        const Outcome outcome = later.wait();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments[0] << "\n" << outcome.err;
        // A self-check's own lines may come first; its last line is the entry's.
        if (*c.out == '\0')
            EXPECT_EQ(outcome.out, c.out) << c.arguments[0];
        else
            EXPECT_TRUE(outcome.out.size() >= std::strlen(c.out)
                        && outcome.out.compare(outcome.out.size() - std::strlen(c.out), std::string::npos, c.out) == 0)
                << c.arguments[0] << "\n"
                << outcome.out;
    }
    EXPECT_TRUE(desktop.running());
    desktop.interrupt();
    EXPECT_EQ(desktop.wait().exitCode, 0);
}

// Work kept from a crashed session, recovered at "Start Velmora safely?": the program runs
// with that work open and unsaved. Returns false when the start never got there.
bool startWithRecoveredWork(const PrivateFolders& folders, Program& desktop, tests::X11PropertyReader& x11,
                            tests::XServerInput& input, const std::string& title)
{
    const auto settings = folders / "home/.config/Velmora";
    Song work = createProjectFromTemplate("house", true, "");
    work.title = title;
    std::filesystem::create_directories(settings / "Recording");
    saveProjectPackage(work, settings / "Recording" / "Recovery.vlmp");
    juce::File(juce::String((settings / "Session.json").string()))
        .replaceWithText("{\"uncleanSession\": true, \"loadingPlugin\": \"\"}");
    if (!waitUntil([&] { return x11.focusedTitle() == "Start Velmora safely?"; }, desktop))
        return false;
    // "Recover without outside plug-ins", the third button; Return stays down until the
    // prompt has gone, as its release would press the first button.
    input.tap(tests::xkeys::tab);
    input.tap(tests::xkeys::tab);
    input.press(tests::xkeys::enter);
    const bool recovered = waitUntil([&] { return x11.focusedTitle().find(title) != std::string::npos; }, desktop, 30);
    input.release(tests::xkeys::enter);
    return recovered;
}

// A second start hands over its project while the user's own New project asks "Save this
// project?". Neither request is lost: the answer (Discard, by the keyboard) does the
// user's New project, and the handed-over project then opens, asking again first, as
// the new song counts as unsaved work.
TEST(Program, ASecondStartDuringTheSaveQuestionOpensItsProjectAfterTheUsersOwnRequest)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    // On a desktop: the window manager moves the keyboard focus to each new window.
    tests::PrivateWindowManager manager;
    if (!manager.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << manager.missing();
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    PrivateFolders folders;
    const auto handed = folders / "Handed over.vlmp";
    saveProjectPackage(createProjectFromTemplate("house", true, ""), handed);
    Program desktop(folders, {}, "desktop");
    ASSERT_TRUE(desktop.started());
    ASSERT_TRUE(startWithRecoveredWork(folders, desktop, x11, input, "Unsaved before the crash"));

    const auto question = "Save this project?";
    const auto asking = [&] { return x11.focusedTitle() == question; };
    // For a failure's message: how the program ended (it is stopped if it still runs).
    const auto ending = [&] {
        const Outcome outcome = desktop.wait(1);
        std::string titles;
        for (const auto& title : x11.titles())
            titles += " \"" + title + "\"";
        return "focus on \"" + x11.focusedTitle() + "\", windows" + titles + ", exit "
            + std::to_string(outcome.exitCode) + "\n" + outcome.err;
    };
    // New project. On a loaded machine the keyboard focus has been seen to end up nowhere
    // once the start-up windows came and went; a click on the main window gives it back,
    // as a user would.
    input.tap(tests::xkeys::character('n'), {tests::xkeys::control});
    if (!waitUntil(asking, desktop, 5) && x11.focusedTitle().empty()) {
        input.clickAtScreenCentre();
        input.tap(tests::xkeys::character('n'), {tests::xkeys::control});
    }
    ASSERT_TRUE(waitUntil(asking, desktop, 30)) << ending();

    Program later(folders, {handed.string()}, "later");
    EXPECT_EQ(later.wait().exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the hand-off arrives
    EXPECT_TRUE(asking()) << "the question stays, alone";

    // Discard: the second button. Return stays down until the answer has been carried out.
    const auto discard = [&](const std::function<bool()>& done) {
        input.tap(tests::xkeys::tab);
        input.press(tests::xkeys::enter);
        const bool happened = waitUntil(done, desktop, 30);
        input.release(tests::xkeys::enter);
        return happened;
    };
    ASSERT_TRUE(discard([&] { return !anyTitleHolds(x11, "Unsaved before the crash"); }))
        << "the user's New project was not carried out; " << ending();
    ASSERT_TRUE(waitUntil(asking, desktop, 30)) << "the handed-over project was dropped; " << ending();
    EXPECT_TRUE(discard([&] { return anyTitleHolds(x11, "Handed over"); }))
        << "the handed-over project did not open; " << ending();
    EXPECT_TRUE(desktop.running());
}

} // namespace
} // namespace velmora
