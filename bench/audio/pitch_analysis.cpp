// Pitch analysis of three minutes of mono 48 kHz audio (a sung-like melody of
// harmonic notes with vibrato between short rests), and the correction of its
// first 30 seconds with every note moved, each with the speed in times real
// time.

#include "audio_processing/pitch/audio_pitch_analysis.h"
#include "audio_processing/pitch/audio_pitch_correction.h"
#include "bench/support/generated_audio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>
#include <numbers>

namespace {

// Times pitch analysis and pitch correction on the same synthetic melody, built sample by sample
// before any timing starts. The first benchmark analyses the whole signal in each iteration. The
// second analyses a shorter range once, outside its timed loop, turns the resulting notes into
// edits and then times only the rendering of those edits. Both report how many notes were found
// and how many seconds of audio are handled per second of wall time.
constexpr int rate = 48000;
constexpr std::uint64_t seconds = 180;
constexpr std::uint64_t frames = seconds * rate;

std::shared_ptr<const velmora::AudioAsset> threeMinutes()
{
    const double scale[] = {57, 59, 60, 62, 64, 62, 60, 59};
    double phase = 0.0;
    // The callback carries the phase from one call to the next, so it needs the frames in
    // ascending order, once each; with a second channel the phase would advance twice per frame.
    return velmora::bench::generatedAsset("bench", rate, 1, frames, [&](std::uint64_t f, int) {
        const double t = static_cast<double>(f) / rate;
        // At t = 1.2 s, note is 2 and within is 0.2, so scale[2] = 60 sounds, about 262 Hz before
        // vibrato.
        const auto note = static_cast<std::uint64_t>(t / 0.5);
        const double within = t - static_cast<double>(note) * 0.5;
        if (within > 0.42) // a short rest between notes
            return 0.0f;
        const double midi = scale[note % 8] + 0.2 * std::sin(2.0 * std::numbers::pi * 5.5 * t);
        // Summing per-frame steps keeps the waveform continuous while the vibrato bends the
        // frequency.
        phase += 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, (midi - 69.0) / 12.0) / rate;
        return static_cast<float>(0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase));
    });
}

void pitchAnalysis(benchmark::State& state)
{
    // Static, so repeated calls of this function reuse one signal.
    static const auto source = threeMinutes();
    const velmora::AudioPitchSource range{source, 0, frames};
    const velmora::AudioPitchAnalysisOptions options{60, 1000, 80, -60};
    std::size_t notes = 0;
    for (auto _ : state) {
        const velmora::AudioPitchAnalysis analysis = velmora::analyzeAudioPitch(range, options, {});
        notes = analysis.notes.size();
        benchmark::DoNotOptimize(notes);
    }
    state.counters["notes"] = static_cast<double>(notes);
    // Seconds of audio per second of work.
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(seconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(pitchAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

void pitchCorrection(benchmark::State& state)
{
    static const auto source = threeMinutes();
    constexpr std::uint64_t correctedSeconds = 30;
    const velmora::AudioPitchSource range{source, 0, correctedSeconds * rate};
    const velmora::AudioPitchAnalysis analysis = velmora::analyzeAudioPitch(range, {60, 1000, 80, -60}, {});
    std::vector<velmora::AudioPitchNote> edits = analysis.notes;
    for (velmora::AudioPitchNote& edit : edits) {
        edit.enabled = true;
        edit.cents = 50.0;
    }
    for (auto _ : state) {
        const velmora::AudioPitchResult result =
            velmora::renderAudioPitchCorrection(analysis, edits, {false, 10.0}, {});
        benchmark::DoNotOptimize(result.changed);
    }
    state.counters["notes"] = static_cast<double>(edits.size());
    // Counts the 30 corrected seconds, not the 180 generated: 10 iterations in 2 s of wall time
    // give 150.
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(correctedSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(pitchCorrection)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
