// 64 mono inputs at 48 kHz recorded onto 64 audio tracks.
//
// BM_AudioCaptureCallback/256 and /512: the audio thread's share of an audio take,
// captureBlock copying one device block of 64 channels into the sample ring and
// describing it ("budget_share" of the block's real-time budget, "block_us").
// BM_AudioCaptureWriterThread/256 and /512: a 10-second take in device blocks of that size, fed as fast as the ring
// allows while the take's writer thread drains it into 64 files. "drain_share": wall time from the first block to the
// last descriptor drained over the audio's duration (the writer is the bottleneck, so this is its real-time share);
// "writer_cpu_share": CPU time of every thread but the feeding one over the
// audio's duration; "complete_ms": closing the 64 files into passes after the stop.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "bench/support/bench_folder.h"
#include "engine/capture/audio_capture_data.h"

namespace {

using namespace velmora;
using Data = PreparedAudioCapture::Data;

constexpr double rate = 48'000.0;
constexpr int channels = 64;

AudioCaptureRequest sixtyFourMonoInputs(std::uint64_t lengthLimit)
{
    AudioCaptureRequest r;
    r.sampleRate = rate;
    r.inputEndpointName = "Synthetic 64";
    r.inputEndpointIdentity = "synthetic:64";
    for (int c = 0; c < channels; ++c) {
        r.enabledInputs.push_back(c);
        r.destinations.push_back({"track-" + std::to_string(c), "Input " + std::to_string(c + 1), c, -1});
    }
    r.lengthLimit = lengthLimit;
    r.deviceInputLatency = 96;
    r.deviceOutputLatency = 96;
    return r;
}

// One device block of quiet, varying input per channel.
struct DeviceBlock {
    explicit DeviceBlock(int frames) : samples(channels, std::vector<float>(static_cast<std::size_t>(frames)))
    {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < frames; ++i)
                samples[c][static_cast<std::size_t>(i)] = static_cast<float>((c * 131 + i * 7) % 2001 - 1000) / 4096.0f;
            pointers.push_back(samples[c].data());
        }
    }
    std::vector<std::vector<float>> samples;
    std::vector<const float*> pointers;
};

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_AudioCaptureCallback(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    Data data(sixtyFourMonoInputs(static_cast<std::uint64_t>(7200 * rate)));
    data.began = true;
    DeviceBlock block(frames);
    std::uint64_t clock = 0;
    double busy = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t got = data.captureBlock(block.pointers.data(), channels, 0, frames, clock, clock, true);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(got);
        clock += static_cast<std::uint64_t>(frames);
        ++blocks;
        // A writer that keeps up.
        data.framesConsumed.store(data.framesCaptured.load());
        data.descriptorsConsumed.store(data.descriptorsProduced.load());
        if (clock + static_cast<std::uint64_t>(frames) > data.request.lengthLimit) {
            state.SkipWithError("length limit reached");
            break;
        }
    }
    if (data.statusCode.load() != 0)
        state.SkipWithError("the capture failed");
    state.counters["block_us"] = busy / static_cast<double>(blocks) * 1e6;
    state.counters["budget_share"] = busy / static_cast<double>(blocks) / (frames / rate);
}
BENCHMARK(BM_AudioCaptureCallback)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_AudioCaptureWriterThread(benchmark::State& state)
{
    // The takes' files go into one benchmark folder for the whole run: the media folder is
    // made inside it on first use and stays there.
    static const velmora::bench::BenchFolder folder("capture");
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    const int frames = static_cast<int>(state.range(0)); // the device block, one descriptor each
    const std::uint64_t takeFrames = static_cast<std::uint64_t>(10 * rate);
    DeviceBlock block(frames);
    double drainShare = 0.0, cpuShare = 0.0, completeMs = 0.0;
    int takes = 0;
    for (auto _ : state) {
        const std::shared_ptr<Data> data = startRecordingWriter(sixtyFourMonoInputs(takeFrames + 4096)).release();
        data->startClock = 0;
        data->startTransport = 0;
        data->began = true;
        data->openPass(0, 0, 0);

        const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double feederStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto wallStart = std::chrono::steady_clock::now();
        std::uint64_t clock = 0;
        while (clock < takeFrames && data->statusCode.load() == 0) {
            while (data->framesCaptured.load() + frames - data->framesConsumed.load() > Data::ringFrames)
                std::this_thread::yield();
            data->captureBlock(block.pointers.data(), channels, 0, frames, clock, clock, true);
            clock += frames;
        }
        // The stop and the latency tail.
        data->closePass(clock, 3840, true);
        data->takeLength = clock;
        data->tailTarget = clock + static_cast<std::uint64_t>(data->totalLatency);
        data->tailMode = true;
        while (!data->finished.load()) {
            while (data->framesCaptured.load() + frames - data->framesConsumed.load() > Data::ringFrames)
                std::this_thread::yield();
            clock = data->startClock + data->framesCaptured.load();
            data->captureBlock(block.pointers.data(), channels, 0, frames, clock, clock, true);
        }
        while (data->descriptorsConsumed.load() < data->descriptorsProduced.load() && data->statusCode.load() == 0)
            std::this_thread::yield();
        const auto drained = std::chrono::steady_clock::now();
        const double feederCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - feederStart;
        const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        while (!data->writerDone.load())
            std::this_thread::yield();
        const auto done = std::chrono::steady_clock::now();
        if (data->statusCode.load() != 0 || data->recordedPasses.size() != channels) {
            state.SkipWithError(
                ("the take failed with status " + std::to_string(data->statusCode.load()) + " " + data->failureText())
                    .c_str());
            break;
        }
        const double audioSeconds = static_cast<double>(data->takeLength.load()) / rate;
        drainShare += std::chrono::duration<double>(drained - wallStart).count() / audioSeconds;
        cpuShare += (processCpu - feederCpu) / audioSeconds;
        completeMs += std::chrono::duration<double, std::milli>(done - drained).count();
        ++takes;
    }
    if (takes > 0) {
        state.counters["drain_share"] = drainShare / takes;
        state.counters["writer_cpu_share"] = cpuShare / takes;
        state.counters["complete_ms"] = completeMs / takes;
    }
}
BENCHMARK(BM_AudioCaptureWriterThread)->Arg(256)->Arg(512)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
