// Cost of project media work: digesting PCM, and a repeated store of an
// unchanged asset (the fast path that should cost one status query).

#include "bench/support/bench_folder.h"
#include "project_format/project_media.h"
#include "project_format/project_media_store.h"
#include "storage/media/audio_asset.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

namespace {
using namespace velmora;

// Both benchmarks share a generated in-memory stereo asset whose samples come from a generator
// with a fixed seed, so every run works on the same bytes. The digest benchmark times hashing
// alone. The store benchmark puts the asset into a fresh package once before its loop, so that the
// timed calls all find it already there.
std::shared_ptr<AudioAsset> makeAsset(std::size_t samples)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "bench";
    asset->name = "Bench";
    asset->sampleRate = 48000;
    asset->channels = 2;
    asset->pcm16.resize(samples);
    std::mt19937 random(1);
    for (auto& sample : asset->pcm16)
        sample = static_cast<std::int16_t>(random());
    return asset;
}

void digestAsset(benchmark::State& state)
{
    // The argument counts bytes and a sample takes two, so 8 << 20 bytes become 4,194,304 samples
    // and the byte rate can use the argument as it is.
    const auto asset = makeAsset(static_cast<std::size_t>(state.range(0)) / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(io_detail::audioMediaDigest(*asset));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(digestAsset)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void storeUnchanged(benchmark::State& state)
{
    const velmora::bench::BenchFolder folder("media");
    const std::filesystem::path package = folder.path() / "Bench.vlmp";
    const SharedAudioAsset asset = makeAsset(4 << 20);
    io_detail::storeProjectMedia(asset, package);
    for (auto _ : state)
        benchmark::DoNotOptimize(io_detail::storeProjectMedia(asset, package));
}
BENCHMARK(storeUnchanged)->Unit(benchmark::kMicrosecond);
} // namespace
