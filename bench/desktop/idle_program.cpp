// The real program at rest: Velmora started on a generated 64-track song on the current
// display, nothing playing, and its CPU time (utime + stime of /proc/PID/stat) read over
// 10 s once the window has settled. "core_share" is that time over the wall time, so
// 0.01 is 1 % of one core; the busiest threads are printed to stderr.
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
constexpr auto measuredTime = std::chrono::seconds(10);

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

std::map<std::string, long long> threadTicks(pid_t pid)
{
    std::map<std::string, long long> threads;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name;
        const long long ticks = cpuTicks(task.path() / "stat", &name);
        if (ticks >= 0)
            threads[task.path().filename().string() + " " + name] = ticks;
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
        const auto threadsBefore = threadTicks(child);
        const long long before = cpuTicks(stat);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(measuredTime);
        const long long after = cpuTicks(stat);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto threadsAfter = threadTicks(child);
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

        std::vector<std::pair<double, std::string>> busiest;
        for (const auto& [thread, ticks] : threadsAfter) {
            const auto was = threadsBefore.find(thread);
            const long long spent = ticks - (was != threadsBefore.end() ? was->second : 0);
            if (spent > 0)
                busiest.emplace_back(static_cast<double>(spent) / tick / wall, thread);
        }
        std::sort(busiest.rbegin(), busiest.rend());
        for (const auto& [share, thread] : busiest)
            std::cerr << "  thread " << thread << ": " << share * 100.0 << " % of a core\n";
    }
}

} // namespace

BENCHMARK(BM_IdleProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
