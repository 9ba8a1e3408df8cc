// Starts the built Velmora program itself, with a private home, temporary and
// runtime folder, and reads its exit codes and output.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cstring>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/support/scratch_folder.h"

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
    Program(const tests::ScratchFolder& folder, std::vector<std::string> arguments, const std::string& name)
        : outPath(folder / (name + ".out")), errPath(folder / (name + ".err"))
    {
        const std::string program = std::string(VELMORA_BINARY_DIR) + "/Velmora";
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
        env.push_back("XDG_CONFIG_HOME=" + (folder / "home/.config").string());
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        arguments.insert(arguments.begin(), program);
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
        GTEST_SKIP() << "needs a display (the tests run under xvfb-run)";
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
    const Case cases[] = {
        {{"a.vlmp"}, 0, ""},
        // A path that merely holds a switch's text is a project, so it is handed off too.
        {{"/home/me/--smoke-test.vlmp"}, 0, ""},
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
        GTEST_SKIP() << "needs a display (the tests run under xvfb-run)";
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

} // namespace
} // namespace velmora
