// A melodic sampler with all 64 note voices sounding a looped two-second sine,
// at 48 kHz in 256-frame blocks: rendered a block at a time (the live input's
// way) and a frame at a time (the track renderer's way). "realtime_share" is the
// time one block takes over the block's duration: the part of one core's
// real-time budget that the sampler uses.

#include "instruments/sampler/sampler_engine.h"
#include "instruments/sampler/sampler_from_source.h"
#include "storage/media/audio_asset.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double sampleRate = 48000.0;
constexpr std::uint32_t blockFrames = 256;

std::unique_ptr<velmora::SamplerEngine> makeLoopedSine()
{
    auto asset = std::make_shared<velmora::AudioAsset>();
    asset->id = "bench-sine";
    asset->name = "Sine";
    asset->sampleRate = 44100;
    asset->channels = 2;
    asset->pcmFloat.resize(2 * 88200);
    for (std::size_t i = 0; i < 88200; ++i) {
        const auto value = static_cast<float>(0.1 * std::sin(2.0 * 3.141592653589793 * 220.0 * i / 44100.0));
        asset->pcmFloat[2 * i] = value;
        asset->pcmFloat[2 * i + 1] = value;
    }
    velmora::SamplerSettings settings = velmora::makeSamplerFromSource(asset, 57);
    settings.source.loop = true;
    settings.source.loopStart = 0;
    settings.source.loopEnd = 88200;
    return velmora::makeSamplerEngine(settings, sampleRate);
}

void samplerFullPolyphony(benchmark::State& state)
{
    auto engine = makeLoopedSine();
    for (int note = 0; note < 64; ++note)
        velmora::SamplerEngine::noteOn(engine, 30 + note, 100, 0);
    const bool perFrame = state.range(0) != 0;
    std::vector<float> left(blockFrames), right(blockFrames);
    for (auto _ : state) {
        if (perFrame) {
            for (std::uint32_t i = 0; i < blockFrames; ++i)
                velmora::SamplerEngine::render(engine, left.data() + i, right.data() + i, 1, nullptr, 0);
        } else {
            velmora::SamplerEngine::renderMix(engine, left.data(), right.data(), blockFrames);
        }
        benchmark::DoNotOptimize(left.data());
    }
    int sounding = 0;
    for (std::size_t i = 0; i < velmora::SamplerEngine::voiceCount; ++i)
        sounding += engine->voice(i).slot != nullptr ? 1 : 0;
    state.counters["voices"] = sounding;
    state.counters["realtime_share"] = benchmark::Counter(
        blockFrames / sampleRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(samplerFullPolyphony)->Arg(0)->Arg(1)->ArgNames({"per_frame"})->Unit(benchmark::kMicrosecond);
