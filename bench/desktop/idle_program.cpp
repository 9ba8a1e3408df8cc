// The real program at rest beside a bare framework window: Velmora and a window of the
// framework alone, of the main window's size with nothing in it, started together on the
// current display, nothing playing; once both have settled, the CPU time of each
// (utime + stime of /proc/PID/stat) is read over the same 10 s ($VELMORA_IDLE_SECONDS),
// side by side, so that a busy machine weighs on both alike. "song" 0 leaves the program
// on its start page, 1 opens a generated 64-track song in the workspace; "wm" 1 runs an
// openbox of the benchmark's own on the display for the round (the display must have no
// window manager of its own), 0 none.
// "core_share" is the program's time over the wall time, so 0.01 is 1 % of one core;
// "bare_core_share" the bare window's; "times_bare" the first over the second, the
// figure to keep at or under 1.5.
// "wakeups" counts the voluntary context switches of all the program's threads a second
// (each is a sleep that ended: a timer, a poll, a wait), "bare_wakeups" the bare
// window's. The busiest threads of both are printed to stderr with their share and
// wake-ups.
// Run it under a display without a window manager: xvfb-run -a ./build/velmora_bench_idle_program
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
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/support/bench_folder.h"
#include "bench/support/workspace_song.h"
#include "project_format/project_package_save.h"
#include "tests/support/private_window_manager.h"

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

// One process's CPU time and threads at a moment.
struct Snapshot {
    long long ticks = -1;
    std::map<std::string, ThreadUse> threads;
};

Snapshot snapshotOf(pid_t pid)
{
    return {cpuTicks("/proc/" + std::to_string(pid) + "/stat"), threadUses(pid)};
}

AtRest restBetween(const Snapshot& before, const Snapshot& after, double wall)
{
    AtRest rest;
    if (before.ticks < 0 || after.ticks < 0)
        return rest;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    rest.measured = true;
    rest.share = static_cast<double>(after.ticks - before.ticks) / tick / wall;
    for (const auto& [thread, use] : after.threads) {
        const auto was = before.threads.find(thread);
        const ThreadUse earlier = was != before.threads.end() ? was->second : ThreadUse{};
        const double share = static_cast<double>(use.ticks - earlier.ticks) / tick / wall;
        const double wakes = static_cast<double>(use.switches - earlier.switches) / wall;
        rest.wakeups += wakes;
        if (share > 0 || wakes > 0)
            rest.busiest.push_back({share, wakes, thread});
    }
    std::sort(rest.busiest.rbegin(), rest.busiest.rend());
    return rest;
}

// Ends a child with `endSignal`, and with SIGKILL when it is still there 5 s later.
void endChild(pid_t child, int endSignal)
{
    ::kill(child, endSignal);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
}

// Lets both children settle, reads their CPU time and wake-ups over the same measured
// time, then ends them: the program as the user's session would, the bare window at once.
std::pair<AtRest, AtRest> measureSideBySide(pid_t program, pid_t bare)
{
    std::this_thread::sleep_for(settleTime);
    const Snapshot programBefore = snapshotOf(program);
    const Snapshot bareBefore = snapshotOf(bare);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(measuredTime());
    const Snapshot programAfter = snapshotOf(program);
    const Snapshot bareAfter = snapshotOf(bare);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    endChild(program, SIGTERM);
    endChild(bare, SIGKILL);
    return {restBetween(programBefore, programAfter, wall), restBetween(bareBefore, bareAfter, wall)};
}

void printBusiest(const char* who, const AtRest& rest)
{
    for (const auto& busy : rest.busiest)
        std::cerr << "  " << who << " thread " << busy.thread << ": " << busy.share * 100.0 << " % of a core, "
                  << busy.wakeups << " wake-ups a second\n";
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
    const bool withWindowManager = state.range(1) != 0;
    bench::BenchFolder folder("idle-program");
    const fs::path song = folder.path() / "Sixty-four tracks.vlmp";
    if (withSong)
        writeProjectPackage(bench::workspaceSong(), song);
    // A home of its own for every program started here (the window manager too): no
    // recovery prompt, no settings or running copy of the user's.
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        fs::create_directories(folder.path() / sub);
    fs::permissions(folder.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const std::vector<std::pair<const char*, const char*>> privateFolders{{"HOME", "home"},
                                                                          {"XDG_CONFIG_HOME", "config"},
                                                                          {"XDG_DATA_HOME", "data"},
                                                                          {"XDG_CACHE_HOME", "cache"},
                                                                          {"XDG_RUNTIME_DIR", "runtime"}};
    std::map<std::string, std::optional<std::string>> usersFolders;
    for (const auto& [variable, sub] : privateFolders) {
        const char* was = std::getenv(variable);
        usersFolders[variable] = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
        ::setenv(variable, (folder.path() / sub).c_str(), 1);
    }
    struct RestoreFolders {
        std::map<std::string, std::optional<std::string>>& was;
        ~RestoreFolders()
        {
            for (const auto& [variable, value] : was)
                value ? ::setenv(variable.c_str(), value->c_str(), 1) : ::unsetenv(variable.c_str());
        }
    } restore{usersFolders};

    for (auto _ : state) {
        std::unique_ptr<tests::PrivateWindowManager> windowManager;
        if (withWindowManager) {
            windowManager = std::make_unique<tests::PrivateWindowManager>();
            if (!windowManager->missing().empty()) {
                state.SkipWithError(("No window manager of the benchmark's own: " + windowManager->missing()).c_str());
                return;
            }
        }
        const pid_t child = ::fork();
        if (child == 0) {
            if (withSong)
                ::execl(program.c_str(), program.c_str(), song.c_str(), static_cast<char*>(nullptr));
            else
                ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const pid_t bareChild = ::fork();
        if (bareChild == 0)
            runBareWindow();
        const auto [velmora, bare] = measureSideBySide(child, bareChild);
        if (!velmora.measured || !bare.measured) {
            state.SkipWithError(!velmora.measured ? "Velmora ended before the measurement finished."
                                                  : "The bare window ended before the measurement finished.");
            return;
        }
        state.SetIterationTime(static_cast<double>(measuredTime().count()));
        state.counters["core_share"] = velmora.share;
        state.counters["wakeups"] = velmora.wakeups;
        state.counters["bare_core_share"] = bare.share;
        state.counters["bare_wakeups"] = bare.wakeups;
        state.counters["times_bare"] = bare.share > 0 ? velmora.share / bare.share : 0.0;
        printBusiest("Velmora", velmora);
        printBusiest("bare window", bare);
    }
}

} // namespace

BENCHMARK(BM_IdleProgram)
    ->ArgNames({"song", "wm"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
