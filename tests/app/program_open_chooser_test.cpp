// The real program's Open project... chooser over a folder this user may not enter.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "model/song.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using tests::giveTo;
using tests::OpenFolders;
using tests::Outcome;
using tests::Program;
using tests::waitUntil;

// A project inside a folder of root's with mode 700, run as nobody: typed into Open
// project...'s chooser, the chooser says what the command line and the recent list say
// of it, and a typed folder of root's is named with whose it is and why, where before
// the chooser showed the folder's name over an empty list with Open greyed and said
// nothing. (The box is a report: a quit closes it and says it on standard error.) The
// session's quit at logout (SIGTERM), with that box over the chooser or after its OK,
// closes the chooser as Escape would and ends the program, which asks nothing over the
// saved song; before, the chooser held the quit until somebody pressed Escape.
TEST(Program, OpenProjectSaysWhyItCannotReachAProjectInAFolderThisUserMayNotEnter)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    if (::geteuid() != 0) {
        std::cout << "Not the administrator: no folder of another user can be made, so this did not run.\n";
        return;
    }
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    const std::string open = "\xE2\x80\x9C";
    const std::string close = "\xE2\x80\x9D";
    struct Case {
        const char* typed; // into the chooser's field, from the home folder it opens in
        const char* what;
        const char* named; // the path the sentence names, under the home folder
        const char* why;
        bool okFirst; // the box's OK before the quit: the chooser alone is open
    };
    const Case cases[] = {
        {"closed/song.vlmp", "project", "closed/song.vlmp", "this user may not reach it", false},
        {"closed/", "folder", "closed", "it belongs to the user root, and this user may not open it", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        OpenFolders folders;
        const auto home = folders / "home";
        Song song = createProjectFromTemplate("house", true, "");
        song.title = "Velmora song";
        saveProjectPackage(song, home / "Velmora song.vlmp");
        std::filesystem::create_directories(home / "closed");
        saveProjectPackage(song, home / "closed/song.vlmp");
        for (const char* sub : {"home", "tmp", "run"})
            giveTo(folders / sub, 65534);
        giveTo(home / "closed", 0);
        std::filesystem::permissions(home / "closed", std::filesystem::perms::owner_all);
        if (::testing::Test::HasFatalFailure())
            return;

        Program user(folders.path, {(home / "Velmora song.vlmp").string()}, "user", home / ".config", true);
        ASSERT_TRUE(user.started());
        const std::string title = "Velmora \xe2\x80\x94 Velmora song";
        if (!waitUntil([&] { return x11.focusedTitle() == title; }, user)) {
            const Outcome outcome = user.wait(1);
            FAIL() << "the song never opened: " << x11.focusedTitle() << "\n" << outcome.err;
        }
        input.tap(tests::xkeys::character('o'), {tests::xkeys::control});
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == "Open Velmora project"; }, user, 30))
            << x11.focusedTitle();
        input.tap(tests::xkeys::enter); // "Project folder (.vlmp)"
        const std::string chooser = "Select the .vlmp project folder";
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == chooser; }, user, 30)) << x11.focusedTitle();
        for (const char* key = c.typed; *key != '\0'; ++key)
            input.tap(tests::xkeys::character(*key));
        input.tap(tests::xkeys::enter);
        // The refusal's box, titled "Velmora" alone, over the chooser, which stays open.
        EXPECT_TRUE(waitUntil([&] { return x11.focusedTitle() == "Velmora"; }, user, 30)) << "nothing was said";
        EXPECT_FALSE(x11.windowsTitled(chooser).empty());
        if (c.okFirst) {
            input.tap(tests::xkeys::enter);
            ASSERT_TRUE(waitUntil([&] { return !x11.anyTitled("Velmora") && x11.focusedTitle() == chooser; }, user, 30))
                << x11.focusedTitle();
        }

        user.signal(SIGTERM);
        const bool ended = waitUntil([&] { return !user.running(); }, user, 60);
        const std::string front = x11.focusedTitle();
        const Outcome outcome = user.wait(1);
        EXPECT_TRUE(ended) << "still running a minute later, \"" << front << "\" in front";
        const std::string sentence = "Velmora cannot open the " + std::string(c.what) + " " + open
            + (home / c.named).string() + close + ": " + c.why + ".\n";
        // Unread, the report goes to standard error; read, it has been said.
        EXPECT_EQ(outcome.err.find("Velmora: " + sentence) != std::string::npos, !c.okFirst) << outcome.err;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err.find("Permission denied"), std::string::npos) << outcome.err;
    }
}

} // namespace
} // namespace velmora
