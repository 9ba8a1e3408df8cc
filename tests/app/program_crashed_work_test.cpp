// A crashed session's work at the real program's next starts: offered, recovered, and its leftovers swept.

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/song.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/inode_marks.h"
#include "tests/support/setup_skip.h"
#include "tests/support/unwritable_folder.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using tests::markedRunning;
using tests::Outcome;
using tests::PrivateFolders;
using tests::Program;
using tests::recoverAtTheSafeStart;
using tests::temporaryRecordingFolders;
using tests::waitUntil;

// After a crash with unsaved work, a start keeps that work aside and offers it at
// "Start Velmora safely?". A start quit there (the session at logout) or killed there
// began no session: every later start offers the same kept work, until one is answered.
TEST(Program, AQuitAtTheSafeStartPromptKeepsOfferingTheKeptWork)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    PrivateFolders folders;
    const auto settings = folders / "home/.config/Velmora";
    const juce::File marker(juce::String((settings / "Session.json").string()));
    // What a crashed session with unsaved work leaves behind.
    Song work = createProjectFromTemplate("house", true, "");
    work.title = "Unsaved before the crash";
    std::filesystem::create_directories(settings / "Recording");
    saveProjectPackage(work, settings / "Recording" / "Recovery.vlmp");
    marker.replaceWithText("{\"uncleanSession\": true, \"loadingPlugin\": \"\"}");
    const auto prompt = "Start Velmora safely?";
    const auto asking = [&] { return x11.focusedTitle() == prompt; };

    for (const int quit : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(::strsignal(quit));
        Program desktop(folders, {}, "desktop");
        ASSERT_TRUE(desktop.started());
        ASSERT_TRUE(waitUntil(asking, desktop));
        desktop.signal(quit);
        EXPECT_EQ(desktop.wait().exitCode, quit == SIGKILL ? 128 + SIGKILL : 0);
        EXPECT_TRUE(markedRunning(marker)) << "no session began";
    }

    // The third button, "Recover without outside plug-ins", opens the kept work. Return
    // stays down until the prompt has gone: its release alone would press the first
    // button, whose key it also is.
    Program desktop(folders, {}, "desktop");
    ASSERT_TRUE(waitUntil(asking, desktop));
    input.tap(tests::xkeys::tab);
    input.tap(tests::xkeys::tab);
    input.press(tests::xkeys::enter);
    const auto answered = [&] {
        const auto titles = x11.titles();
        return std::find(titles.begin(), titles.end(), prompt) == titles.end();
    };
    EXPECT_TRUE(waitUntil(answered, desktop));
    input.release(tests::xkeys::enter);
    const auto recovered = [&] {
        const auto titles = x11.titles();
        return std::any_of(titles.begin(), titles.end(), [](const std::string& title) {
            return title.find("Unsaved before the crash") != std::string::npos;
        });
    };
    EXPECT_TRUE(waitUntil(recovered, desktop, 30)) << "the start did not offer the kept work";
}

// A session of the saved song "Crashed song" (in the private folders) with two edits,
// killed once recovery has kept them in the recording folder.
void crashWithUnsavedWork(const PrivateFolders& folders, tests::X11PropertyReader& x11, tests::XServerInput& input)
{
    const auto settings = folders / "home/.config/Velmora";
    Song crashed = createProjectFromTemplate("house", true, "");
    crashed.title = "Crashed song";
    saveProjectPackage(crashed, folders / "Crashed song.vlmp");
    Program desktop(folders, {(folders / "Crashed song.vlmp").string()}, "crashed");
    ASSERT_TRUE(desktop.started());
    const juce::File marker(juce::String((settings / "Session.json").string()));
    ASSERT_TRUE(waitUntil(
        [&] { return x11.focusedTitle() == "Velmora \xe2\x80\x94 Crashed song" && markedRunning(marker); }, desktop))
        << "the song never opened";
    const auto kept = [&] { return std::filesystem::exists(settings / "Recording/Recovery.vlmp"); };
    for (int attempt = 0; attempt < 3 && !kept(); ++attempt) {
        if (attempt > 0)
            input.clickAtScreenCentre();
        // Select all clips, and duplicate them twice.
        input.tap(tests::xkeys::character('a'), {tests::xkeys::control});
        input.tap(tests::xkeys::character('d'), {tests::xkeys::control});
        input.tap(tests::xkeys::character('d'), {tests::xkeys::control});
        waitUntil(kept, desktop, 20);
    }
    ASSERT_TRUE(kept()) << "recovery never kept the edits";
    desktop.signal(SIGKILL);
    ASSERT_EQ(desktop.wait().exitCode, 128 + SIGKILL);
}

// At "Start Velmora safely?" (focused): Escape starts normally, and the song named on the
// command line opens; or the third button recovers the kept work. Then the box that says
// the recording folder cannot be used comes, and Return closes it.
void answerThePromptAndTheRecordingBox(tests::X11PropertyReader& x11, tests::XServerInput& input, Program& desktop,
                                       bool recover, const std::string& expectedTitle)
{
    if (recover)
        EXPECT_TRUE(recoverAtTheSafeStart(input, x11, desktop));
    else
        input.tap(tests::xkeys::escape);
    EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled(expectedTitle).empty(); }, desktop))
        << "no window titled " << expectedTitle;
    const std::string box = "Recording folder not usable";
    if (waitUntil([&] { return x11.focusedTitle() == box; }, desktop, 30))
        input.tap(tests::xkeys::enter);
    EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(box).empty(); }, desktop, 30));
}

// A crash with unsaved work, then a recording folder this user cannot write: each start,
// also with a song named on the command line, offers the kept work from where it is at
// "Start Velmora safely?" (never a box with only Quit), and goes on: the song opens, or
// the kept work. A clean end does not forget it while the folder stays so. And the
// temporary folder a killed session recorded in is gone at the next start.
TEST(Program, ACrashedSessionsWorkInAnUnwritableRecordingFolderIsOfferedAndTheStartGoesOn)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    PrivateFolders folders;
    const auto settings = folders / "home/.config/Velmora";
    const juce::File marker(juce::String((settings / "Session.json").string()));
    crashWithUnsavedWork(folders, x11, input);
    if (::testing::Test::HasFatalFailure())
        return;
    const auto song = folders / "Velmora song.vlmp";
    Song saved = createProjectFromTemplate("house", true, "");
    saved.title = "Velmora song";
    saveProjectPackage(saved, song);
    tests::UnwritableFolder unwritable(settings / "Recording");
    ASSERT_FALSE(unwritable.how().empty()) << "no way to make a folder unwritable here";
    SCOPED_TRACE(unwritable.how());
    const char* const prompt = "Start Velmora safely?";
    const std::string songTitle = "Velmora \xe2\x80\x94 Velmora song";

    std::vector<std::string> leftByTheKill;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Program desktop(folders, {song.string()}, "start-" + std::to_string(start));
        ASSERT_TRUE(desktop.started());
        const bool asked = waitUntil([&] { return x11.focusedTitle() == prompt; }, desktop);
        EXPECT_TRUE(x11.windowsTitled("Unsaved work could not be kept").empty());
        ASSERT_TRUE(asked) << "the kept work was not offered";
        for (const auto& name : leftByTheKill)
            EXPECT_FALSE(std::filesystem::exists(folders / "tmp" / name)) << name << " was left behind";
        const bool recover = start == 1;
        answerThePromptAndTheRecordingBox(x11, input, desktop, recover,
                                          recover ? "Velmora \xe2\x80\x94 Crashed song" : songTitle);
        EXPECT_TRUE(std::filesystem::exists(settings / "Recording/Recovery.vlmp"));
        if (start == 1) {
            leftByTheKill = temporaryRecordingFolders(folders / "tmp");
            EXPECT_FALSE(leftByTheKill.empty());
            desktop.signal(SIGKILL);
            EXPECT_EQ(desktop.wait().exitCode, 128 + SIGKILL);
            continue;
        }
        desktop.signal(SIGTERM);
        const Outcome outcome = desktop.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_FALSE(markedRunning(marker));
    }
}

// A session whose recording folder cannot be used records in a folder of its own in the
// temporary folder; killed, it cannot remove it, so the next start removes it.
TEST(Program, TheTemporaryRecordingFolderOfAKilledSessionIsGoneAtTheNextStart)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    PrivateFolders folders;
    std::filesystem::create_directories(folders / "home/.config/Velmora");
    std::ofstream(folders / "home/.config/Velmora/Recording") << "not a folder";
    const auto song = folders / "Velmora song.vlmp";
    Song saved = createProjectFromTemplate("house", true, "");
    saved.title = "Velmora song";
    saveProjectPackage(saved, song);
    const std::string title = "Velmora \xe2\x80\x94 Velmora song";
    std::vector<std::string> killed;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Program desktop(folders, {song.string()}, "start-" + std::to_string(start));
        ASSERT_TRUE(desktop.started());
        // The killed session asks at the next start; Escape starts normally.
        if (start == 1 && waitUntil([&] { return x11.focusedTitle() == "Start Velmora safely?"; }, desktop))
            input.tap(tests::xkeys::escape);
        ASSERT_TRUE(waitUntil([&] { return !x11.windowsTitled(title).empty(); }, desktop)) << "the song never opened";
        const auto now = temporaryRecordingFolders(folders / "tmp");
        if (start == 0) {
            killed = now;
            ASSERT_EQ(killed.size(), 1u) << "the session made no temporary recording folder";
            desktop.signal(SIGKILL);
            EXPECT_EQ(desktop.wait().exitCode, 128 + SIGKILL);
            EXPECT_TRUE(std::filesystem::is_directory(folders / "tmp" / killed[0]));
        } else {
            EXPECT_TRUE(std::find(now.begin(), now.end(), killed[0]) == now.end()) << killed[0] << " was left behind";
        }
    }
}

// The recording folder moved aside, with a file in its place, for one start (the old box
// told the user to move it): that start cannot look for the crashed session's work and
// goes on with the song. Once the folder is back, the next start offers the work again.
TEST(Program, ACrashedSessionsWorkMovedAsideWithItsFolderIsOfferedWhenTheFolderIsBack)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    PrivateFolders folders;
    const auto settings = folders / "home/.config/Velmora";
    crashWithUnsavedWork(folders, x11, input);
    if (::testing::Test::HasFatalFailure())
        return;
    const auto song = folders / "Velmora song.vlmp";
    Song saved = createProjectFromTemplate("house", true, "");
    saved.title = "Velmora song";
    saveProjectPackage(saved, song);
    const char* const prompt = "Start Velmora safely?";
    std::filesystem::rename(settings / "Recording", folders / "Recording aside");
    std::ofstream(settings / "Recording") << "not a folder";
    {
        Program desktop(folders, {song.string()}, "aside");
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == prompt; }, desktop));
        answerThePromptAndTheRecordingBox(x11, input, desktop, false, "Velmora \xe2\x80\x94 Velmora song");
        desktop.signal(SIGTERM);
        EXPECT_EQ(desktop.wait().exitCode, 0);
    }
    std::filesystem::remove(settings / "Recording");
    std::filesystem::rename(folders / "Recording aside", settings / "Recording");
    Program desktop(folders, {song.string()}, "back");
    ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == prompt; }, desktop)) << "the kept work was not offered";
    EXPECT_TRUE(recoverAtTheSafeStart(input, x11, desktop));
    EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled("Velmora \xe2\x80\x94 Crashed song").empty(); }, desktop))
        << "the start did not offer the kept work";
}

// The song's parts: its phrases and clips, which the duplicating edits add to.
std::size_t partsIn(const Song& song)
{
    std::size_t parts = 0;
    for (const auto& track : song.tracks)
        parts += track.phrases.size() + track.audioClips.size() + track.midiClips.size();
    return parts;
}

// After a normal session (the song edited, saved, quit; the recovery package still holds
// the song as saved), the session marker is made unusable. Each later start opens the song
// without asking anything, two sessions that edit and save it end like the first, and the
// start after them offers nothing: recovery's record says the kept copy is saved. Crash
// recovery stays on without the marker, so a session killed with unsaved edits leaves
// them, and the next start offers exactly them, and recovers them.
TEST(Program, AnUnusableSessionMarkerOffersOnlyTheEditsACrashLeftUnsaved)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    struct Case {
        const char* name;
        // Makes the marker in the settings folder unusable; false where it cannot be done.
        std::function<bool(const std::filesystem::path&)> make;
        std::function<void(const std::filesystem::path&)> undo = [](const auto&) {};
    };
    std::vector<Case> cases = {
        {"a folder",
         [](const auto& settings) {
             std::filesystem::remove(settings / "Session.json");
             std::filesystem::create_directory(settings / "Session.json");
             return true;
         }},
        {"a link to a read-only file",
         [](const auto& settings) {
             std::filesystem::rename(settings / "Session.json", settings / "Session kept.json");
             std::filesystem::permissions(settings / "Session kept.json",
                                          std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                              | std::filesystem::perms::others_read);
             std::filesystem::create_symlink("Session kept.json", settings / "Session.json");
             return true;
         }},
    };
    // Permission bits stop only a user who is not the administrator; the immutable mark
    // stops the administrator too.
    if (::geteuid() != 0)
        cases.push_back({"a read-only file", [](const auto& settings) {
                             std::filesystem::permissions(settings / "Session.json",
                                                          std::filesystem::perms::owner_read
                                                              | std::filesystem::perms::group_read
                                                              | std::filesystem::perms::others_read);
                             return true;
                         }});
    else
        cases.push_back(
            {"an immutable file",
             [](const auto& settings) { return tests::setInodeMark(settings / "Session.json", FS_IMMUTABLE_FL, true); },
             [](const auto& settings) { tests::setInodeMark(settings / "Session.json", FS_IMMUTABLE_FL, false); }});
    const char* const prompt = "Start Velmora safely?";
    const std::string box = "Settings files not usable";
    const std::string title = "Velmora \xe2\x80\x94 Velmora song";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateFolders folders;
        const auto settings = folders / "home/.config/Velmora";
        const auto package = settings / "Recording/Recovery.vlmp";
        const auto song = folders / "Velmora song.vlmp";
        Song first = createProjectFromTemplate("house", true, "");
        first.title = "Velmora song";
        saveProjectPackage(first, song);

        // Starts the program on the song and brings its window up, answering the box that
        // names the unusable marker; false when a prompt asked first (it is answered with
        // "Start normally" then, so that the test goes on).
        const auto start = [&](Program& desktop, bool markerUnusable) {
            bool asked = false;
            EXPECT_TRUE(waitUntil(
                [&] {
                    if (x11.focusedTitle() == prompt && !asked) {
                        asked = true;
                        input.tap(tests::xkeys::escape);
                    }
                    return !x11.windowsTitled(title).empty();
                },
                desktop))
                << "the song never opened";
            if (markerUnusable) {
                EXPECT_TRUE(waitUntil([&] { return x11.focusedTitle() == box; }, desktop, 30))
                    << "nothing named the marker";
                input.tap(tests::xkeys::enter);
                EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(box).empty(); }, desktop, 30));
            }
            EXPECT_TRUE(waitUntil([&] { return x11.focusedTitle() == title; }, desktop, 30)) << x11.focusedTitle();
            return !asked;
        };
        // The parts of the package recovery keeps, once no checkpoint is halfway written.
        const auto keptParts = [&]() -> std::optional<std::size_t> {
            for (const auto& entry : std::filesystem::directory_iterator(package.parent_path()))
                if (entry.path().filename().string().rfind(".velmora-recovery-", 0) == 0)
                    return std::nullopt;
            try {
                return partsIn(openProjectPackage(package));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        // Duplicates every clip, until recovery has written the edit.
        const auto edit = [&](Program& desktop) {
            const auto before = tests::packageState(package);
            const auto written = [&] { return tests::packageState(package) != before && keptParts().has_value(); };
            for (int attempt = 0; attempt < 3 && !written(); ++attempt) {
                if (attempt > 0)
                    input.clickAtScreenCentre();
                input.tap(tests::xkeys::character('a'), {tests::xkeys::control});
                input.tap(tests::xkeys::character('d'), {tests::xkeys::control});
                waitUntil(written, desktop, 20);
            }
            EXPECT_TRUE(written()) << "crash recovery did not keep the edit";
        };
        const auto saveAndQuit = [&](Program& desktop) {
            const auto before = tests::packageState(song);
            input.tap(tests::xkeys::character('s'), {tests::xkeys::control});
            EXPECT_TRUE(waitUntil([&] { return tests::packageState(song) != before; }, desktop, 30))
                << "the song was not saved";
            desktop.signal(SIGTERM);
            const Outcome outcome = desktop.wait();
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        };

        {
            Program desktop(folders, {song.string()}, "normal");
            ASSERT_TRUE(desktop.started());
            start(desktop, false);
            edit(desktop);
            saveAndQuit(desktop);
        }
        ASSERT_FALSE(markedRunning(juce::File(juce::String((settings / "Session.json").string()))));
        ASSERT_TRUE(std::filesystem::is_directory(package)) << "recovery kept nothing of the normal session";
        if (!c.make(settings)) {
            std::cout << "This user or file system cannot make \"" << c.name << "\": the case did not run.\n";
            continue;
        }
        for (int session = 0; session < 2; ++session) {
            SCOPED_TRACE("saved session " + std::to_string(session));
            Program desktop(folders, {song.string()}, "saved-" + std::to_string(session));
            ASSERT_TRUE(desktop.started());
            EXPECT_TRUE(start(desktop, true)) << "the start asked although nothing crashed";
            edit(desktop);
            saveAndQuit(desktop);
        }
        const std::size_t savedParts = partsIn(openProjectPackage(song));
        {
            Program desktop(folders, {song.string()}, "after");
            ASSERT_TRUE(desktop.started());
            EXPECT_TRUE(start(desktop, true)) << "the start offered work that was saved";
            // Unsaved edits, and a crash.
            edit(desktop);
            desktop.signal(SIGKILL);
            EXPECT_EQ(desktop.wait().exitCode, 128 + SIGKILL);
        }
        EXPECT_EQ(partsIn(openProjectPackage(song)), savedParts);
        ASSERT_TRUE(std::filesystem::is_directory(package));
        const std::size_t unsavedParts = partsIn(openProjectPackage(package));
        EXPECT_GT(unsavedParts, savedParts) << "recovery did not keep the unsaved edit";

        // The next start offers the crash's edits; "Recover without outside plug-ins" opens them.
        Program desktop(folders, {song.string()}, "crashed");
        ASSERT_TRUE(desktop.started());
        ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == prompt; }, desktop)) << "the edits were not offered";
        EXPECT_TRUE(recoverAtTheSafeStart(input, x11, desktop));
        EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled(title).empty(); }, desktop)) << "nothing opened";
        if (waitUntil([&] { return x11.focusedTitle() == box; }, desktop, 30))
            input.tap(tests::xkeys::enter);
        // The offered copy went aside; the recovered edits are this session's unsaved work,
        // which recovery keeps again.
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(package.parent_path()))
            if (entry.path().filename().string().rfind("Recovery before restart ", 0) == 0)
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u) << "the offered edits were not kept aside";
        EXPECT_EQ(partsIn(openProjectPackage(aside.front())), unsavedParts);
        EXPECT_TRUE(waitUntil([&] { return keptParts() == unsavedParts; }, desktop, 30))
            << "the recovered edits are not kept as unsaved work";
        desktop.signal(SIGKILL);
        desktop.wait();
        c.undo(settings);
    }
}

} // namespace
} // namespace velmora
