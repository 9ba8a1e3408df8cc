// Starts the built Velmora program itself, with a private home, temporary and
// runtime folder, and reads its exit codes and output.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/song.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/private_display.h"
#include "tests/support/private_window_manager.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/setup_skip.h"
#include "tests/support/unwritable_folder.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

extern char** environ;

namespace velmora {
namespace {

struct Outcome {
    int exitCode = -1; // -1: still running when the time ran out (then killed)
    std::string out;
    std::string err;
};

class Program {
public:
    // `settings` is the program's XDG_CONFIG_HOME; by default the private home's ~/.config.
    // With `asNobody` (the administrator only) the program runs as the user "nobody".
    Program(const tests::ScratchFolder& folder, std::vector<std::string> arguments, const std::string& name,
            const std::filesystem::path& settings = {}, bool asNobody = false)
        : Program(folder.path, std::move(arguments), name, settings, asNobody)
    {}
    Program(const std::filesystem::path& folder, std::vector<std::string> arguments, const std::string& name,
            const std::filesystem::path& settings, bool asNobody)
        : outPath(folder / (name + ".out")), errPath(folder / (name + ".err"))
    {
        std::string program = std::string(VELMORA_BINARY_DIR) + "/Velmora";
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            for (const char* replaced : {"HOME=", "TMPDIR=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME="})
                if (text.rfind(replaced, 0) == 0)
                    goto skip;
            env.push_back(text);
        skip:;
        }
        env.push_back("HOME=" + (folder / "home").string());
        env.push_back("TMPDIR=" + (folder / "tmp").string());
        env.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());
        env.push_back("XDG_CONFIG_HOME=" + (settings.empty() ? folder / "home/.config" : settings).string());
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        arguments.insert(arguments.begin(), program);
        if (asNobody) {
            arguments.insert(arguments.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
            program = "/usr/bin/setpriv";
        }
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool running()
    {
        int status = 0;
        if (ended || ::waitpid(pid, &status, WNOHANG) == 0)
            return !ended;
        finish(status);
        return false;
    }

    Outcome wait(int seconds = 60)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ended = true;
        }
        return {exitCode, read(outPath), read(errPath)};
    }

    void interrupt() { ::kill(pid, SIGINT); }
    void signal(int number) { ::kill(pid, number); }
    bool started() const { return pid > 0; }

private:
    void finish(int status)
    {
        ended = true;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path outPath;
    std::filesystem::path errPath;
    pid_t pid = -1;
    bool ended = false;
    int exitCode = -1;
};

struct PrivateFolders : tests::ScratchFolder {
    PrivateFolders()
    {
        for (const char* sub : {"home/.config", "tmp", "run"})
            std::filesystem::create_directories(path / sub);
        std::filesystem::permissions(path / "run", std::filesystem::perms::owner_all);
    }
};

TEST(Program, SelfCheckSwitchesEndWithTheirExitCodes)
{
    const char* homePassed =
        "Home checks passed: recent projects open from Home and File > Open recent, saving and opening list them, "
        "moved projects are safe, the list keeps twelve and survives damage, the studio panel and template previews "
        "are real, and the layout fits 700 to 1920 pixels.\n";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--plugin-integration-test", "x"},
         1,
         "",
         "The plug-in integration check requires explicit synth and effect fixture paths.\n"},
        // "--home-test" is tried before "--smoke-test"; it writes only its own line.
        {{"--home-test", "--smoke-test"}, 0, homePassed, ""},
        // The smoke test's and the workflow check's own lines are checked by their CTest
        // entries (label "selfcheck").
    };
    for (const Case& c : cases) {
        PrivateFolders folders;
        Program program(folders, c.arguments, "check");
        ASSERT_TRUE(program.started());
        const Outcome outcome = program.wait();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments[0];
        EXPECT_EQ(outcome.out, c.out) << c.arguments[0];
        EXPECT_EQ(outcome.err, c.err) << c.arguments[0];
    }
}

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

// The time the program's recent list says it last opened `project`; 0 when it names none.
std::int64_t openedTime(const std::filesystem::path& settings, const std::filesystem::path& project)
{
    const auto list = juce::JSON::parse(juce::File(juce::String((settings / "RecentProjects.json").string())));
    if (const auto* projects = list["projects"].getArray())
        for (const auto& entry : *projects)
            if (entry["path"].toString() == juce::String(project.string()))
                return static_cast<juce::int64>(entry["opened"]);
    return 0;
}

// The system asks the program to quit with a signal: SIGTERM at logout or from kill and
// systemctl, SIGHUP when the terminal that started it closes. Over a saved song the
// program ends as File > Exit ends it: exit code 0 and the session marked as ended, so
// the next start opens its song without asking "Start Velmora safely?" first (a start that
// asks never gets to the song). (Unsaved work asks first: Application's own test.)
TEST(Program, TheSystemsQuitSignalEndsASavedSessionCleanly)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    PrivateFolders folders;
    const auto song = folders / "Saved song.vlmp";
    saveProjectPackage(createProjectFromTemplate("house", true, ""), song);
    const auto settings = folders / "home/.config/Velmora";
    const juce::File marker(juce::String((settings / "Session.json").string()));
    for (const int quitSignal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(quitSignal));
        const auto before = openedTime(settings, song);
        Program desktop(folders, {song.string()}, "desktop");
        ASSERT_TRUE(desktop.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (openedTime(settings, song) <= before && desktop.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(openedTime(settings, song), before) << "the song never opened: was the start asked to be safe?";
        EXPECT_TRUE(static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"])) << "the session runs";

        desktop.signal(quitSignal);
        const Outcome outcome = desktop.wait();
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_FALSE(static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"])) << marker.loadFileAsString();
    }
}

// True once `done` held: a state seen only for a moment (a window the program replaces at
// once) counts as seen, not asked a second time after it has gone.
bool waitUntil(const std::function<bool()>& done, Program& program, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (done())
            return true;
        if (!program.running() || std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool markedRunning(const juce::File& marker)
{
    return static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"]);
}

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

// A folder under /tmp that the user "nobody" may enter, for a program run as nobody;
// removed with everything in it.
struct OpenFolders {
    std::filesystem::path path;
    OpenFolders()
    {
        std::string made = "/tmp/velmora-program-XXXXXX";
        if (::mkdtemp(made.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = made;
        std::filesystem::permissions(path,
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                         | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                         | std::filesystem::perms::others_exec);
        for (const char* sub : {"home/.config", "tmp", "run"})
            std::filesystem::create_directories(path / sub);
        std::filesystem::permissions(path / "run", std::filesystem::perms::owner_all);
    }
    ~OpenFolders()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// Hands `path` and everything in it to the user `owner` (and the group of that number).
void giveTo(const std::filesystem::path& path, uid_t owner)
{
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
}

// What a save changes in a project package: each entry's identity and time.
std::string packageState(const std::filesystem::path& package)
{
    std::string state;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(package, error), end; !error && it != end;
         it.increment(error)) {
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) == 0)
            state += it->path().string() + ":" + std::to_string(status.st_ino) + ":"
                + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + ";";
    }
    return state;
}

// A settings folder that takes files but has places in it Velmora cannot use: a start as
// the administrator with this user's home left recovery's and history's folders root's; a
// folder stands where the session marker belongs while a crashed session's kept work
// waits in the recording folder; files stand where folders belong. Each start names them
// in one box (no other box, no system text on standard error), offers the kept work
// although no marker can say the last session crashed, opens the song named on the
// command line and saves it (Ctrl+S), and ends cleanly with what stood there unchanged.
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
        // What stood in the places' stead is as it was; a kept project is not replaced.
        for (const auto& [path, type] : before)
            EXPECT_EQ(std::filesystem::symlink_status(path).type(), type) << path;
        if (std::filesystem::is_directory(settings / "Recording/Recovery.vlmp"))
            EXPECT_NE(openProjectPackage(settings / "Recording/Recovery.vlmp").title, "Velmora song");
    }
}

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

// The demo song with a long part added: opening it takes the job thread a moment.
Song songThatTakesAMomentToOpen()
{
    Song song = createProjectFromTemplate("house", true, "");
    auto& pattern = song.patterns.front();
    std::vector<Note> notes(pattern.notes.begin(), pattern.notes.end());
    for (int i = 0; i < 60000; ++i) {
        Note note;
        note.startTick = (i % 64) * 240;
        note.lengthTicks = 120;
        note.pitch = 36 + i % 48;
        note.id = "long-" + std::to_string(i);
        notes.push_back(note);
    }
    pattern.notes = std::move(notes);
    return song;
}

// The session at logout sends SIGTERM whenever it likes, also while the project named
// on the command line still opens: "Velmora is still working" waits for that open, and
// once it has ended the program ends as over any saved song, so the next start asks
// nothing and opens its song.
TEST(Program, AQuitSignalWhileTheCommandLineProjectOpensEndsTheProgram)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    PrivateFolders folders;
    const auto song = folders / "Long song.vlmp";
    saveProjectPackage(songThatTakesAMomentToOpen(), song);
    const auto settings = folders / "home/.config/Velmora";
    const juce::File marker(juce::String((settings / "Session.json").string()));
    {
        Program desktop(folders, {song.string()}, "desktop");
        ASSERT_TRUE(desktop.started());
        // The session is marked running just before its window opens and the open starts.
        ASSERT_TRUE(waitUntil([&] { return markedRunning(marker); }, desktop));
        desktop.signal(SIGTERM);
        const Outcome outcome = desktop.wait(60);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_GT(openedTime(settings, song), 0) << "it ended once the project had opened";
        EXPECT_FALSE(markedRunning(marker)) << marker.loadFileAsString();
    }
    const auto before = openedTime(settings, song);
    Program next(folders, {song.string()}, "next");
    ASSERT_TRUE(waitUntil([&] { return openedTime(settings, song) > before; }, next))
        << "the song never opened: was the start asked to be safe?";
    next.signal(SIGTERM);
    EXPECT_EQ(next.wait().exitCode, 0);
}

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
    const char* const prompt = "Start Velmora safely?";
    if (recover) {
        // Return stays down until the prompt has gone: its release alone would press the
        // first button, whose key it also is.
        input.tap(tests::xkeys::tab);
        input.tap(tests::xkeys::tab);
        input.press(tests::xkeys::enter);
        EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(prompt).empty(); }, desktop));
        input.release(tests::xkeys::enter);
    } else {
        input.tap(tests::xkeys::escape);
    }
    EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled(expectedTitle).empty(); }, desktop))
        << "no window titled " << expectedTitle;
    const std::string box = "Recording folder not usable";
    if (waitUntil([&] { return x11.focusedTitle() == box; }, desktop, 30))
        input.tap(tests::xkeys::enter);
    EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(box).empty(); }, desktop, 30));
}

std::vector<std::string> temporaryRecordingFolders(const std::filesystem::path& temporary)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
        if (entry.path().filename().string().rfind("Velmora-Windows-recording-tests-", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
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
    input.tap(tests::xkeys::tab);
    input.tap(tests::xkeys::tab);
    input.press(tests::xkeys::enter);
    EXPECT_TRUE(waitUntil([&] { return x11.windowsTitled(prompt).empty(); }, desktop));
    input.release(tests::xkeys::enter);
    EXPECT_TRUE(waitUntil([&] { return !x11.windowsTitled("Velmora \xe2\x80\x94 Crashed song").empty(); }, desktop))
        << "the start did not offer the kept work";
}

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

// A damaged project named on the command line is refused in a box titled "Velmora" over
// the untitled song. That open is over and nothing is at stake, so the session's quit at
// logout (SIGTERM) closes the box as a report: its sentence goes to standard error and
// the program ends with status 0 and the session marked ended, so the next start asks
// nothing. (The failure of work a quit waited for holds it until its OK:
// Program.AFailedExportDuringAQuitWaitsForItsOk.)
TEST(Program, AQuitClosesTheBoxOfADamagedProjectRefusedAtOpen)
{
    if (std::getenv("DISPLAY") == nullptr)
        VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
    tests::X11PropertyReader x11;
    if (!x11.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs the X library";
    namespace fs = std::filesystem;
    const auto write = [](const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* sentence; // how the line on standard error begins
    };
    const Case cases[] = {
        {"a file of text", [&](const fs::path& song) { write(song, "not a project\n"); },
         "\"Damaged song.vlmp\" is not a Velmora project.\n"},
        {"an empty package", [](const fs::path& song) { fs::create_directories(song); },
         "The project manifest is missing.\n"},
        {"a package whose files are cut short",
         [&](const fs::path& song) {
             saveProjectPackage(createProjectFromTemplate("house", true, ""), song);
             for (const auto& entry : fs::recursive_directory_iterator(song))
                 if (entry.is_regular_file())
                     fs::resize_file(entry.path(), entry.file_size() / 2);
         },
         "Damaged project: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateFolders folders;
        const auto song = folders / "Damaged song.vlmp";
        c.damage(song);
        const juce::File marker(juce::String((folders / "home/.config/Velmora/Session.json").string()));
        {
            Program desktop(folders, {song.string()}, "desktop");
            ASSERT_TRUE(desktop.started());
            // The main window is titled "Velmora" too until its song's name comes.
            const auto refused = [&] {
                return x11.anyTitled("Velmora") && x11.anyTitled("Velmora \xe2\x80\x94 Untitled project");
            };
            ASSERT_TRUE(waitUntil([&] { return refused() && markedRunning(marker); }, desktop))
                << "no failure was shown; the program " << (desktop.running() ? "runs" : "ended");
            desktop.signal(SIGTERM);
            const Outcome outcome = desktop.wait(60);
            EXPECT_EQ(outcome.exitCode, 0) << "the quit waited for the box's OK\n" << outcome.err;
            EXPECT_NE(outcome.err.find(std::string("Velmora: ") + c.sentence), std::string::npos) << outcome.err;
            EXPECT_FALSE(markedRunning(marker)) << marker.loadFileAsString();
        }
        // The next start asks nothing: the untitled song's window comes, and no question.
        Program next(folders, {}, "next");
        ASSERT_TRUE(next.started());
        EXPECT_TRUE(waitUntil([&] { return x11.anyTitled("Velmora \xe2\x80\x94 Untitled project"); }, next))
            << "the next start never showed its window";
        EXPECT_FALSE(x11.anyTitled("Start Velmora safely?"));
        next.signal(SIGTERM);
        EXPECT_EQ(next.wait().exitCode, 0);
    }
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

bool anyTitleHolds(const tests::X11PropertyReader& x11, const std::string& text)
{
    const auto titles = x11.titles();
    return std::any_of(titles.begin(), titles.end(),
                       [&](const std::string& title) { return title.find(text) != std::string::npos; });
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
// (The sentences, and Open project... and the recent list: ProjectOpenCheck.*.)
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
        {"a package saved by the administrator", "Velmora song.vlmp", false, {}, "Velmora song.vlmp/Project.vlm",
         "read it."},
        {"a package folder of the administrator's with mode 700", "Velmora song.vlmp", false,
         [](const fs::path& song) {
             ASSERT_EQ(::chown(song.c_str(), 0, 0), 0);
             fs::permissions(song, fs::perms::owner_all);
         },
         "Velmora song.vlmp", "open it."},
        {"a single-file project saved by the administrator", "Velmora song.vlm", false, {}, "Velmora song.vlm",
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
                       << titles << "\n" << outcome.err;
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
            const std::string what = named == song && fs::is_directory(song) ? "open the project folder"
                                                                              : "read the project file";
            const std::string sentence = "Velmora: Velmora cannot " + what + " \xE2\x80\x9C" + named.string()
                + "\xE2\x80\x9D" + theirs + c.sentence + "\n";
            EXPECT_NE(outcome.err.find(sentence), std::string::npos) << outcome.err;
        }
    }
}

// With a settings folder whose recording folder cannot be used, the session records in a
// folder of its own in the temporary folder; when the display goes away the program ends
// with its sentence and removes that folder, as a quit does, without waiting for the
// next start to sweep it.
TEST(Program, ALostDisplayLeavesNoTemporaryRecordingFolder)
{
    PrivateFolders folders;
    std::filesystem::create_directories(folders / "home/.config/Velmora");
    std::ofstream(folders / "home/.config/Velmora/Recording") << "not a folder";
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
            ASSERT_TRUE(waitUntil([&] { return !x11.windowsTitled("Velmora \xe2\x80\x94 Velmora song").empty(); },
                                  desktop))
                << "the song never opened";
            ASSERT_TRUE(waitUntil([&] { return !temporaryRecordingFolders(folders / "tmp").empty(); }, desktop))
                << "the session made no temporary recording folder";
        }
        own.kill();
        outcome = desktop.wait(30);
    }
    const std::string sentence = "Velmora closed because the display \"" + display + "\" went away.\n";
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_TRUE(outcome.err.size() >= sentence.size()
                && outcome.err.compare(outcome.err.size() - sentence.size(), sentence.size(), sentence) == 0)
        << outcome.err;
    for (const auto& name : temporaryRecordingFolders(folders / "tmp"))
        ADD_FAILURE() << name << " was left behind";
}

} // namespace
} // namespace velmora
