// A quit while the real program exports: it waits for the export, and for a failure's OK.

#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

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

using tests::markedRunning;
using tests::Outcome;
using tests::PrivateFolders;
using tests::Program;
using tests::waitUntil;

// A saved song whose export renders for a few seconds.
Song songThatTakesAMomentToExport()
{
    Song song = createProjectFromTemplate("house", true, "");
    song.arrangementBars = 48;
    return song;
}

// An export into `folder` runs while its staging file is there.
bool exportRuns(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".partial")
            return true;
    return false;
}

// Once the saved song "Saved song" is open in `desktop` (its window focused, the session
// marked running), Export > Song mix (Ctrl+E), "Choose where to save..." and the offered
// file beside the song, by the keyboard, until the export runs in `folder`; `mainWindow`
// is the song's window. On a loaded machine the focus has been seen to end up nowhere
// once the start-up windows came and went; a click on the main window gives it back.
void exportTheOpenedSongsMix(tests::X11PropertyReader& x11, tests::XServerInput& input, Program& desktop,
                             const juce::File& marker, const std::filesystem::path& folder, unsigned long& mainWindow)
{
    const std::string title = "Velmora \xe2\x80\x94 Saved song";
    ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == title && markedRunning(marker); }, desktop))
        << "the song never opened";
    mainWindow = x11.windowsTitled(title).front();
    const auto focused = [&](const char* window) { return [&x11, window] { return x11.focusedTitle() == window; }; };
    input.tap(tests::xkeys::character('e'), {tests::xkeys::control});
    if (!waitUntil(focused("Export audio"), desktop, 5)) {
        input.clickAtScreenCentre();
        input.tap(tests::xkeys::character('e'), {tests::xkeys::control});
    }
    ASSERT_TRUE(waitUntil(focused("Export audio"), desktop, 30));
    input.tap(tests::xkeys::enter);
    ASSERT_TRUE(waitUntil(focused("Save stereo WAV mix as"), desktop, 30));
    input.tap(tests::xkeys::enter);
    ASSERT_TRUE(waitUntil([&] { return exportRuns(folder); }, desktop, 30)) << "the export never started";
}

// At a logout the session asks the program to quit whenever it likes, also while a saved
// song exports: SIGTERM, often with SIGHUP and SIGINT, or the window manager's close. The
// quit waits for the export ("Velmora is still working"), and "Export finished", which
// only reports, does not hold it up once the export is saved: nobody is there to click
// it. The program ends with status 0 and the session marked ended, so the next start
// asks nothing; what the box said is in the log.
TEST(Program, AQuitDuringTheExportOfASavedSongEndsTheProgramOnceTheExportIsSaved)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    enum class Quit { terminate, everySignal, windowClose };
    struct Case {
        const char* name;
        bool windowManager;
        Quit quit;
    };
    const Case cases[] = {
        {"SIGTERM", false, Quit::terminate},
        {"SIGTERM, SIGHUP and SIGINT under a window manager", true, Quit::everySignal},
        {"the window's close under a window manager", true, Quit::windowClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<tests::PrivateWindowManager> manager;
        if (c.windowManager) {
            manager.emplace();
            if (!manager->missing().empty())
                VELMORA_SKIP_WITHOUT_SETUP() << manager->missing();
        }
        PrivateFolders folders;
        const auto song = folders / "Saved song.vlmp";
        const auto mix = folders / "Saved song.wav";
        saveProjectPackage(songThatTakesAMomentToExport(), song);
        const juce::File marker(juce::String((folders / "home/.config/Velmora/Session.json").string()));
        Program desktop(folders, {song.string()}, "desktop");
        ASSERT_TRUE(desktop.started());
        unsigned long mainWindow = 0;
        ASSERT_NO_FATAL_FAILURE(exportTheOpenedSongsMix(x11, input, desktop, marker, folders.path, mainWindow));

        switch (c.quit) {
        case Quit::terminate:
            desktop.signal(SIGTERM);
            break;
        case Quit::everySignal:
            for (const int quitSignal : {SIGTERM, SIGHUP, SIGINT})
                desktop.signal(quitSignal);
            break;
        case Quit::windowClose:
            input.askWindowManagerToClose(mainWindow);
            break;
        }
        const bool ended = waitUntil([&] { return !desktop.running(); }, desktop, 60);
        const std::string front = x11.focusedTitle();
        const Outcome outcome = desktop.wait(1);
        EXPECT_TRUE(ended) << "still running a minute later, \"" << front << "\" in front";
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_TRUE(std::filesystem::exists(mix)) << "it ended before the export was saved";
        EXPECT_FALSE(exportRuns(folders.path));
        EXPECT_FALSE(markedRunning(marker)) << "the next start would ask \"Start Velmora safely?\"";
        EXPECT_NE(outcome.err.find("Export finished: Saved 24-bit WAV"), std::string::npos) << outcome.err;
    }
}

// A file system of the test's own, too small for an audio export: a private tmpfs of a
// few megabytes, unmounted at the end. Empty while it is mounted; otherwise why not.
struct SmallFileSystem {
    explicit SmallFileSystem(std::filesystem::path place) : path(std::move(place))
    {
        std::filesystem::create_directories(path);
        if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0700") != 0)
            problem = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (problem.empty() && ::umount2(path.c_str(), 0) != 0)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    std::filesystem::path path;
    std::string problem;
};

// A saved song on a disk too small for its export; Export > Song mix, the offered file,
// then the quit (SIGTERM, or the window's close under a window manager): "Velmora is
// still working" waits for the export, which fails ("Not enough disk space for this audio
// export."). That failure is the only word on why there is no file, so it waits for its
// OK as unsaved work would (a report such as "Export finished" does not); after the OK
// the quit goes on and the program ends as over any saved song.
TEST(Program, AFailedExportDuringAQuitWaitsForItsOk)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    struct Case {
        const char* name;
        bool windowManager;
    };
    for (const Case c : {Case{"SIGTERM", false}, Case{"the window's close under a window manager", true}}) {
        SCOPED_TRACE(c.name);
        std::optional<tests::PrivateWindowManager> manager;
        if (c.windowManager) {
            manager.emplace();
            if (!manager->missing().empty())
                VELMORA_SKIP_WITHOUT_SETUP() << manager->missing();
        }
        PrivateFolders folders;
        const SmallFileSystem disk(folders / "small disk");
        if (!disk.problem.empty())
            GTEST_SKIP() << disk.problem;
        const auto song = disk.path / "Saved song.vlmp";
        saveProjectPackage(songThatTakesAMomentToExport(), song);
        const juce::File marker(juce::String((folders / "home/.config/Velmora/Session.json").string()));
        Program desktop(folders, {song.string()}, "desktop");
        ASSERT_TRUE(desktop.started());
        unsigned long mainWindow = 0;
        ASSERT_NO_FATAL_FAILURE(exportTheOpenedSongsMix(x11, input, desktop, marker, disk.path, mainWindow));

        if (c.windowManager)
            input.askWindowManagerToClose(mainWindow);
        else
            desktop.signal(SIGTERM);
        // The failure's box, titled "Velmora" as every failure's: the export is gone.
        const auto failureShown = [&] { return x11.focusedTitle() == "Velmora" && !exportRuns(disk.path); };
        ASSERT_TRUE(waitUntil(failureShown, desktop, 60))
            << "no failure was shown; the program " << (desktop.running() ? "runs" : "ended");
        // A proof of absence: the quit does not close the failure by itself.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(desktop.running()) << "the quit closed the failure unread";
        EXPECT_EQ(x11.focusedTitle(), "Velmora");

        input.tap(tests::xkeys::enter); // OK
        const bool ended = waitUntil([&] { return !desktop.running(); }, desktop, 60);
        const std::string front = x11.focusedTitle();
        const Outcome outcome = desktop.wait(1);
        EXPECT_TRUE(ended) << "the quit did not go on after the OK, \"" << front << "\" in front";
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(disk.path / "Saved song.wav"));
        EXPECT_FALSE(exportRuns(disk.path));
        EXPECT_FALSE(markedRunning(marker)) << "the next start would ask \"Start Velmora safely?\"";
    }
}

} // namespace
} // namespace velmora
