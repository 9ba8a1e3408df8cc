// The real program's settings places: where they lie, and a settings folder it cannot use, wholly or in part,
// and what a session run as the administrator with this user's home leaves there and in the projects.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "tests/support/setup_skip.h"
#include "tests/support/velmora_program.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using tests::giveTo;
using tests::markedRunning;
using tests::OpenFolders;
using tests::Outcome;
using tests::packageState;
using tests::PrivateFolders;
using tests::Program;
using tests::waitUntil;

// A session that sets XDG_CONFIG_HOME (a sandbox, a second profile, a test) has the program
// keep its files there: the session marker while it runs and at its end, and nothing in
// the home folder's ~/.config.
TEST(Program, TheSessionMarkerLiesUnderXdgConfigHome)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    PrivateFolders folders;
    const auto settings = folders / "elsewhere/config";
    std::filesystem::create_directories(settings);
    const juce::File marker(juce::String((settings / "Velmora/Session.json").string()));
    Program desktop(folders, {}, "desktop", settings);
    ASSERT_TRUE(desktop.started());
    const bool ran = waitUntil([&] { return markedRunning(marker); }, desktop, 30);
    desktop.signal(SIGTERM);
    const Outcome outcome = desktop.wait();
    EXPECT_TRUE(ran) << "no running session was marked in " << marker.getFullPathName();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(marker.existsAsFile());
    EXPECT_FALSE(markedRunning(marker)) << marker.loadFileAsString();
    EXPECT_FALSE(std::filesystem::exists(folders / "home/.config/Velmora"));
}

// A settings folder the user cannot write, or a recording folder in it that cannot be
// used, costs the session only what lives there: a saved song named on the command line
// opens all the same, with one box that says which folder and why and none with the
// system's error text; the quit ends cleanly, nothing is made where the settings belong
// or changed where the recording folder should be, and the temporary folder that took the
// session's recordings instead is gone. (The box's sentence, Open project... and a save:
// SettingsFolder.AnUnwritableOneLeavesProjectsOpeningAndSavingAndSaysSoOnce.)
TEST(Program, ASavedSongOpensWhenTheSettingsFolderOrItsRecordingFolderCannotBeUsed)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    const char* const settingsBox = "Settings folder not writable";
    const char* const recordingBox = "Recording folder not usable";
    struct Case {
        const char* name;
        // Under the private folders: a file stands at "file"; "recording-*/Velmora/Recording"
        // is no usable folder.
        std::filesystem::path settings;
        const char* boxTitle;
    };
    std::vector<Case> cases = {
        {"XDG_CONFIG_HOME names a file", "file", settingsBox},
        {"XDG_CONFIG_HOME lies under a file", "file/config", settingsBox},
        {"the recording folder is a file", "recording-file", recordingBox},
        {"the recording folder is a symbolic link", "recording-link", recordingBox},
    };
    // Permission bits stop only a user who is not the administrator; a read-only file
    // system stops the administrator too, here with a crashed session's marker and
    // recovery package in it (mounted in this test's own mount namespace).
    if (::geteuid() != 0) {
        cases.push_back({"a read-only folder", "read-only", settingsBox});
        cases.push_back({"a read-only recording folder", "recording-read-only", recordingBox});
    } else if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        cases.push_back({"a read-only file system holding a crashed session's files", "kept", settingsBox});
    else
        std::cout << "No mount namespace: the read-only file system's case did not run.\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateFolders folders;
        std::ofstream(folders / "file") << "not a folder";
        std::filesystem::create_directories(folders / "read-only");
        std::filesystem::permissions(folders / "read-only",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const auto kept = folders / "kept";
        std::filesystem::create_directories(kept / "Velmora/Recording");
        saveProjectPackage(createProjectFromTemplate("house", true, ""), kept / "Velmora/Recording/Recovery.vlmp");
        std::ofstream(kept / "Velmora/Session.json") << "{\"uncleanSession\": true, \"loadingPlugin\": \"\"}";
        std::filesystem::create_directories(folders / "recording-file/Velmora");
        std::ofstream(folders / "recording-file/Velmora/Recording") << "not a folder";
        std::filesystem::create_directories(folders / "recording-link/Velmora/elsewhere");
        std::filesystem::create_directory_symlink("elsewhere", folders / "recording-link/Velmora/Recording");
        std::filesystem::create_directories(folders / "recording-read-only/Velmora/Recording");
        std::filesystem::permissions(folders / "recording-read-only/Velmora/Recording",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const auto recording = folders / c.settings / "Velmora/Recording";
        const auto recordingType = std::filesystem::symlink_status(recording).type();
        struct ReadOnly {
            std::filesystem::path path;
            bool mounted = false;
            ~ReadOnly()
            {
                if (mounted)
                    ::umount2(path.c_str(), MNT_DETACH);
            }
        } readOnly{kept};
        if (c.settings == "kept") {
            readOnly.mounted = ::mount(kept.c_str(), kept.c_str(), nullptr, MS_BIND, nullptr) == 0;
            ASSERT_TRUE(readOnly.mounted);
            ASSERT_EQ(::mount(nullptr, kept.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        const auto song = folders / "Velmora song.vlmp";
        Song saved = createProjectFromTemplate("house", true, "");
        saved.title = "Velmora song";
        saveProjectPackage(saved, song);
        Program desktop(folders, {song.string()}, "desktop", folders / c.settings);
        ASSERT_TRUE(desktop.started());
        const std::string title = "Velmora \xe2\x80\x94 Velmora song";
        const bool opened = waitUntil([&] { return !x11.windowsTitled(title).empty(); }, desktop);
        const std::string boxTitle = c.boxTitle;
        const bool told = waitUntil([&] { return !x11.windowsTitled(boxTitle).empty(); }, desktop, 30);
        EXPECT_TRUE(opened) << "the song never opened";
        EXPECT_TRUE(told) << "nothing said why recovery is off";
        EXPECT_EQ(x11.windowsTitled(boxTitle).size(), 1u);
        // A failure's box is titled "Velmora" alone.
        EXPECT_TRUE(x11.windowsTitled("Velmora").size() == x11.windowsTitled("Velmora \xe2\x80\x94").size())
            << "another box is open";
        // A marker nobody can update would ask at every start.
        EXPECT_TRUE(x11.windowsTitled("Start Velmora safely?").empty());
        EXPECT_TRUE(x11.windowsTitled("Unsaved work could not be kept").empty());
        if (told && waitUntil([&] { return x11.focusedTitle() == boxTitle; }, desktop, 30))
            input.tap(tests::xkeys::enter);
        EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(boxTitle).empty(); }, desktop, 30));

        desktop.signal(SIGTERM);
        const Outcome outcome = desktop.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err.find("filesystem error"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("Project history"), std::string::npos) << outcome.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(folders / "file"));
        EXPECT_TRUE(std::filesystem::is_empty(folders / "read-only"));
        EXPECT_FALSE(std::filesystem::exists(folders / "home/.config/Velmora"));
        EXPECT_EQ(std::filesystem::symlink_status(recording).type(), recordingType);
        for (const auto& entry : std::filesystem::directory_iterator(folders / "tmp"))
            EXPECT_EQ(entry.path().filename().string().rfind("Velmora-Windows-recording-tests-", 0), std::string::npos)
                << entry.path() << " was left behind";
    }
}

// A settings folder that takes files but has places in it Velmora cannot use: a start as
// the administrator with this user's home left recovery's and history's folders root's; a
// folder stands where the session marker belongs while a crashed session's kept work
// waits in the recording folder; files stand where folders belong. Each start names them
// in one box (no other box, no system text on standard error), offers the kept work
// although no marker can say the last session crashed (and keeps it aside once answered),
// opens the song named on the command line and saves it (Ctrl+S), and ends cleanly with
// what stood there unchanged.
// (The box's sentence, the status line and the start page after OK, and what is off:
// SettingsFolder.EachPlaceItCannotUseIsNamedOnceAndStaysSaid.)
TEST(Program, ASettingsFolderLeftPartlyUnusableNamesWhatIsOffAndTheSongOpensAndSaves)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    const auto project = [](const std::filesystem::path& path, const char* title) {
        std::filesystem::create_directories(path.parent_path());
        Song song = createProjectFromTemplate("house", true, "");
        song.title = title;
        saveProjectPackage(song, path);
    };
    const auto file = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "{\"uncleanSession\": false, \"loadingPlugin\": \"\"}";
    };
    struct Case {
        const char* name;
        bool asNobody;
        std::function<void(const std::filesystem::path&)> make; // in the settings folder
        bool offersKeptWork;
    };
    std::vector<Case> cases = {
        {"a folder where the session marker belongs, with a crashed session's kept work", false,
         [&](const auto& settings) {
             std::filesystem::create_directories(settings / "Session.json");
             project(settings / "Recording/Recovery.vlmp", "Unsaved before the crash");
         },
         true},
        {"files where Project History and the recovery package belong, a folder for favourites", false,
         [&](const auto& settings) {
             file(settings / "Recording/Project History");
             file(settings / "Recording/Recovery.vlmp");
             std::filesystem::create_directories(settings / "BrowserFavorites.json");
         },
         false},
    };
    if (::geteuid() == 0)
        cases.push_back({"what a start as the administrator left, the program run as nobody", true,
                         [&](const auto& settings) {
                             project(settings / "Recording/Recovery.vlmp", "Work of the administrator's session");
                             std::filesystem::create_directories(settings / "Recording/Project History");
                             for (const char* name : {"Session.json", "RecentProjects.json", "WorkspaceLayout.json"})
                                 file(settings / name);
                             // The settings and recording folders were the user's before; what
                             // that session wrote is root's.
                             giveTo(settings, 65534);
                             for (const char* name : {"Recording/Recovery.vlmp", "Recording/Project History",
                                                      "Session.json", "RecentProjects.json", "WorkspaceLayout.json"})
                                 giveTo(settings / name, 0);
                         },
                         false});
    else
        std::cout << "Not the administrator: the case of another user's files did not run.\n";
    const std::string boxTitle = "Settings files not usable";
    const std::string prompt = "Start Velmora safely?";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFolders folders;
        const auto settings = folders / "home/.config/Velmora";
        c.make(settings);
        const auto song = folders / "home/Velmora song.vlmp";
        project(song, "Velmora song");
        if (c.asNobody) {
            for (const char* sub : {"home/Velmora song.vlmp", "tmp", "run"})
                giveTo(folders / sub, 65534);
            ASSERT_EQ(::chown((folders / "home").c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown((folders / "home/.config").c_str(), 65534, 65534), 0);
        }
        std::vector<std::pair<std::filesystem::path, std::filesystem::file_type>> before;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(settings))
            before.emplace_back(entry.path(), entry.symlink_status().type());

        Program desktop(folders.path, {song.string()}, "desktop", folders / "home/.config", c.asNobody);
        ASSERT_TRUE(desktop.started());
        if (c.offersKeptWork) {
            const bool asked = waitUntil([&] { return x11.focusedTitle() == prompt; }, desktop, 30);
            EXPECT_TRUE(asked) << "the kept work was not offered";
            if (asked)
                input.tap(tests::xkeys::enter); // "Start normally"
        }
        const std::string title = "Velmora \xe2\x80\x94 Velmora song";
        const bool opened = waitUntil([&] { return !x11.windowsTitled(title).empty(); }, desktop);
        EXPECT_TRUE(opened) << "the song never opened";
        const bool told = waitUntil([&] { return !x11.windowsTitled(boxTitle).empty(); }, desktop, 30);
        EXPECT_TRUE(told) << "nothing named the places that are off";
        EXPECT_LE(x11.windowsTitled(boxTitle).size(), 1u);
        // A failure's box is titled "Velmora" alone.
        EXPECT_TRUE(x11.windowsTitled("Velmora").size() == x11.windowsTitled("Velmora \xe2\x80\x94").size())
            << "another box is open";
        EXPECT_TRUE(x11.windowsTitled("Unsaved work could not be kept").empty());
        if (told && waitUntil([&] { return x11.focusedTitle() == boxTitle; }, desktop, 30))
            input.tap(tests::xkeys::enter);
        EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(boxTitle).empty(); }, desktop, 30));

        // Ctrl+S saves the song: its files are written again.
        const auto saved = packageState(song);
        const bool focused = opened && waitUntil([&] { return x11.focusedTitle() == title; }, desktop, 30);
        EXPECT_TRUE(focused) << "the main window never had the focus: " << x11.focusedTitle();
        if (focused)
            input.tap(tests::xkeys::character('s'), {tests::xkeys::control});
        EXPECT_TRUE(waitUntil([&] { return packageState(song) != saved; }, desktop, 30)) << "the song was not saved";
        EXPECT_EQ(openProjectPackage(song).title, "Velmora song");

        desktop.signal(SIGTERM);
        const Outcome outcome = desktop.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        for (const char* raw :
             {"filesystem error", "Project history", "Permission denied", "Not a directory", "unsupported file"})
            EXPECT_EQ(outcome.err.find(raw), std::string::npos) << outcome.err;
        // What stood in the places' stead is as it was; a kept project is not replaced. The
        // offered work went aside as the prompt was answered, crash recovery being on.
        const auto package = settings / "Recording/Recovery.vlmp";
        for (const auto& [path, type] : before) {
            const auto inPackage = path.string().rfind(package.string(), 0) == 0;
            if (!(c.offersKeptWork && inPackage))
                EXPECT_EQ(std::filesystem::symlink_status(path).type(), type) << path;
        }
        if (c.offersKeptWork) {
            std::vector<std::filesystem::path> aside;
            for (const auto& entry : std::filesystem::directory_iterator(package.parent_path()))
                if (entry.path().filename().string().rfind("Recovery before restart ", 0) == 0)
                    aside.push_back(entry.path());
            ASSERT_EQ(aside.size(), 1u) << "the offered work was not kept aside";
            EXPECT_EQ(openProjectPackage(aside.front()).title, "Unsaved before the crash");
        }
        if (std::filesystem::is_directory(package) && !c.offersKeptWork)
            EXPECT_NE(openProjectPackage(package).title, "Velmora song");
    }
}

// The process's file-mode mask, while it lives: a program started meanwhile keeps it.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask) : before(::umask(mask)) {}
    ~ScopedUmask() { ::umask(before); }
    mode_t before;
};

// What a session run as the administrator with this user's home and `umask 077` leaves
// (its saved song root's, mode 600 or 700): this user's next start refuses the song with
// one sentence that names the file, whose it is and why, never the system's own words,
// and goes on with the untitled song. A crash of that session leaves its unsaved work in
// a recovery package of root's (mode 700) that this user may not open: the box that
// names the settings places says where that work is and that it cannot be recovered.
// (The sentences, and the recent list's view of such a project, which Open project... and
// the list open as the command line does: ProjectOpenCheck.* and
// SettingsFolder.KeptWorkThisUserMayNotOpenIsSaidWithWhereAndWhose.)
TEST(Program, AProjectOfAnotherUserIsRefusedSayingWhoseItIsAndWhy)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    if (::geteuid() != 0) {
        std::cout << "Not the administrator: no session of another user can be run, so this did not run.\n";
        return;
    }
    tests::X11PropertyReader x11;
    tests::XServerInput input;
    if (!x11.ready() || !input.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server's XTEST extension";
    namespace fs = std::filesystem;
    const auto fileIdentity = [](const fs::path& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0
            ? std::to_string(status.st_ino) + ":" + std::to_string(status.st_mtim.tv_nsec)
            : std::string();
    };
    struct Case {
        const char* name;
        const char* song; // in the user's home
        bool crash; // the administrator's session is killed after its edit, not saved
        std::function<void(const fs::path&)> after; // to the song, after that session
        const char* unreadable; // the path the sentence names, relative to the song's folder
        const char* sentence; // after the path
    };
    const std::string theirs = ": it belongs to the user root, and this user may not ";
    const Case cases[] = {
        {"a package saved by the administrator",
         "Velmora song.vlmp",
         false,
         {},
         "Velmora song.vlmp/Project.vlm",
         "read it."},
        {"a package folder of the administrator's with mode 700", "Velmora song.vlmp", false,
         [](const fs::path& song) {
             ASSERT_EQ(::chown(song.c_str(), 0, 0), 0);
             fs::permissions(song, fs::perms::owner_all);
         },
         "Velmora song.vlmp", "open it."},
        {"a single-file project saved by the administrator",
         "Velmora song.vlm",
         false,
         {},
         "Velmora song.vlm",
         "read it."},
        {"the administrator's session killed with unsaved work", "Velmora song.vlmp", true, {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFolders folders;
        const auto config = folders / "home/.config";
        const auto settings = config / "Velmora";
        fs::create_directories(settings / "Recording");
        const auto song = folders / (std::string("home/") + c.song);
        Song saved = createProjectFromTemplate("house", true, "");
        saved.title = "Velmora song";
        if (song.extension() == ".vlm")
            ASSERT_TRUE(juce::File(juce::String(song.string())).replaceWithText(writeEmbeddedProjectText(saved)));
        else
            saveProjectPackage(saved, song);
        // Everything is the user's (nobody's) before the administrator's session.
        for (const char* sub : {"home", "tmp", "run"})
            giveTo(folders / sub, 65534);
        if (::testing::Test::HasFatalFailure())
            return;

        const std::string title = "Velmora \xe2\x80\x94 Velmora song";
        {
            std::optional<Program> administrator;
            {
                ScopedUmask mask(077);
                administrator.emplace(folders.path, std::vector<std::string>{song.string()}, "administrator", config,
                                      false);
            }
            ASSERT_TRUE(administrator->started());
            ASSERT_TRUE(waitUntil([&] { return x11.focusedTitle() == title; }, *administrator))
                << "the administrator's session never opened the song: " << x11.focusedTitle();
            // One edit (the clips duplicated), then Ctrl+S or the kill once recovery kept it.
            const auto recovery = settings / "Recording/Recovery.vlmp";
            const auto manifest = song.extension() == ".vlm" ? song : song / "Project.vlm";
            const auto before = fileIdentity(manifest);
            const auto done = [&] { return c.crash ? fs::exists(recovery) : fileIdentity(manifest) != before; };
            for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
                if (attempt > 0)
                    input.clickAtScreenCentre();
                input.tap(tests::xkeys::character('a'), {tests::xkeys::control});
                input.tap(tests::xkeys::character('d'), {tests::xkeys::control});
                // Saved once the title marks the edit as unsaved.
                if (!c.crash && waitUntil([&] { return x11.focusedTitle() == title + " *"; }, *administrator, 20))
                    input.tap(tests::xkeys::character('s'), {tests::xkeys::control});
                waitUntil(done, *administrator, 20);
            }
            if (!done()) {
                std::string titles;
                for (const auto& shown : x11.titles())
                    titles += " \"" + shown + "\"";
                const Outcome outcome = administrator->wait(1);
                FAIL() << (c.crash ? "recovery never kept the edit" : "the edit was never saved") << "; windows"
                       << titles << "\n"
                       << outcome.err;
            }
            if (c.crash) {
                administrator->signal(SIGKILL);
                ASSERT_EQ(administrator->wait().exitCode, 128 + SIGKILL);
            } else {
                administrator->signal(SIGTERM);
                const Outcome outcome = administrator->wait();
                ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            }
            // What that session left, as the user found it.
            const auto left = c.crash ? recovery : manifest;
            struct stat status {};
            ASSERT_EQ(::lstat(left.c_str(), &status), 0) << left;
            EXPECT_EQ(status.st_uid, 0u) << left;
            EXPECT_EQ(status.st_mode & 0777, c.crash ? 0700u : 0600u) << left;
        }
        // Run through sudo, that session would have had a runtime folder of its own; here it
        // shared the user's, whose lock file it left root's.
        fs::remove(folders / "run/velmora.lock");
        if (c.after)
            c.after(song);
        if (::testing::Test::HasFatalFailure())
            return;

        // The user's start with the song named on the command line.
        Program user(folders.path, {song.string()}, "user", config, true);
        ASSERT_TRUE(user.started());
        const std::string settingsBox = "Settings files not usable";
        if (c.crash) {
            EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled(title).empty(); }, user)) << "the song never opened";
            EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled(settingsBox).empty(); }, user))
                << "nothing named the places that are off";
        } else {
            // Refused in a box titled "Velmora" over the untitled song.
            EXPECT_TRUE(waitUntil(
                [&] { return x11.anyTitled("Velmora") && x11.anyTitled("Velmora \xe2\x80\x94 Untitled project"); },
                user))
                << "no refusal was shown; the program " << (user.running() ? "runs" : "ended");
        }
        // The quit at logout closes the reports, each said on standard error.
        user.signal(SIGTERM);
        const Outcome outcome = user.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err.find("Permission denied"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("Inspect "), std::string::npos) << outcome.err;
        if (c.crash) {
            const std::string kept = "Unsaved work of a session of the user root may be kept in "
                + (settings / "Recording/Recovery.vlmp").string()
                + "; this user may not open it, so Velmora cannot recover it.";
            EXPECT_NE(outcome.err.find(kept), std::string::npos) << outcome.err;
        } else {
            const auto named = folders / (std::string("home/") + c.unreadable);
            const std::string what =
                named == song && fs::is_directory(song) ? "open the project folder" : "read the project file";
            const std::string sentence = "Velmora: Velmora cannot " + what + " \xE2\x80\x9C" + named.string()
                + "\xE2\x80\x9D" + theirs + c.sentence + "\n";
            EXPECT_NE(outcome.err.find(sentence), std::string::npos) << outcome.err;
        }
    }
}

// A plug-in catalogue the program cannot read as a file of its own (a link to a valid
// read-only one, a folder, a valid one of root's with mode 600 while the program runs as
// nobody) says nothing about its contents: the start names it in the one box of the
// settings places that are off, with why and what is off, and it stays where it is, as
// it was, not moved aside as damaged. (The box is read from the log a quit writes of the
// boxes it closes.)
TEST(Program, APluginCatalogueItCannotReadStaysWhereItIsAndIsNamedWithThePlacesOff)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    if (!x11.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X server";
    const std::string valid = R"({"schema": 1, "plugins": [], "folders": ["/opt/my plug-ins"]})";
    const auto write = [](const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; };
    struct Case {
        const char* name;
        bool asNobody;
        std::function<void(const std::filesystem::path&)> make; // in the settings folder
        std::string reason;
    };
    std::vector<Case> cases = {
        {"a link to a valid read-only catalogue", false,
         [&](const auto& settings) {
             const auto elsewhere = settings.parent_path() / "Catalog kept elsewhere.json";
             write(elsewhere, valid);
             std::filesystem::permissions(elsewhere,
                                          std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                              | std::filesystem::perms::others_read);
             std::filesystem::create_symlink(elsewhere, settings / "PluginCatalog.json");
         },
         "it is a symbolic link, not a file"},
        {"a folder", false,
         [&](const auto& settings) {
             std::filesystem::create_directories(settings / "PluginCatalog.json");
             write(settings / "PluginCatalog.json/inside.json", valid);
         },
         "it is a folder, not a file"},
    };
    if (::geteuid() == 0)
        cases.push_back({"a valid catalogue of root's with mode 600, the program run as nobody", true,
                         [&](const auto& settings) {
                             write(settings / "PluginCatalog.json", valid);
                             std::filesystem::permissions(settings / "PluginCatalog.json",
                                                          std::filesystem::perms::owner_read
                                                              | std::filesystem::perms::owner_write);
                             giveTo(settings, 65534);
                             giveTo(settings / "PluginCatalog.json", 0);
                         },
                         "it belongs to the user root, and this user may not read it"});
    else
        std::cout << "Not the administrator: the case of another user's catalogue did not run.\n";
    const std::string boxTitle = "Settings files not usable";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFolders folders;
        const auto settings = folders / "home/.config/Velmora";
        std::filesystem::create_directories(settings);
        c.make(settings);
        const auto catalogue = settings / "PluginCatalog.json";
        const auto song = folders / "home/Velmora song.vlmp";
        {
            Song made = createProjectFromTemplate("house", true, "");
            made.title = "Velmora song";
            saveProjectPackage(made, song);
        }
        if (c.asNobody) {
            for (const char* sub : {"home/Velmora song.vlmp", "tmp", "run"})
                giveTo(folders / sub, 65534);
            ASSERT_EQ(::chown((folders / "home").c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown((folders / "home/.config").c_str(), 65534, 65534), 0);
        }
        const auto type = std::filesystem::symlink_status(catalogue).type();
        const auto target = type == std::filesystem::file_type::symlink ? std::filesystem::read_symlink(catalogue)
                                                                        : std::filesystem::path();
        const auto bytes = [&] {
            std::ifstream in(std::filesystem::is_directory(catalogue) ? catalogue / "inside.json" : catalogue);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        const auto before = bytes();

        Program desktop(folders.path, {song.string()}, "desktop", folders / "home/.config", c.asNobody);
        ASSERT_TRUE(desktop.started());
        const std::string title = "Velmora \xe2\x80\x94 Velmora song";
        EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled(title).empty(); }, desktop)) << "the song never opened";
        const bool told = waitUntil([&] { return !x11.windowsTitled(boxTitle).empty(); }, desktop, 30);
        EXPECT_TRUE(told) << "nothing named the catalogue";
        // The quit closes the box and logs what it said.
        desktop.signal(SIGTERM);
        const Outcome outcome = desktop.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::string said = boxTitle + ": Velmora cannot use this place in its settings folder "
            + settings.string() + ": PluginCatalog.json (" + c.reason
            + "). Your projects open and save as usual, and keeping plug-in scan results is off for this session.";
        EXPECT_NE(outcome.err.find(said), std::string::npos) << outcome.err;

        std::error_code error;
        EXPECT_EQ(std::filesystem::symlink_status(catalogue, error).type(), type)
            << "the catalogue is not where it was";
        if (type == std::filesystem::file_type::symlink)
            EXPECT_EQ(std::filesystem::read_symlink(catalogue, error), target);
        EXPECT_EQ(bytes(), before) << "the catalogue was written over";
        for (const auto& entry : std::filesystem::directory_iterator(settings))
            EXPECT_FALSE(entry.path().filename().string().starts_with("PluginCatalog.json.damaged-"))
                << entry.path() << ": moved aside as damaged";
    }
}
} // namespace
} // namespace velmora
