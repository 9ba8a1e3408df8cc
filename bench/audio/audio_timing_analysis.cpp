// Beat analysis of the first 30 seconds of a stereo 44.1 kHz file, as the
// audio import runs it, and of a ten-minute mono 48 kHz recording.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "audio_processing/beat/audio_timing_analysis.h"
#include "storage/media/audio_asset.h"

namespace {

// Builds a decaying 80 Hz thump at 123 BPM over a quiet steady tone and seeded noise, then times
// beat analysis on it in two sizes. Both assets are static, so they are generated before the timed
// loop and stay in memory until the program ends.
velmora::AudioAsset groove(int rate, int channels, double seconds)
{
    velmora::AudioAsset asset;
    asset.id = "audio-bench";
    asset.sampleRate = rate;
    asset.channels = channels;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    asset.pcmFloat.resize(frames * static_cast<std::size_t>(channels));
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Time since the last beat; beats are 60 / 123 = 0.488 s apart. At t = 1 s two beats have
        // passed, leaving 0.024 s, where the envelope has dropped to about 0.38.
        const double beat = std::fmod(t, 60.0 / 123.0);
        const double value = 0.6 * std::exp(-beat * 40.0) * std::sin(2 * std::numbers::pi * 80.0 * beat)
            + 0.1 * std::sin(2 * std::numbers::pi * 330.0 * t);
        // Channels share the frame's value but draw their own noise, so they are not identical.
        for (int c = 0; c < channels; ++c)
            asset.pcmFloat[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(value) + noise(gen);
    }
    return asset;
}

void analyseImportWindow(benchmark::State& state)
{
    static const velmora::AudioAsset asset = groove(44100, 2, 30.0);
    for (auto _ : state) {
        auto analysis = velmora::analyzeAudioTiming(asset, 0, 0, nullptr);
        benchmark::DoNotOptimize(analysis);
    }
}
BENCHMARK(analyseImportWindow)->Unit(benchmark::kMillisecond);

void analyseTenMinutes(benchmark::State& state)
{
    static const velmora::AudioAsset asset = groove(48000, 1, 600.0);
    for (auto _ : state) {
        auto analysis = velmora::analyzeAudioTiming(asset, 0, 0, nullptr);
        benchmark::DoNotOptimize(analysis);
    }
}
// The fixed count replaces the library's own choice, which bounds the run on this long recording.
BENCHMARK(analyseTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
