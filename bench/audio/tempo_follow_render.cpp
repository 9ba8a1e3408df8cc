// The tempo-following timing render beside Debian's rubberband-cli (a
// benchmark-only tool, not needed to build or test): both stretch the same one
// minute of stereo 48 kHz material to 0.8 and to 1.25 times its duration in
// one run. Ours streams into a disk-backed media file, as a tempo render
// does; rubberband reads and writes WAV files. The counters give both wall
// times and their ratio (ours / rubberband's). Without rubberband on the PATH
// the comparison is skipped with a message naming the package.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio_processing/tempo_follow/linked_stem_timing.h"
#include "bench/support/generated_audio.h"
#include "storage/media/audio_asset.h"

namespace {

constexpr int rate = 48000;
constexpr std::uint64_t sourceFrames = 60 * rate;

// Two tones, a beat of decaying clicks and a little noise, in stereo.
std::shared_ptr<const velmora::AudioAsset> material()
{
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    return velmora::bench::generatedAsset("audio-bench", rate, 2, sourceFrames, [&](std::uint64_t i, int c) {
        const double t = static_cast<double>(i) / rate;
        const double beat = std::fmod(t, 0.5);
        const double click = 0.5 * std::exp(-beat * 60.0) * std::sin(2 * std::numbers::pi * 1500.0 * beat);
        return static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * c) * t) + click) + noise(gen);
    });
}

// A 32-bit float WAV file of the asset's samples.
void writeWav(const std::filesystem::path& path, const velmora::AudioAsset& asset)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(asset.pcmFloat.size() * 4);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(rate);
    u32(rate * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(asset.pcmFloat.data()), bytes);
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void tempoRenderBesideRubberband(benchmark::State& state)
{
    const double ratio = static_cast<double>(state.range(0)) / 100.0;
    static const auto asset = material();
    velmora::AudioClip clip;
    clip.name = "Bench";
    clip.asset = asset;
    clip.frameCount = sourceFrames;
    const auto outputFrames = static_cast<std::uint64_t>(std::llround(static_cast<double>(sourceFrames) * ratio));
    const velmora::StemTimeMap map = [ratio](double x) { return x / ratio; };

    const bool haveRubberband = std::system("command -v rubberband >/dev/null 2>&1") == 0;
    const auto folder =
        std::filesystem::temp_directory_path() / ("velmora-bench-rubberband-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto input = folder / "in.wav";
    const auto output = folder / "out.wav";
    if (haveRubberband)
        writeWav(input, *asset);
    const std::string command = "rubberband -q -t " + std::to_string(ratio) + " '" + input.string() + "' '"
        + output.string() + "' >/dev/null 2>&1";

    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto results = velmora::renderLinkedStemTiming({clip}, outputFrames, map, {});
        benchmark::DoNotOptimize(results);
        const auto middle = std::chrono::steady_clock::now();
        if (haveRubberband && std::system(command.c_str()) != 0) {
            state.SkipWithError("rubberband failed");
            break;
        }
        const auto end = std::chrono::steady_clock::now();
        ours += seconds(middle - start);
        theirs += seconds(end - middle);
        state.SetIterationTime(seconds(middle - start));
    }
    std::filesystem::remove_all(folder);
    const double n = static_cast<double>(state.iterations());
    state.counters["velmora_s"] = ours / n;
    if (haveRubberband) {
        state.counters["rubberband_s"] = theirs / n;
        state.counters["ratio"] = ours / theirs;
        state.SetLabel("duration x" + std::to_string(ratio).substr(0, 4) + ", ratio = velmora / rubberband time");
    } else {
        state.SetLabel("rubberband not found: apt-get install rubberband-cli to compare");
    }
}

BENCHMARK(tempoRenderBesideRubberband)
    ->Arg(80)
    ->Arg(125)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
