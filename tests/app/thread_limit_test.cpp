// The built program started under a per-user thread limit (RLIMIT_NPROC, as
// `prlimit --nproc` sets it). The limit counts every thread of the user's processes
// and root is exempt from it, so the program runs here as a user of its own, with no
// other process, from a limit that leaves it almost no thread to one that leaves it
// most of those it wants.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/song.h"
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/setup_skip.h"
#include "tests/support/x11_properties.h"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A folder in /tmp the other user owns: the tests' own temporary folder is private to root.
struct UserFolder {
    fs::path path;

    explicit UserFolder(uid_t user)
    {
        std::string pattern = "/tmp/velmora-threads-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        path = pattern;
        for (const char* sub : {"home/.config", "tmp", "run"})
            fs::create_directories(path / sub);
        fs::permissions(path / "run", fs::perms::owner_all);
        [[maybe_unused]] const int owned = ::chown(path.c_str(), user, user);
        for (const auto& entry : fs::recursive_directory_iterator(path))
            [[maybe_unused]] const int child = ::chown(entry.path().c_str(), user, user);
    }
    ~UserFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string contents(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives `path` and everything below it to `user`.
void giveTo(const fs::path& path, uid_t user)
{
    [[maybe_unused]] const int owned = ::chown(path.c_str(), user, user);
    if (fs::is_directory(path))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            [[maybe_unused]] const int child = ::chown(entry.path().c_str(), user, user);
}

// Starts the program as `user` with at most `threads` threads for that user, with
// `project` on its command line when one is given.
pid_t startLimited(const UserFolder& folder, uid_t user, int threads, std::string project = {})
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const char* name : {"HOME=", "TMPDIR=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "XAUTHORITY="})
            replaced = replaced || text.rfind(name, 0) == 0;
        if (!replaced)
            env.push_back(text);
    }
    env.push_back("HOME=" + (folder.path / "home").string());
    env.push_back("TMPDIR=" + (folder.path / "tmp").string());
    env.push_back("XDG_RUNTIME_DIR=" + (folder.path / "run").string());
    env.push_back("XDG_CONFIG_HOME=" + (folder.path / "home/.config").string());
    // xvfb-run's display asks for its cookie, in a file only root may read.
    if (const char* cookie = std::getenv("XAUTHORITY"); cookie != nullptr && fs::exists(cookie)) {
        const fs::path copy = folder.path / "Xauthority";
        fs::copy_file(cookie, copy, fs::copy_options::overwrite_existing);
        [[maybe_unused]] const int owned = ::chown(copy.c_str(), user, user);
        env.push_back("XAUTHORITY=" + copy.string());
    }
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = VELMORA_BINARY_DIR "/Velmora";
    const std::string out = (folder.path / "out").string();
    const std::string err = (folder.path / "err").string();
    char* argv[] = {program.data(), project.empty() ? nullptr : project.data(), nullptr};
    const rlimit limit{static_cast<rlim_t>(threads), static_cast<rlim_t>(threads)};

    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // Only calls that are safe after a fork of a program with threads.
    const int outFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFile < 0 || errFile < 0 || ::dup2(outFile, STDOUT_FILENO) < 0 || ::dup2(errFile, STDERR_FILENO) < 0
        || ::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0
        || ::setrlimit(RLIMIT_NPROC, &limit) != 0)
        ::_exit(126);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
}

struct Ending {
    int exitCode = -1; // 128 + signal when a signal ended it; -1 when it outlived the wait
    bool sawDesktop = false;
    bool painted = false; // the main window showed more than the black of an unpainted one
};

// Whether the middle of the screen, where the main window lies, shows anything but black.
bool paintedAtCentre(const tests::X11PropertyReader& x)
{
    const auto pixels = x.screenPixels(300, 300, 100, 100);
    return std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t pixel) { return pixel != 0; });
}

// 128 + signal when a signal ended it.
int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends a program that outlived its wait as the session does at logout (SIGTERM), killing
// it when that does not end it either; its exit code, -1 when it had to be killed.
int quit(pid_t child)
{
    ::kill(child, SIGTERM);
    int status = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < deadline;) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return exitCodeOf(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

Ending run(const tests::X11PropertyReader& x, const UserFolder& folder, uid_t user, int threads)
{
    Ending ending;
    const pid_t child = startLimited(folder, user, threads);
    if (child < 0)
        return ending;
    const auto reap = [&] {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) != child)
            return false;
        ending.exitCode = exitCodeOf(status);
        return true;
    };
    bool ended = false;
    // Until the main window shows, or the program ends.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !ended && std::chrono::steady_clock::now() < deadline;) {
        for (const auto& title : x.titles())
            ending.sawDesktop = ending.sawDesktop || title.rfind("Velmora \xe2\x80\x94 ", 0) == 0;
        if (ending.sawDesktop) {
            // Every repaint waits for the framework's timer thread, which may have been
            // refused at the start.
            for (const auto paintDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 !(ending.painted = paintedAtCentre(x)) && std::chrono::steady_clock::now() < paintDeadline;)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            break;
        }
        ended = reap();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended)
        ending.exitCode = quit(child);
    return ending;
}

class ThreadLimit : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            VELMORA_SKIP_WITHOUT_SETUP() << "needs a display (the tests run under xvfb-run)";
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, to run the program as a user the thread limit applies to";
        if (!x.ready())
            VELMORA_SKIP_WITHOUT_SETUP() << "needs the X library";
    }

    // The program's audio probe leaves the JACK library's state folder of this made-up
    // user in shared memory; nobody else ever uses it.
    void TearDown() override
    {
        const fs::path state = "/dev/shm/jack_db-" + std::to_string(user);
        struct stat status {};
        if (::lstat(state.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == user) {
            std::error_code ignored;
            fs::remove_all(state, ignored);
        }
    }

    // One connection for the whole test: the display never loses its last client between
    // two starts, so it does not reset while the next program connects.
    const tests::X11PropertyReader x;
    // A user of its own, so that no other process counts against its limit.
    const uid_t user = static_cast<uid_t>(50000 + ::getpid() % 10000);
};

TEST_F(ThreadLimit, AStartWithFewThreadsAllowedNeitherAbortsNorHangs)
{
    for (int threads = 2; threads <= 12; ++threads) {
        SCOPED_TRACE("threads allowed: " + std::to_string(threads));
        const UserFolder folder(user);
        ASSERT_FALSE(folder.path.empty());
        const Ending ending = run(x, folder, user, threads);
        if (ending.exitCode == 127)
            GTEST_SKIP() << "another user cannot run " << VELMORA_BINARY_DIR << "/Velmora";
        ASSERT_NE(ending.exitCode, 126) << "the user and its limit could not be set";
        const std::string err = contents(folder.path / "err");
        // The desktop came up, and its quit request ended it: no abort, no hang, no bare
        // system text (a worker it could not start is named in its status line).
        EXPECT_TRUE(ending.sawDesktop) << err;
        // From four threads on there is room for the window's timer thread once the
        // start-up's own threads have ended; at fewer it never gets one.
        if (threads >= 4)
            EXPECT_TRUE(ending.painted) << "the window stayed black\n" << err;
        EXPECT_EQ(ending.exitCode, 0) << err;
        EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
        EXPECT_EQ(err.find("Resource temporarily unavailable"), std::string::npos) << err;
        // The session ended cleanly: the next start asks nothing.
        const juce::File marker(juce::String((folder.path / "home/.config/Velmora/Session.json").string()));
        if (marker.existsAsFile())
            EXPECT_FALSE(static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"])) << marker.loadFileAsString();
    }
}

// A saved song named on the command line opens on a worker thread, which a thread limit
// may refuse: "Velmora could not start a worker thread: ..." in a box titled "Velmora"
// over the untitled song. That refusal is over and puts nothing at stake, so the
// session's quit at logout (SIGTERM) closes the box as a report: the sentence goes to
// standard error and the program ends with status 0 and the session marked ended. From
// four threads on the window paints, although the open's thread may have taken the
// place of the framework's timer thread at the start.
TEST_F(ThreadLimit, AQuitClosesTheBoxOfAWorkerThreadTheSystemRefused)
{
    const std::string refused =
        "Velmora could not start a worker thread: the system allows no more threads for this user.";
    int boxes = 0;
    for (int threads = 2; threads <= 12; ++threads) {
        SCOPED_TRACE("threads allowed: " + std::to_string(threads));
        const UserFolder folder(user);
        ASSERT_FALSE(folder.path.empty());
        const fs::path song = folder.path / "Saved song.vlmp";
        saveProjectPackage(createProjectFromTemplate("house", true, ""), song);
        giveTo(song, user);
        const pid_t child = startLimited(folder, user, threads, song.string());
        ASSERT_GT(child, 0);
        int status = 0;
        const auto ended = [&] { return ::waitpid(child, &status, WNOHANG) == child; };
        // Until the refusal's box shows, the song opens, or the program ends.
        bool gone = false;
        bool box = false;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < deadline;) {
            // The main window is titled "Velmora" too until its song's name comes, and a
            // window the program is making again may carry that title unmapped for a moment.
            box = x.shownTitled("Velmora") && x.anyTitled("Velmora \xe2\x80\x94 Untitled project");
            if (box || x.anyTitled("Velmora \xe2\x80\x94 Saved song") || (gone = ended()))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        boxes += box ? 1 : 0;
        // The open's thread takes the place the window's timer thread would have had at
        // the start; once it has ended the window paints (at fewer than four threads
        // there is never room for it).
        const bool endedByItself = gone;
        bool painted = false;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !gone && threads >= 4 && !(painted = paintedAtCentre(x)) && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int exitCode = gone ? exitCodeOf(status) : quit(child);
        if (exitCode == 127)
            GTEST_SKIP() << "another user cannot run " << VELMORA_BINARY_DIR << "/Velmora";
        ASSERT_NE(exitCode, 126) << "the user and its limit could not be set";
        const std::string err = contents(folder.path / "err");
        EXPECT_EQ(exitCode, 0) << (box ? "the quit waited for the refusal's OK\n" : "") << err;
        if (box)
            EXPECT_NE(err.find("Velmora: " + refused + "\n"), std::string::npos) << err;
        if (threads >= 4)
            EXPECT_TRUE(painted) << (endedByItself ? "the program ended before its window painted\n"
                                                   : "the window stayed black\n")
                                 << err;
        const juce::File marker(juce::String((folder.path / "home/.config/Velmora/Session.json").string()));
        if (marker.existsAsFile())
            EXPECT_FALSE(static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"])) << marker.loadFileAsString();
    }
    EXPECT_GT(boxes, 0) << "no limit refused the thread that opens the song";
}

} // namespace
} // namespace velmora
