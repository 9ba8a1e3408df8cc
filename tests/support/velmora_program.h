// Starts the built Velmora program itself, with a private home, temporary and runtime
// folder, and reads its exit codes and output; with the waits and folders the program
// tests share.

#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "tests/support/scratch_folder.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

extern char** environ;

namespace velmora::tests {

struct Outcome {
    int exitCode = -1; // -1: still running when the time ran out (then killed)
    std::string out;
    std::string err;
};

class Program {
public:
    // `settings` is the program's XDG_CONFIG_HOME; by default the private home's ~/.config.
    // With `asNobody` (the administrator only) the program runs as the user "nobody".
    Program(const ScratchFolder& folder, std::vector<std::string> arguments, const std::string& name,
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

struct PrivateFolders : ScratchFolder {
    PrivateFolders()
    {
        for (const char* sub : {"home/.config", "tmp", "run"})
            std::filesystem::create_directories(path / sub);
        std::filesystem::permissions(path / "run", std::filesystem::perms::owner_all);
    }
};

// The time the program's recent list says it last opened `project`; 0 when it names none.
inline std::int64_t openedTime(const std::filesystem::path& settings, const std::filesystem::path& project)
{
    const auto list = juce::JSON::parse(juce::File(juce::String((settings / "RecentProjects.json").string())));
    if (const auto* projects = list["projects"].getArray())
        for (const auto& entry : *projects)
            if (entry["path"].toString() == juce::String(project.string()))
                return static_cast<juce::int64>(entry["opened"]);
    return 0;
}

// True once `done` held: a state seen only for a moment (a window the program replaces at
// once) counts as seen, not asked a second time after it has gone.
inline bool waitUntil(const std::function<bool()>& done, Program& program, int seconds = 60)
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

inline bool markedRunning(const juce::File& marker)
{
    return static_cast<bool>(juce::JSON::parse(marker)["uncleanSession"]);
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
inline void giveTo(const std::filesystem::path& path, uid_t owner)
{
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path)))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0) << entry.path();
}

// What a save changes in a project package: each entry's identity and time.
inline std::string packageState(const std::filesystem::path& package)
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

inline bool anyTitleHolds(const X11PropertyReader& x11, const std::string& text)
{
    const auto titles = x11.titles();
    return std::any_of(titles.begin(), titles.end(),
                       [&](const std::string& title) { return title.find(text) != std::string::npos; });
}

inline std::vector<std::string> temporaryRecordingFolders(const std::filesystem::path& temporary)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
        if (entry.path().filename().string().rfind("Velmora-Windows-recording-tests-", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// At "Start Velmora safely?" (focused): the third button, "Recover without outside
// plug-ins". Return stays down until the prompt has gone: its release alone would press
// the first button, whose key it also is. True once the prompt is gone.
inline bool recoverAtTheSafeStart(XServerInput& input, X11PropertyReader& x11, Program& program)
{
    input.tap(xkeys::tab);
    input.tap(xkeys::tab);
    input.press(xkeys::enter);
    const bool answered = waitUntil([&] { return x11.windowsTitled("Start Velmora safely?").empty(); }, program);
    input.release(xkeys::enter);
    return answered;
}

} // namespace velmora::tests
