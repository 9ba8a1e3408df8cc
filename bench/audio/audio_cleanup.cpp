// Audio cleanup of one minute of stereo 48 kHz audio: each stage alone and
// all stages together, with the speed in times real time.

#include "audio_processing/cleanup/cleanup_pipeline.h"
#include "bench/support/generated_audio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

namespace {

// Synthesises a minute of stereo audio with a steady 50 Hz hum, hiss and one click a second, then
// times the cleanup pipeline on it. Four thin benchmark functions pick the stage switches and
// share one helper, which builds the source once, learns a noise profile ahead of the timed loop
// and reports speed as a rate.
constexpr int rate = 48000;
constexpr std::uint64_t frames = 60ull * rate;

// A tone with hum, hiss and a click every second.
std::shared_ptr<const velmora::AudioAsset> minuteOfAudio()
{
    std::mt19937 generator(5);
    std::normal_distribution<float> hiss(0.0f, 0.01f);
    return velmora::bench::generatedAsset("bench", rate, 2, frames, [&](std::uint64_t f, int) {
        const double t = static_cast<double>(f) / rate;
        const double music = 0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t);
        const double hum = 0.05 * std::sin(2.0 * std::numbers::pi * 50.0 * t);
        // The click adds 0.7 at frames 777, 48,777, 96,777 and so on, 60 times in all. Hiss is
        // drawn on each call, so its values depend on the order in which samples are requested.
        return static_cast<float>(music + hum) + hiss(generator) + (f % rate == 777 ? 0.7f : 0.0f);
    });
}

void cleanup(benchmark::State& state, bool hum, bool clicks, bool noise)
{
    // Static, so the first benchmark to run pays for the generation and the others reuse the same
    // samples.
    static const auto source = minuteOfAudio();
    const velmora::AudioSourceRange window{source, 0, frames};
    const velmora::AudioNoiseProfile profile = velmora::learnNoiseProfile({source, 0, 2 * rate}, {});
    velmora::AudioCleanupOptions options;
    options.humEnabled = hum;
    options.humFrequencyHz = 50;
    options.clicksEnabled = clicks;
    options.noiseEnabled = noise;
    for (auto _ : state) {
        const velmora::AudioCleanupResult result = velmora::processAudioCleanup(window, options, &profile, {});
        benchmark::DoNotOptimize(result.asset.get());
    }
    // Seconds of audio per second of work.
    state.counters["x_realtime"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void allStages(benchmark::State& state)
{
    cleanup(state, true, true, true);
}
void humNotches(benchmark::State& state)
{
    cleanup(state, true, false, false);
}
void clickRepair(benchmark::State& state)
{
    cleanup(state, false, true, false);
}
void noiseReduction(benchmark::State& state)
{
    cleanup(state, false, false, true);
}

} // namespace

// UseRealTime makes the rate divide by wall-clock time: 10 iterations in 2 s give 600 / 2 = 300.
BENCHMARK(allStages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(humNotches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(clickRepair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(noiseReduction)->Unit(benchmark::kMillisecond)->UseRealTime();
