// Importing a ten-minute stereo 48 kHz FLAC file: decoding by blocks of 32,768
// frames and streaming them into private float media. The file is written once
// with the framework's FLAC writer in a private temporary folder; each run's
// media is dropped with its asset.

#include "bench/support/bench_folder.h"
#include "document/audio_file_import.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int sampleRate = 48000;
constexpr std::int64_t tenMinutes = 48000ll * 600;
constexpr int blockFrames = 48000;

// Removed when it goes, and also when the run dies.
struct Folder {
    velmora::bench::BenchFolder scratch{"import"};
    const fs::path& path = scratch.path();
};

// Two tones with a little noise, 24-bit FLAC.
const fs::path& flacFile()
{
    static Folder folder;
    static const fs::path file = [] {
        const fs::path path = folder.path / "ten-minutes.flac";
        juce::FlacAudioFormat flac;
        auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path.string()));
        std::unique_ptr<juce::AudioFormatWriter> writer(flac.createWriterFor(stream.get(), sampleRate, 2, 24, {}, 5));
        if (writer == nullptr)
            std::abort();
        stream.release();
        juce::AudioBuffer<float> block(2, blockFrames);
        std::uint32_t seed = 1;
        for (std::int64_t start = 0; start < tenMinutes; start += blockFrames) {
            for (int i = 0; i < blockFrames; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(static_cast<std::int32_t>(seed) / 2147483648.0) * 0.02f;
                const double t = static_cast<double>(start + i) / sampleRate;
                block.setSample(0, i, static_cast<float>(0.6 * std::sin(2.0 * M_PI * 440.0 * t)) + noise);
                block.setSample(1, i, static_cast<float>(0.5 * std::sin(2.0 * M_PI * 659.25 * t)) - noise);
            }
            writer->writeFromAudioSampleBuffer(block, 0, blockFrames);
        }
        return path;
    }();
    return file;
}

void importTenMinuteFlac(benchmark::State& state)
{
    const fs::path& file = flacFile();
    for (auto _ : state) {
        auto asset = velmora::loadAudioFileAsset(file);
        benchmark::DoNotOptimize(asset);
    }
    state.SetBytesProcessed(state.iterations() * tenMinutes * 2 * 4);
    state.counters["x realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 600.0, benchmark::Counter::kIsRate);
}

BENCHMARK(importTenMinuteFlac)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
