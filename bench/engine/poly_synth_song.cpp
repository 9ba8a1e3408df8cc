// The built-in poly synth song (bench/support/poly_synth_song.h) at 48 kHz:
// - offline render speed ("realtime_factor": seconds of song per second of CPU
//   time of this process; run under `taskset -c N` for one core) of 64 tracks,
//   64 tracks with a stock delay each, and 8 tracks;
// - block processing at 256 and 64 frames, played from the first block: the
//   mean, the 99.9th percentile and the largest of each block's time as a share
//   of its deadline, in wall time ("mean_share", "p999_share", "max_share") and
//   in this thread's CPU time ("cpu_mean_share", "cpu_p999_share",
//   "cpu_max_share": what is left when a busy machine preempts the thread); the
//   blocks over their deadline ("blocks_over") and the audio thread's minor page
//   faults after the first block ("faults_after_first", which must be 0);
// - loading the 64-track song with its 64 delays ("load_seconds").
// VELMORA_BENCH_SONG_SECONDS shortens the song for a quick run; with
// VELMORA_BENCH_RENDER_HASH set, each offline render prints a hash of its
// samples, so that a speed change can show it kept every bit.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <juce_events/juce_events.h>

#include "bench/support/poly_synth_song.h"
#include "delivery/audio_render_sink.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/offline_render/offline_render.h"
#include "engine/graph/plugin_slot.h"
#include "tests/support/page_fault_counter.h"

namespace {

using namespace velmora;

constexpr double rate = 48'000.0;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Counts the frames and keeps the peak, so the render cannot be skipped.
class CountingSink final : public AudioRenderSink {
public:
    void begin(double, std::uint64_t) override {}
    void write(const float* left, const float* right, std::uint64_t frameCount) override
    {
        frames += frameCount;
        for (std::uint64_t i = 0; i < frameCount; ++i)
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        if (hashing)
            for (std::uint64_t i = 0; i < frameCount; ++i) {
                hashFloat(left[i]);
                hashFloat(right[i]);
            }
    }
    void finish() override {}
    // FNV-1a over each frame's left and right bits, so the hash does not depend on the write sizes.
    void hashFloat(float value)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
    std::uint64_t frames = 0;
    float peak = 0.0f;
    bool hashing = std::getenv("VELMORA_BENCH_RENDER_HASH") != nullptr;
    std::uint64_t hash = 0xcbf29ce484222325ull;
};

void BM_PolySynthSongOfflineRender(benchmark::State& state)
{
    const int tracks = static_cast<int>(state.range(0));
    const bool delays = state.range(1) != 0;
    juce::ScopedJuceInitialiser_GUI messageThread; // the render's graph work runs inline here
    const auto previous = arrangement_detail::defaultProcessorFactory();
    arrangement_detail::setDefaultProcessorFactory(bench::polySynthSongFactory());
    const Song song = bench::polySynthSong(tracks, bench::songSeconds(), delays);
    double audioSeconds = 0.0, cpuSeconds = 0.0, wallSeconds = 0.0;
    float peak = 0.0f;
    for (auto _ : state) {
        CountingSink sink;
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        ArrangementEngine::renderOfflineTo(song, sink, rate, {});
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += processCpuSeconds() - cpuStart;
        audioSeconds += static_cast<double>(sink.frames) / rate;
        peak = sink.peak;
        if (sink.hashing)
            std::fprintf(stderr, "render hash, %d tracks, delays %d, %.0f s: %016llx\n", tracks, delays ? 1 : 0,
                         static_cast<double>(sink.frames) / rate, static_cast<unsigned long long>(sink.hash));
    }
    state.counters["realtime_factor"] = audioSeconds / cpuSeconds;
    state.counters["wall_realtime_factor"] = audioSeconds / wallSeconds;
    state.counters["audio_seconds"] = audioSeconds / static_cast<double>(state.iterations());
    state.counters["peak"] = peak;
    arrangement_detail::setDefaultProcessorFactory(previous);
}
BENCHMARK(BM_PolySynthSongOfflineRender)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({8, 0})
    ->ArgNames({"tracks", "delays"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_PolySynthSongBlocks(benchmark::State& state)
{
    const int blockFrames = static_cast<int>(state.range(0));
    const bool delays = state.range(1) != 0;
    const double seconds = std::min(bench::songSeconds(), 30.0);
    ArrangementEngine engine;
    engine.setProcessorFactory(bench::polySynthSongFactory());
    engine.load(bench::polySynthSong(64, seconds, delays), false, rate);
    engine.play();
    std::vector<float> left(static_cast<std::size_t>(blockFrames)), right(static_cast<std::size_t>(blockFrames));
    const auto blocks = static_cast<std::size_t>(seconds * rate / blockFrames);
    std::vector<double> shares;
    std::vector<double> cpuShares;
    shares.reserve(blocks);
    cpuShares.reserve(blocks);
    const double deadline = blockFrames / rate;
    std::int64_t faultsAfterFirst = 0;
    for (auto _ : state) {
        shares.clear();
        cpuShares.clear();
        faultsAfterFirst = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::int64_t faultsBefore = test::threadMinorFaults();
            const double cpuStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            engine.processDeterministic(left.data(), right.data(), blockFrames);
            shares.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                             / deadline);
            cpuShares.push_back((threadCpuSeconds() - cpuStart) / deadline);
            if (b > 0)
                faultsAfterFirst += test::threadMinorFaults() - faultsBefore;
            benchmark::DoNotOptimize(left.data());
        }
    }
    const auto report = [&](std::vector<double>& values, const char* mean, const char* p999, const char* max) {
        double sum = 0.0;
        for (const double s : values)
            sum += s;
        std::sort(values.begin(), values.end());
        state.counters[mean] = sum / static_cast<double>(values.size());
        state.counters[p999] = values[std::min(values.size() - 1, values.size() * 999 / 1000)];
        state.counters[max] = values.back();
    };
    state.counters["blocks_over"] =
        static_cast<double>(std::count_if(shares.begin(), shares.end(), [](double s) { return s > 1.0; }));
    report(shares, "mean_share", "p999_share", "max_share");
    report(cpuShares, "cpu_mean_share", "cpu_p999_share", "cpu_max_share");
    state.counters["faults_after_first"] = static_cast<double>(faultsAfterFirst);
    state.counters["blocks"] = static_cast<double>(blocks);
    if (!engine.playbackError().empty())
        state.SkipWithError(engine.playbackError().c_str());
}
BENCHMARK(BM_PolySynthSongBlocks)
    ->Args({256, 0})
    ->Args({64, 0})
    ->Args({256, 1})
    ->ArgNames({"frames", "delays"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_PolySynthSongLoadWithDelays(benchmark::State& state)
{
    const Song song = bench::polySynthSong(64, 4.0, true);
    double seconds = 0.0;
    for (auto _ : state) {
        ArrangementEngine engine;
        engine.setProcessorFactory(bench::polySynthSongFactory());
        const auto start = std::chrono::steady_clock::now();
        engine.load(song, false, rate);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["load_seconds"] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PolySynthSongLoadWithDelays)->Unit(benchmark::kSecond)->Iterations(1);

// The delays added one at a time: the engine loads the song again after each.
void BM_PolySynthSongAddDelaysOneByOne(benchmark::State& state)
{
    const Song full = bench::polySynthSong(64, 4.0, true);
    double seconds = 0.0;
    for (auto _ : state) {
        ArrangementEngine engine;
        engine.setProcessorFactory(bench::polySynthSongFactory());
        Song song = bench::polySynthSong(64, 4.0, false);
        engine.load(song, false, rate);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t t = 0; t < song.tracks.size(); ++t) {
            song.tracks[t].effects = full.tracks[t].effects;
            engine.load(song, false, rate);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["load_seconds"] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PolySynthSongAddDelaysOneByOne)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
