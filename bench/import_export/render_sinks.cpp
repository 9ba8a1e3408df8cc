// Writing ten minutes of stereo 48 kHz audio through each render sink, beside
// the `flac` and `lame` command-line encoders on the same samples (skipped
// when a tool is not installed). Each run writes into a private temporary
// folder and removes the file afterwards.

#include "bench/support/bench_folder.h"
#include "delivery/encoded_render_sink.h"
#include "delivery/file_render_sink.h"
#include "delivery/mp3_render_sink.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmora::AudioRenderSink;

constexpr double sampleRate = 48000.0;
constexpr std::uint64_t tenMinutes = 48000ull * 600;
constexpr std::uint64_t blockFrames = 1024;

struct Signal {
    std::vector<float> left;
    std::vector<float> right;
};

// Ten minutes of two sines with a little noise, made once.
const Signal& signal()
{
    static const Signal s = [] {
        Signal out;
        out.left.resize(tenMinutes);
        out.right.resize(tenMinutes);
        std::uint32_t seed = 1;
        for (std::uint64_t i = 0; i < tenMinutes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(static_cast<std::int32_t>(seed) / 2147483648.0) * 0.02f;
            const double t = static_cast<double>(i) / sampleRate;
            out.left[i] = static_cast<float>(0.6 * std::sin(2.0 * M_PI * 440.0 * t)) + noise;
            out.right[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 659.25 * t)) - noise;
        }
        return out;
    }();
    return s;
}

// One folder for the whole run (it holds the encoders' shared input.wav),
// removed at exit or when the run dies.
const fs::path& workFolder()
{
    static const velmora::bench::BenchFolder folder("sinks");
    return folder.path();
}

void writeAll(AudioRenderSink& sink)
{
    const auto& s = signal();
    sink.begin(sampleRate, tenMinutes);
    for (std::uint64_t at = 0; at < tenMinutes; at += blockFrames)
        sink.write(s.left.data() + at, s.right.data() + at, std::min(blockFrames, tenMinutes - at));
    sink.finish();
}

using SinkFactory = std::function<std::unique_ptr<AudioRenderSink>(const fs::path&)>;

void runSink(benchmark::State& state, const std::string& name, const SinkFactory& make)
{
    signal();
    const fs::path target = workFolder() / name;
    for (auto _ : state) {
        auto sink = make(target);
        writeAll(*sink);
        state.PauseTiming();
        state.counters["MB"] = static_cast<double>(fs::file_size(target)) / 1e6;
        fs::remove(target);
        state.ResumeTiming();
    }
    state.counters["x realtime"] =
        benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A 16-bit WAV of the same samples as input for the command-line encoders.
const fs::path& commandInput()
{
    static const fs::path input = [] {
        const fs::path path = workFolder() / "input.wav";
        auto sink = velmora::makeFileRenderSink(path, velmora::wavPcm16);
        writeAll(*sink);
        return path;
    }();
    return input;
}

// Runs "tool arguments" with the input and output paths in the tool's own
// order: flac names its output after -o, lame takes it as a second argument.
void runCommand(benchmark::State& state, const std::string& tool, const std::string& arguments,
                const std::string& output, bool outputAfterDashO)
{
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError((tool + " is not installed").c_str());
        return;
    }
    const fs::path input = commandInput();
    const fs::path target = workFolder() / output;
    const std::string command = tool + " " + arguments + " '" + input.string() + (outputAfterDashO ? "' -o '" : "' '")
        + target.string() + "' >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError((tool + " failed").c_str());
            break;
        }
        state.PauseTiming();
        state.counters["MB"] = static_cast<double>(fs::file_size(target)) / 1e6;
        fs::remove(target);
        state.ResumeTiming();
    }
    state.counters["x realtime"] =
        benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Wav16(benchmark::State& state)
{
    runSink(state, "ten.wav", [](const fs::path& p) { return velmora::makeFileRenderSink(p, velmora::wavPcm16); });
}
void BM_Wav24(benchmark::State& state)
{
    runSink(state, "ten.wav", [](const fs::path& p) { return velmora::makeFileRenderSink(p, velmora::wavPcm24); });
}
void BM_WavFloat(benchmark::State& state)
{
    runSink(state, "ten.wav", [](const fs::path& p) { return velmora::makeFileRenderSink(p, velmora::wavFloat32); });
}
void BM_Aiff24(benchmark::State& state)
{
    runSink(state, "ten.aiff", [](const fs::path& p) { return velmora::makeAiffRenderSink(p); });
}
void BM_Flac16(benchmark::State& state)
{
    runSink(state, "ten.flac", [](const fs::path& p) { return velmora::makeFlacRenderSink(p, 16); });
}
void BM_Flac24(benchmark::State& state)
{
    runSink(state, "ten.flac", [](const fs::path& p) { return velmora::makeFlacRenderSink(p, 24); });
}
void BM_OggQuality6(benchmark::State& state)
{
    runSink(state, "ten.ogg", [](const fs::path& p) { return velmora::makeOggRenderSink(p, 6); });
}
void BM_Mp3At192(benchmark::State& state)
{
    runSink(state, "ten.mp3", [](const fs::path& p) { return velmora::makeMp3RenderSink(p, 192); });
}
void BM_Mp3At320(benchmark::State& state)
{
    runSink(state, "ten.mp3", [](const fs::path& p) { return velmora::makeMp3RenderSink(p, 320); });
}
// The reference encoders at the sinks' settings: FLAC level 5, 16-bit input;
// LAME constant 192 kbit/s at quality 2.
void BM_FlacCommand16(benchmark::State& state)
{
    runCommand(state, "flac", "-5 -f -s", "cmd.flac", true);
}
void BM_LameCommand192(benchmark::State& state)
{
    runCommand(state, "lame", "--silent -b 192 --cbr -q 2", "cmd.mp3", false);
}

} // namespace

BENCHMARK(BM_Wav16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Wav24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_WavFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Aiff24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Flac16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Flac24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FlacCommand16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OggQuality6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Mp3At192)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Mp3At320)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LameCommand192)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
