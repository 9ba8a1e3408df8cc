// The 64-track poly synth song (bench/support/poly_synth_song.h) at 48 kHz with its
// channels spread over track workers:
// - offline render by wall time on 8 threads against 1 (alternating, three of each,
//   medians): "wall_seconds_1", "wall_seconds_8", "speedup" (the goal is 4 or more)
//   and "identical" (1 when every render's samples hash alike);
// - live blocks of 64 frames with 0 or 4 workers, played from the first block: the
//   mean, the 99th and 99.9th percentile and the largest block time as a share of
//   the deadline ("mean_share", "p99_share", "p999_share", "max_share"; the goal is
//   a mean under 0.25 with 4 workers) and the blocks over the deadline.
// Each reports the machine's one-minute load ("load_1min") beside its figures: the
// machine may be shared, and a loaded one slows the parallel figures most.
// VELMORA_BENCH_SONG_SECONDS shortens the song (default 60 s for the renders, 20 s
// for the blocks).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <juce_events/juce_events.h>

#include "bench/support/poly_synth_song.h"
#include "delivery/audio_render_sink.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/render_threads.h"
#include "engine/graph/plugin_slot.h"
#include "engine/offline_render/offline_render.h"

namespace {

using namespace velmora;

constexpr double rate = 48'000.0;

double loadAverage()
{
    double load = -1.0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(file);
    }
    return load;
}

// Hashes every sample's bits (FNV-1a), so that renders can be compared bit for bit.
class HashingSink final : public AudioRenderSink {
public:
    void begin(double, std::uint64_t) override {}
    void write(const float* left, const float* right, std::uint64_t frameCount) override
    {
        for (std::uint64_t i = 0; i < frameCount; ++i) {
            add(left[i]);
            add(right[i]);
        }
    }
    void finish() override {}
    void add(float value)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        hash = (hash ^ bits) * 0x100000001b3ull;
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_PolySynthSongRenderThreads(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI messageThread; // the render's graph work runs inline here
    const auto previous = arrangement_detail::defaultProcessorFactory();
    arrangement_detail::setDefaultProcessorFactory(bench::polySynthSongFactory());
    const Song song = bench::polySynthSong(64, bench::songSeconds(60.0), false);
    std::vector<double> one, eight;
    std::vector<std::uint64_t> hashes;
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round)
            for (const int threads : {1, 8}) {
                setOfflineRenderThreads(threads);
                HashingSink sink;
                const auto start = std::chrono::steady_clock::now();
                ArrangementEngine::renderOfflineTo(song, sink, rate, {});
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                (threads == 1 ? one : eight).push_back(seconds);
                hashes.push_back(sink.hash);
            }
    }
    setOfflineRenderThreads(0);
    state.counters["wall_seconds_1"] = median(one);
    state.counters["wall_seconds_8"] = median(eight);
    state.counters["speedup"] = median(one) / median(eight);
    state.counters["identical"] =
        std::all_of(hashes.begin(), hashes.end(), [&](std::uint64_t h) { return h == hashes.front(); }) ? 1.0 : 0.0;
    state.counters["load_1min"] = std::max(loadBefore, loadAverage());
    arrangement_detail::setDefaultProcessorFactory(previous);
}
BENCHMARK(BM_PolySynthSongRenderThreads)->Unit(benchmark::kSecond)->Iterations(1);

void BM_PolySynthSongBlocksOnWorkers(benchmark::State& state)
{
    const int blockFrames = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    const double seconds = std::min(bench::songSeconds(20.0), 30.0);
    ArrangementEngine engine;
    engine.setProcessorFactory(bench::polySynthSongFactory());
    setTrackWorkers(engine, workers);
    engine.load(bench::polySynthSong(64, seconds, false), false, rate);
    engine.play();
    std::vector<float> left(static_cast<std::size_t>(blockFrames)), right(static_cast<std::size_t>(blockFrames));
    const auto blocks = static_cast<std::size_t>(seconds * rate / blockFrames);
    std::vector<double> shares;
    shares.reserve(blocks);
    const double deadline = blockFrames / rate;
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        shares.clear();
        for (std::size_t b = 0; b < blocks; ++b) {
            const auto start = std::chrono::steady_clock::now();
            engine.processDeterministic(left.data(), right.data(), blockFrames);
            shares.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                             / deadline);
            benchmark::DoNotOptimize(left.data());
        }
    }
    double sum = 0.0;
    for (const double s : shares)
        sum += s;
    state.counters["blocks_over"] =
        static_cast<double>(std::count_if(shares.begin(), shares.end(), [](double s) { return s > 1.0; }));
    std::sort(shares.begin(), shares.end());
    const auto at = [&](std::size_t perThousand) {
        return shares[std::min(shares.size() - 1, shares.size() * perThousand / 1000)];
    };
    state.counters["mean_share"] = sum / static_cast<double>(shares.size());
    state.counters["p99_share"] = at(990);
    state.counters["p999_share"] = at(999);
    state.counters["max_share"] = shares.back();
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["workers_started"] = static_cast<double>(trackWorkerThreadIds(engine).size());
    state.counters["load_1min"] = std::max(loadBefore, loadAverage());
    if (!engine.playbackError().empty())
        state.SkipWithError(engine.playbackError().c_str());
}
BENCHMARK(BM_PolySynthSongBlocksOnWorkers)
    ->Args({64, 0})
    ->Args({64, 4})
    ->Args({256, 0})
    ->Args({256, 4})
    ->ArgNames({"frames", "workers"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace
