// The real program without its display: at the start, and when the display goes away.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/song.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/private_display.h"
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using tests::markedRunning;
using tests::openedTime;
using tests::Outcome;
using tests::PrivateFolders;
using tests::Program;
using tests::temporaryRecordingFolders;
using tests::waitUntil;

// Started from a terminal outside a desktop session, the program says why it cannot
// start and ends, instead of crashing at its first window; the session was never
// marked as running, so the next start asks nothing. (With DISPLAY unset the framework
// tries ":0", which the test runner's first display may be.)
TEST(Program, AStartWithoutADisplaySaysWhyAndEndsCleanly)
{
    PrivateFolders folders;
    const std::string given = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", ":65000", 1);
    Program desktop(folders, {}, "desktop");
    if (given.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", given.c_str(), 1);
    ASSERT_TRUE(desktop.started());
    const Outcome outcome = desktop.wait(30);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "Velmora needs a graphical desktop to start: the display \":65000\" cannot be reached.\n");
    const juce::File marker(juce::String((folders / "home/.config/Velmora/Session.json").string()));
    EXPECT_FALSE(markedRunning(marker)) << marker.loadFileAsString();
}

// The X server goes away under the program (it crashed or was killed, its session ended):
// the program says why on standard error and ends with status 1. Over a saved song it
// marks the session ended first, so the next start opens its song without "Start Velmora
// safely?"; unsaved work is kept as after a crash, and the next start offers it.
TEST(Program, ALostDisplayEndsTheProgramWithItsReasonAndASavedSessionMarkedEnded)
{
    const std::string unsavedTitle = "Unsaved before the display went";
    for (const bool unsaved : {false, true}) {
        SCOPED_TRACE(unsaved ? "unsaved work" : "a saved song");
        PrivateFolders folders;
        const auto settings = folders / "home/.config/Velmora";
        const juce::File marker(juce::String((settings / "Session.json").string()));
        const auto song = folders / "Saved song.vlmp";
        saveProjectPackage(createProjectFromTemplate("house", true, ""), song);
        const auto recovery = settings / "Recording" / "Recovery.vlmp";
        if (unsaved) {
            // Work kept from a crashed session, to be recovered unsaved at the start.
            Song work = createProjectFromTemplate("house", true, "");
            work.title = unsavedTitle;
            std::filesystem::create_directories(recovery.parent_path());
            saveProjectPackage(work, recovery);
            marker.replaceWithText("{\"uncleanSession\": true, \"loadingPlugin\": \"\"}");
        }

        std::string display;
        Outcome outcome;
        {
            tests::PrivateDisplay own;
            if (!own.missing().empty())
                VELMORA_SKIP_WITHOUT_SETUP() << own.missing();
            display = std::getenv("DISPLAY");
            Program desktop(folders, unsaved ? std::vector<std::string>{} : std::vector<std::string>{song.string()},
                            "desktop");
            ASSERT_TRUE(desktop.started());
            if (!unsaved) {
                ASSERT_TRUE(waitUntil([&] { return openedTime(settings, song) > 0 && markedRunning(marker); }, desktop))
                    << "the song never opened";
            } else {
                // The program's connections alone go with the server: the test's are closed first.
                std::optional<tests::X11PropertyReader> x11(std::in_place);
                std::optional<tests::XServerInput> input(std::in_place);
                if (!x11->ready() || !input->ready())
                    VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
                ASSERT_TRUE(waitUntil([&] { return x11->focusedTitle() == "Start Velmora safely?"; }, desktop));
                // "Recover without outside plug-ins", the third button; Return stays down until
                // the prompt has gone, as its release would press the first button.
                input->tap(tests::xkeys::tab);
                input->tap(tests::xkeys::tab);
                input->press(tests::xkeys::enter);
                const bool recovered =
                    waitUntil([&] { return x11->focusedTitle().find(unsavedTitle) != std::string::npos; }, desktop, 30);
                input->release(tests::xkeys::enter);
                ASSERT_TRUE(recovered) << "the kept work did not open";
                // This session's own recovery of that work.
                ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(recovery); }, desktop))
                    << "the unsaved work was never kept";
                input.reset();
                x11.reset();
            }
            own.kill();
            outcome = desktop.wait(30);
        }
        const std::string sentence = "Velmora closed because the display \"" + display + "\" went away."
            + (unsaved ? " The next start offers the unsaved work that recovery kept." : "") + "\n";
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_TRUE(outcome.err.size() >= sentence.size()
                    && outcome.err.compare(outcome.err.size() - sentence.size(), sentence.size(), sentence) == 0)
            << outcome.err;
        EXPECT_EQ(markedRunning(marker), unsaved) << marker.loadFileAsString();

        // The next start, on a display of its own.
        tests::PrivateDisplay next;
        ASSERT_TRUE(next.missing().empty()) << next.missing();
        if (!unsaved) {
            const auto before = openedTime(settings, song);
            Program again(folders, {song.string()}, "again");
            ASSERT_TRUE(waitUntil([&] { return openedTime(settings, song) > before; }, again))
                << "the song never opened: was the start asked to be safe?";
            again.signal(SIGTERM);
            EXPECT_EQ(again.wait().exitCode, 0);
            continue;
        }
        // Asked, and the work of the session whose display went is the work it offers
        // (named in the marker before the prompt shows).
        Program again(folders, {}, "again");
        const auto kept = [&] { return juce::JSON::parse(marker)["keptRecovery"].toString().toStdString(); };
        ASSERT_TRUE(waitUntil([&] { return !kept().empty(); }, again)) << marker.loadFileAsString();
        EXPECT_FALSE(std::filesystem::exists(recovery));
        EXPECT_EQ(openProjectPackage(kept()).title, unsavedTitle);
        tests::X11PropertyReader x11;
        EXPECT_TRUE(waitUntil([&] { return x11.focusedTitle() == "Start Velmora safely?"; }, again));
        again.signal(SIGTERM);
        EXPECT_EQ(again.wait().exitCode, 0);
    }
}

// A self-check whose display goes away says so and leaves no private temporary folder:
// before, the X library ended it with status 1 and not a word, and the last lines on
// standard error were the refusals the Add effect checks provoke on purpose ("This
// channel already has eight effects..."), which read as if one of them had escaped.
TEST(Program, ASelfCheckWhoseDisplayGoesAwaySaysSoAndLeavesNoTemporaryFolder)
{
    const std::string fixtures = std::string(VELMORA_BINARY_DIR) + "/test_plugins/";
    PrivateFolders folders;
    std::string display;
    Outcome outcome;
    {
        tests::PrivateDisplay own;
        if (!own.missing().empty())
            VELMORA_SKIP_WITHOUT_SETUP() << own.missing();
        display = std::getenv("DISPLAY");
        Program check(
            folders,
            {"--plugin-integration-test", fixtures + "Velmora Test Synth.vst3", fixtures + "Velmora Test Effect.vst3"},
            "check");
        ASSERT_TRUE(check.started());
        const auto out = folders / "check.out";
        const auto said = [&](const char* line) {
            std::ifstream in(out);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().find(line) != std::string::npos;
        };
        // The Add effect checks are under way: the stage of the run the failure was seen in.
        ASSERT_TRUE(waitUntil([&] { return said("Actual Workspace integration passed"); }, check, 120))
            << "the check never reached its Add effect stage";
        own.kill();
        outcome = check.wait(60);
    }
    const std::string sentence = "Velmora closed because the display \"" + display + "\" went away.\n";
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_TRUE(outcome.err.size() >= sentence.size()
                && outcome.err.compare(outcome.err.size() - sentence.size(), sentence.size(), sentence) == 0)
        << outcome.err;
    // Said once, also when a plug-in's own framework finds its connection broken too.
    EXPECT_EQ(outcome.err.find("went away"), outcome.err.rfind("went away")) << outcome.err;
    for (const auto& entry : std::filesystem::directory_iterator(folders / "tmp"))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// With a settings folder whose recording folder cannot be used, the session records in a
// folder of its own in the temporary folder; when the display goes away the program ends
// with its sentence and removes that folder, as a quit does, without waiting for the
// next start to sweep it. Over an unsaved edit the sentence says it could not be kept and
// names the recording folder, the one place that cannot be used, with why.
TEST(Program, ALostDisplayLeavesNoTemporaryRecordingFolder)
{
    for (const bool unsaved : {false, true}) {
        SCOPED_TRACE(unsaved ? "an unsaved edit" : "a saved song");
        PrivateFolders folders;
        const auto settings = folders / "home/.config/Velmora";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "Recording") << "not a folder";
        const auto song = folders / "Velmora song.vlmp";
        Song saved = createProjectFromTemplate("house", true, "");
        saved.title = "Velmora song";
        saveProjectPackage(saved, song);
        std::string display;
        Outcome outcome;
        {
            tests::PrivateDisplay own;
            if (!own.missing().empty())
                VELMORA_SKIP_WITHOUT_SETUP() << own.missing();
            display = std::getenv("DISPLAY");
            Program desktop(folders, {song.string()}, "desktop");
            ASSERT_TRUE(desktop.started());
            {
                // The program's connections alone go with the server: the test's are closed first.
                tests::X11PropertyReader x11;
                const std::string title = "Velmora \xe2\x80\x94 Velmora song";
                ASSERT_TRUE(waitUntil([&] { return !x11.windowsTitled(title).empty(); }, desktop))
                    << "the song never opened";
                ASSERT_TRUE(waitUntil([&] { return !temporaryRecordingFolders(folders / "tmp").empty(); }, desktop))
                    << "the session made no temporary recording folder";
                if (unsaved) {
                    tests::XServerInput input;
                    if (!x11.ready() || !input.ready())
                        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
                    const std::string box = "Recording folder not usable";
                    ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == box; }, desktop, 30))
                        << x11.focusedTitle();
                    input.tap(tests::xkeys::enter);
                    ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == title; }, desktop, 30))
                        << x11.focusedTitle();
                    // Select all clips and duplicate them: the title marks the edit as unsaved.
                    for (int attempt = 0; attempt < 3 && x11.focusedTitle() != title + " *"; ++attempt) {
                        if (attempt > 0)
                            input.clickAtScreenCentre();
                        input.tap(tests::xkeys::character('a'), {tests::xkeys::control});
                        input.tap(tests::xkeys::character('d'), {tests::xkeys::control});
                        waitUntil([&] { return x11.focusedTitle() == title + " *"; }, desktop, 20);
                    }
                    ASSERT_EQ(x11.focusedTitle(), title + " *") << "the edit never came";
                }
            }
            own.kill();
            outcome = desktop.wait(30);
        }
        const std::string sentence = "Velmora closed because the display \"" + display + "\" went away."
            + (unsaved ? " Its unsaved work could not be kept: recovery keeps it in "
                       + (settings / "Recording").string() + ", which cannot be used: it is a file, not a folder."
                       : "")
            + "\n";
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_TRUE(outcome.err.size() >= sentence.size()
                    && outcome.err.compare(outcome.err.size() - sentence.size(), sentence.size(), sentence) == 0)
            << outcome.err;
        for (const auto& name : temporaryRecordingFolders(folders / "tmp"))
            ADD_FAILURE() << name << " was left behind";
    }
}

} // namespace
} // namespace velmora
