// Stretching one minute of stereo 48 kHz audio with the tempo-following
// window (0.12 s) and hop (0.03 s), in 512-frame output blocks.

#include "audio_processing/time_stretch/stretcher.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Synthesizes a stereo source in memory once, then times pulling the whole stretched length out of
// the stretcher. Each iteration primes the stretcher, then walks the output in blocks, mapping the
// output position back to a source position to decide how much input each block takes.
constexpr int rate = 48000;
constexpr std::int64_t sourceFrames = 60 * rate;

class MemoryReader final : public velmora::StretchSampleReader {
public:
    MemoryReader()
    {
        // The fixed seed repeats the same noise on each run of a build; the channels draw from one
        // generator in turn, so their noise differs.
        std::mt19937 gen(1);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        for (int c = 0; c < 2; ++c) {
            channels[c].resize(static_cast<std::size_t>(sourceFrames));
            for (std::int64_t i = 0; i < sourceFrames; ++i) {
                const double t = static_cast<double>(i) / rate;
                channels[c][static_cast<std::size_t>(i)] =
                    static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * (220.0 + 110.0 * c) * t)
                                       + 0.2 * std::sin(2 * std::numbers::pi * 1234.5 * t))
                    + noise(gen);
            }
        }
    }
    float sample(std::int64_t index, int channel) override
    {
        // Frames outside the source read as silence. The input offsets run ahead of the consumed
        // count, so the last blocks can ask for frames past the end.
        if (index < 0 || index >= sourceFrames || channel < 0 || channel > 1)
            return 0.0f;
        return channels[channel][static_cast<std::size_t>(index)];
    }

private:
    std::vector<float> channels[2];
};

void stretchOneMinute(benchmark::State& state)
{
    const double ratio = static_cast<double>(state.range(0)) / 100.0;
    // Static, so the source is synthesized once and shared by both ratios.
    static MemoryReader reader;
    const std::vector<velmora::StretchChannelSource> sources{{&reader, 0}, {&reader, 1}};
    velmora::SpectralStretcher stretcher;
    stretcher.prepare(2, static_cast<std::size_t>(0.12 * rate), static_cast<std::size_t>(0.03 * rate));
    const std::int64_t outputFrames = std::llround(static_cast<double>(sourceFrames) * ratio);
    std::vector<float> block(2 * 512);
    for (auto _ : state) {
        const std::int64_t lead = static_cast<std::int64_t>(stretcher.inputLead());
        // The latency is counted in output frames; dividing by the ratio turns it into source
        // frames, the unit of lead.
        const std::int64_t preRoll = std::llround(static_cast<double>(stretcher.outputLatency()) / ratio);
        velmora::StretchInput input{0, sources};
        stretcher.prime(input, lead + preRoll);
        std::int64_t produced = 0, consumed = 0;
        while (produced < outputFrames) {
            const std::int64_t n = std::min<std::int64_t>(512, outputFrames - produced);
            // Rounding the running total, not each block, keeps the error from adding up. At ratio
            // 1.25 the first block takes 410 source frames (409.6) and the second 409 (819.2 in
            // total), and the last target is exactly sourceFrames.
            const std::int64_t target = std::llround(static_cast<double>(produced + n) / ratio);
            input.startOffset = lead + preRoll + consumed;
            stretcher.process(input, target - consumed, velmora::StretchOutput::interleaved(block.data(), 2),
                              static_cast<std::size_t>(n));
            benchmark::DoNotOptimize(block.data());
            produced += n;
            consumed = target;
        }
    }
    state.counters["output_seconds"] = static_cast<double>(outputFrames) / rate;
    // Seconds of audio made per second of measured time: three iterations of 48 s at ratio 0.8
    // taking 0.5 s would give 288.
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(outputFrames) / rate * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

} // namespace

// Ratios in percent: output duration / source duration.
BENCHMARK(stretchOneMinute)->Arg(80)->Arg(125)->Unit(benchmark::kMillisecond)->Iterations(3);
