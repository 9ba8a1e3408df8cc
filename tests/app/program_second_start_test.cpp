// A second start of the real program while one runs: what it hands over, and when.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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
    // The later start ends only once this copy has taken its song, so the hand-off is here.
    EXPECT_EQ(later.wait().exitCode, 0);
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

// A run as the administrator with this user's runtime folder (as sudo -E keeps it) leaves
// the lock file there the administrator's, mode 600. The user's first start still runs and
// says what it found; a second start with a song, as a file manager runs it, hands the song
// to the first and ends, and nothing takes the running copy for a crash. The file stays.
TEST(Program, TheAdministratorsLockFileStillLeavesOneCopyThatSaysWhatItFound)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    if (::geteuid() != 0) {
        std::cout << "Not the administrator: no file of another user can be left, so this did not run.\n";
        return;
    }
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    const uid_t nobody = 65534;
    tests::OpenFolders folders;
    const auto lock = folders / "run/velmora.lock";
    std::ofstream(lock) << "";
    std::filesystem::permissions(lock, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto handed = folders / "home/Other song.vlmp";
    Song song = createProjectFromTemplate("house", true, "");
    song.title = "Other song";
    saveProjectPackage(song, handed);
    for (const char* sub : {"home", "tmp", "run"})
        tests::giveTo(folders / sub, nobody);
    ASSERT_EQ(::lchown(lock.c_str(), 0, 0), 0);
    if (::testing::Test::HasFatalFailure())
        return;

    Program first(folders.path, {}, "first", {}, true);
    ASSERT_TRUE(first.started());
    const std::string box = "Lock file not usable";
    EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled(box).empty(); }, first))
        << "nothing said what the start found; the program " << (first.running() ? "runs" : "ended");
    if (waitUntil([&] { return x11.focusedTitle() == box; }, first, 30))
        input.tap(tests::xkeys::enter);
    EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(box).empty(); }, first, 30));

    const std::string safeStart = "Start Velmora safely?";
    Program second(folders.path, {handed.string()}, "second", {}, true);
    ASSERT_TRUE(second.started());
    // A second copy would ask and wait for the answer: the wait ends at either.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (second.running() && x11.windowsTitled(safeStart).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(x11.windowsTitled(safeStart).empty()) << "a second copy took the running one for a crash";
    const Outcome ended = second.wait(1);
    EXPECT_EQ(ended.exitCode, 0) << "the second start did not end\n" << ended.err;
    EXPECT_EQ(ended.out, "");
    EXPECT_TRUE(waitUntil([&] { return anyTitleHolds(x11, "Velmora \xe2\x80\x94 Other song"); }, first))
        << "the first copy never opened the song handed to it";
    EXPECT_TRUE(x11.windowsTitled(safeStart).empty());
    EXPECT_TRUE(first.running());

    first.signal(SIGTERM);
    const Outcome outcome = first.wait();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("Velmora cannot use its lock file " + lock.string()
                               + ": it belongs to the user root (mode 600). It finds a running copy of this user "
                                 "another way, so a later start still hands its song to this one. To remove it, run: "
                                 "rm -f "
                               + lock.string()),
              std::string::npos)
        << outcome.err;
    struct stat status {};
    ASSERT_EQ(::lstat(lock.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

} // namespace
} // namespace velmora
