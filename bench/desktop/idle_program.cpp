// The real program at rest beside a bare framework window: Velmora started on the current
// display, nothing playing, its CPU time (utime + stime of /proc/PID/stat) read over 10 s
// ($VELMORA_IDLE_SECONDS) once the window has settled; then the same for a window of the
// framework alone, of the main window's size, with nothing in it. "song" 0 leaves the
// program on its start page, 1 opens a generated 64-track song in the workspace.
// "core_share" is the program's time over the wall time, so 0.01 is 1 % of one core;
// "bare_core_share" the bare window's; "times_bare" the first over the second.
// "wakeups" counts the voluntary context switches of all the program's threads a second
// (each is a sleep that ended: a timer, a poll, a wait). The busiest threads are printed
// to stderr with their share and wake-ups.
// Run it under a display: xvfb-run -a ./build/velmora_bench_idle_program
// The program is the Velmora next to this benchmark, or $VELMORA_PROGRAM.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/support/bench_folder.h"
#include "bench/support/workspace_song.h"
#include "project_format/project_package_save.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr auto settleTime = std::chrono::seconds(6);

std::chrono::seconds measuredTime()
{
    const char* chosen = std::getenv("VELMORA_IDLE_SECONDS");
    const int seconds = chosen != nullptr ? std::atoi(chosen) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 10);
}

// utime + stime in clock ticks of one /proc stat file; the name in parentheses may hold blanks.
long long cpuTicks(const fs::path& stat, std::string* name = nullptr)
{
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return -1;
    if (name != nullptr)
        *name = text.substr(open + 1, close - open - 1);
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stoll(field);
        if (index == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

// voluntary_ctxt_switches of one /proc status file.
long long voluntarySwitches(const fs::path& status)
{
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stoll(line.substr(line.find(':') + 1));
    return 0;
}

struct ThreadUse {
    long long ticks = 0;
    long long switches = 0;
};

std::map<std::string, ThreadUse> threadUses(pid_t pid)
{
    std::map<std::string, ThreadUse> threads;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name;
        const long long ticks = cpuTicks(task.path() / "stat", &name);
        if (ticks >= 0)
            threads[task.path().filename().string() + " " + name] = {ticks, voluntarySwitches(task.path() / "status")};
    }
    return threads;
}

fs::path programPath()
{
    if (const char* chosen = std::getenv("VELMORA_PROGRAM"); chosen != nullptr && *chosen != '\0')
        return chosen;
    return fs::read_symlink("/proc/self/exe").parent_path() / "Velmora";
}

struct Busy {
    double share = 0, wakeups = 0;
    std::string thread;
    bool operator<(const Busy& other) const
    {
        return share != other.share ? share < other.share : wakeups < other.wakeups;
    }
};

struct AtRest {
    bool measured = false;
    double share = 0; // of one core
    double wakeups = 0; // a second, all threads
    std::vector<Busy> busiest;
};

// Lets the child settle, reads its CPU time and wake-ups over the measured time, then ends it.
AtRest measureAtRest(pid_t child, int endSignal)
{
    std::this_thread::sleep_for(settleTime);
    const fs::path stat = "/proc/" + std::to_string(child) + "/stat";
    const auto threadsBefore = threadUses(child);
    const long long before = cpuTicks(stat);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(measuredTime());
    const long long after = cpuTicks(stat);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto threadsAfter = threadUses(child);
    ::kill(child, endSignal);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    AtRest rest;
    if (before < 0 || after < 0)
        return rest;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    rest.measured = true;
    rest.share = static_cast<double>(after - before) / tick / wall;
    for (const auto& [thread, use] : threadsAfter) {
        const auto was = threadsBefore.find(thread);
        const ThreadUse earlier = was != threadsBefore.end() ? was->second : ThreadUse{};
        const double share = static_cast<double>(use.ticks - earlier.ticks) / tick / wall;
        const double wakes = static_cast<double>(use.switches - earlier.switches) / wall;
        rest.wakeups += wakes;
        if (share > 0 || wakes > 0)
            rest.busiest.push_back({share, wakes, thread});
    }
    std::sort(rest.busiest.rbegin(), rest.busiest.rend());
    return rest;
}

// A window of the framework alone, as the main window opens on a full-HD display, until killed.
[[noreturn]] void runBareWindow()
{
    // The parent's handlers would remove its benchmark folder: this process ends by SIGKILL.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT})
        std::signal(signal, SIG_DFL);
    // As a standalone program: X errors a display without a window manager reports are
    // then handled, not fatal.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::DocumentWindow window("Bare window", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window.setUsingNativeTitleBar(true);
        window.centreWithSize(1440, 900);
        window.setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    ::_exit(0);
}

void BM_IdleProgram(benchmark::State& state)
{
    const fs::path program = programPath();
    if (!fs::exists(program) || std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("Needs the Velmora program beside the benchmark and a display (xvfb-run -a).");
        return;
    }
    const bool withSong = state.range(0) != 0;
    bench::BenchFolder folder("idle-program");
    const fs::path song = folder.path() / "Sixty-four tracks.vlmp";
    if (withSong)
        writeProjectPackage(bench::workspaceSong(), song);
    // A home of its own: no recovery prompt, no settings or running copy of the user's.
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        fs::create_directories(folder.path() / sub);
    fs::permissions(folder.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("HOME", (folder.path() / "home").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (folder.path() / "runtime").c_str(), 1);
            if (withSong)
                ::execl(program.c_str(), program.c_str(), song.c_str(), static_cast<char*>(nullptr));
            else
                ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const AtRest velmora = measureAtRest(child, SIGTERM);
        if (!velmora.measured) {
            state.SkipWithError("Velmora ended before the measurement finished.");
            return;
        }
        const pid_t bareChild = ::fork();
        if (bareChild == 0)
            runBareWindow();
        const AtRest bare = measureAtRest(bareChild, SIGKILL);
        if (!bare.measured) {
            state.SkipWithError("The bare window ended before the measurement finished.");
            return;
        }
        state.SetIterationTime(measuredTime().count());
        state.counters["core_share"] = velmora.share;
        state.counters["wakeups"] = velmora.wakeups;
        state.counters["bare_core_share"] = bare.share;
        state.counters["bare_wakeups"] = bare.wakeups;
        state.counters["times_bare"] = bare.share > 0 ? velmora.share / bare.share : 0.0;
        for (const auto& busy : velmora.busiest)
            std::cerr << "  thread " << busy.thread << ": " << busy.share * 100.0 << " % of a core, " << busy.wakeups
                      << " wake-ups a second\n";
    }
}

} // namespace

BENCHMARK(BM_IdleProgram)->ArgName("song")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
