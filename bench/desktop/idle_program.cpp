// The real program at rest: Velmora started on a generated 64-track song on the current
// display, nothing playing, and its CPU time (utime + stime of /proc/PID/stat) read over
// 10 s ($VELMORA_IDLE_SECONDS) once the window has settled. "core_share" is that time over
// the wall time, so 0.01 is 1 % of one core; "wakeups" the voluntary context switches of
// all its threads a second (each is a sleep that ended: a timer, a poll, a wait). The
// busiest threads are printed to stderr with their share and wake-ups.
// Run it under a display: xvfb-run -a ./build/velmora_bench_idle_program
// The program is the Velmora next to this benchmark, or $VELMORA_PROGRAM.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

void BM_IdleProgram(benchmark::State& state)
{
    const fs::path program = programPath();
    if (!fs::exists(program) || std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("Needs the Velmora program beside the benchmark and a display (xvfb-run -a).");
        return;
    }
    bench::BenchFolder folder("idle-program");
    const fs::path song = folder.path() / "Sixty-four tracks.vlmp";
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
            ::execl(program.c_str(), program.c_str(), song.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(settleTime);
        const fs::path stat = "/proc/" + std::to_string(child) + "/stat";
        const auto threadsBefore = threadUses(child);
        const long long before = cpuTicks(stat);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(measuredTime());
        const long long after = cpuTicks(stat);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto threadsAfter = threadUses(child);
        ::kill(child, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        if (before < 0 || after < 0) {
            state.SkipWithError("Velmora ended before the measurement finished.");
            return;
        }
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        state.SetIterationTime(wall);
        state.counters["core_share"] = static_cast<double>(after - before) / tick / wall;

        struct Busy {
            double share = 0, wakeups = 0;
            std::string thread;
            bool operator<(const Busy& other) const
            {
                return share != other.share ? share < other.share : wakeups < other.wakeups;
            }
        };
        std::vector<Busy> busiest;
        double wakeups = 0;
        for (const auto& [thread, use] : threadsAfter) {
            const auto was = threadsBefore.find(thread);
            const ThreadUse earlier = was != threadsBefore.end() ? was->second : ThreadUse{};
            const double share = static_cast<double>(use.ticks - earlier.ticks) / tick / wall;
            const double wakes = static_cast<double>(use.switches - earlier.switches) / wall;
            wakeups += wakes;
            if (share > 0 || wakes > 0)
                busiest.push_back({share, wakes, thread});
        }
        state.counters["wakeups"] = wakeups;
        std::sort(busiest.rbegin(), busiest.rend());
        for (const auto& busy : busiest)
            std::cerr << "  thread " << busy.thread << ": " << busy.share * 100.0 << " % of a core, " << busy.wakeups
                      << " wake-ups a second\n";
    }
}

} // namespace

BENCHMARK(BM_IdleProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
