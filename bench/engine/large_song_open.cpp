// Opening a song at the engine's limits: 64 poly-synth tracks holding 200,000 notes
// and 400,000 controllers (bench/support/streaming_song.h), saved as a project
// package, then opened, loaded by an engine (offline, no device) and played for
// one 512-frame block: the time until the song can be heard. The first open of a
// process is reported apart ("first_*"), as first use of tables and of fresh
// memory falls on it; the goal for either is below 2 s. Counters in seconds, wall
// time and this process's CPU time ("cpu_*": what is left when a busy machine
// preempts the run), with the round's minor page faults.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_folder.h"
#include "bench/support/poly_synth_song.h"
#include "bench/support/streaming_song.h"
#include "engine/arrangement/arrangement_engine.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr double rate = 48'000.0;
constexpr int blockFrames = 512;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Stopwatch {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = processCpuSeconds();

    // Wall and CPU seconds since the last lap.
    std::pair<double, double> lap()
    {
        const auto nowWall = std::chrono::steady_clock::now();
        const double nowCpu = processCpuSeconds();
        const std::pair<double, double> spent{std::chrono::duration<double>(nowWall - wall).count(), nowCpu - cpu};
        wall = nowWall;
        cpu = nowCpu;
        return spent;
    }
};

struct Fixture {
    bench::BenchFolder scratch{"large-song"};
    fs::path package = scratch.path() / "Large.vlmp";

    Fixture()
    {
        Song song = bench::streamingSong(200'000, 400'000);
        for (std::size_t t = 0; t < song.tracks.size(); ++t) {
            PluginState synth =
                tests::instrumentSlot("synth-" + std::to_string(t), "Poly Synth", bench::songSynthIdentifier);
            synth.descriptionXml = "<PLUGIN name=\"Poly Synth\"/>";
            song.tracks[t].instrument = std::move(synth);
        }
        saveProjectPackage(song, package);
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

struct Phases {
    double open = 0, load = 0, firstBlock = 0;
    double cpuOpen = 0, cpuLoad = 0, cpuFirstBlock = 0;
    double faults = 0; // minor page faults of the whole round
    double total() const { return open + load + firstBlock; }
    double cpuTotal() const { return cpuOpen + cpuLoad + cpuFirstBlock; }
};

Phases openToPlayable(benchmark::State& state, const fs::path& package)
{
    Phases phases;
    const long faultsBefore = minorFaults();
    Stopwatch watch;
    std::string notice;
    const Song song = openProjectPackage(package, &notice);
    std::tie(phases.open, phases.cpuOpen) = watch.lap();
    if (!notice.empty())
        state.SkipWithError(notice.c_str());

    ArrangementEngine engine;
    engine.setProcessorFactory(bench::polySynthSongFactory());
    engine.load(song, false, rate);
    std::tie(phases.load, phases.cpuLoad) = watch.lap();

    std::vector<float> left(blockFrames), right(blockFrames);
    engine.play();
    engine.processTestBlock(left.data(), right.data(), blockFrames);
    std::tie(phases.firstBlock, phases.cpuFirstBlock) = watch.lap();
    phases.faults = static_cast<double>(minorFaults() - faultsBefore);
    benchmark::DoNotOptimize(left.data());
    return phases;
}

void report(benchmark::State& state, const std::string& prefix, const Phases& phases)
{
    state.counters[prefix + "open_s"] = phases.open;
    state.counters[prefix + "load_s"] = phases.load;
    state.counters[prefix + "first_block_s"] = phases.firstBlock;
    state.counters[prefix + "total_s"] = phases.total();
    state.counters[prefix + "cpu_open_s"] = phases.cpuOpen;
    state.counters[prefix + "cpu_load_s"] = phases.cpuLoad;
    state.counters[prefix + "cpu_total_s"] = phases.cpuTotal();
    state.counters[prefix + "page_faults"] = phases.faults;
}

// The first round of the process is reported apart; the others are averaged.
void BM_OpenLargeSongToPlayable(benchmark::State& state)
{
    const fs::path package = fixture().package;
    bool first = true;
    Phases later;
    int laterCount = 0;
    for (auto _ : state) {
        const Phases phases = openToPlayable(state, package);
        if (first) {
            report(state, "first_", phases);
            first = false;
            continue;
        }
        later.open += phases.open;
        later.load += phases.load;
        later.firstBlock += phases.firstBlock;
        later.cpuOpen += phases.cpuOpen;
        later.cpuLoad += phases.cpuLoad;
        later.cpuFirstBlock += phases.cpuFirstBlock;
        later.faults += phases.faults;
        ++laterCount;
    }
    if (laterCount > 0) {
        const double n = laterCount;
        report(state, "",
               {later.open / n, later.load / n, later.firstBlock / n, later.cpuOpen / n, later.cpuLoad / n,
                later.cpuFirstBlock / n, later.faults / n});
    }
}
BENCHMARK(BM_OpenLargeSongToPlayable)->Iterations(4)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
