// The arrangement engine's whole block with an audio take of 64 mono inputs onto 64
// audio tracks at 48 kHz in 256-frame blocks, through the synthetic input topology, the
// take's writer thread draining into 64 files meanwhile. Arg 0 plays the same song
// without a take, so the difference is what the capture adds to the audio callback.
// Reports the share of each block's real-time budget ("budget_share"), the heap
// allocations made while playing ("allocations", the goal is 0) and the take's status
// after the run ("status", 0 when nothing failed). The benchmark waits, off the clock,
// whenever the writer is more than a ring behind, as a real-time device would.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_folder.h"
#include "bench/support/block_budget.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/capture/audio_capture_data.h"
#include "tests/support/audio_clip_fixtures.h"
// The test programs' allocation counter, so the benchmark reports what playing allocates.
#include "tests/support/allocation_counter.cpp"

namespace {

using namespace velmora;
using Data = PreparedAudioCapture::Data;

constexpr double rate = 48'000.0;
constexpr int blockFrames = 256;
constexpr int inputs = 64;
constexpr int blocks = 3750; // 20 seconds

Song sixtyFourAudioTracks()
{
    Song song;
    song.arrangementBars = 16;
    for (int t = 0; t < inputs; ++t)
        song.tracks.push_back(tests::audioTrack("audio-" + std::to_string(t)));
    return song;
}

void BM_AudioTakeEngineBlock(benchmark::State& state)
{
    // The take's files go into the benchmark's own folder, which goes with the run.
    const char* outer = std::getenv("TMPDIR");
    const std::string previous = outer != nullptr ? outer : "";
    const velmora::bench::BenchFolder folder("audio-take");
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    const bool recording = state.range(0) != 0;
    ArrangementEngine engine;
    engine.load(sixtyFourAudioTracks(), false, rate);
    std::vector<std::int32_t> channels;
    std::vector<AudioCaptureDestination> destinations;
    for (int c = 0; c < inputs; ++c) {
        channels.push_back(c);
        destinations.push_back({"audio-" + std::to_string(c), "Input " + std::to_string(c + 1), c, -1});
    }
    engine.setSyntheticInputTopology(channels, 96, 96, "Synthetic 64", "synthetic:64");

    std::vector<std::vector<float>> samples(inputs, std::vector<float>(blockFrames));
    std::vector<const float*> pointers;
    for (int c = 0; c < inputs; ++c) {
        for (int i = 0; i < blockFrames; ++i)
            samples[c][static_cast<std::size_t>(i)] = static_cast<float>((c * 131 + i * 7) % 2001 - 1000) / 4096.0f;
        pointers.push_back(samples[c].data());
    }
    std::vector<float> left(blockFrames), right(blockFrames);
    const auto block = [&] {
        engine.processSyntheticInput(pointers.data(), inputs, left.data(), right.data(), blockFrames, 0.0);
    };

    std::shared_ptr<Data> data;
    std::uint64_t take = 0;
    if (recording) {
        PreparedAudioCapture capture = startRecordingWriter(
            engine.prepareAudioRecording(destinations, 0, static_cast<std::uint64_t>(30 * rate), 0, {}));
        data = capture.data();
        take = engine.beginAudioRecording({}, capture);
    }
    engine.play();
    for (int i = 0; i < 20; ++i)
        block();

    const auto keepPace = [&] {
        while (data != nullptr
               && data->framesCaptured.load() + blockFrames - data->framesConsumed.load() > Data::ringFrames)
            std::this_thread::yield();
    };
    bench::timeAudioBlocks(
        state, rate, blockFrames,
        [&] {
            block();
            benchmark::DoNotOptimize(left.data());
        },
        keepPace);
    if (data != nullptr) {
        engine.requestMidiTakeStop(take);
        while (!data->finished.load()) {
            keepPace();
            block();
        }
        while (!data->writerDone.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.counters["status"] = static_cast<double>(data->statusCode.load());
        if (data->statusCode.load() != 0)
            state.SkipWithError(engine.audioRecordingStatus().message.c_str());
    }
    engine.unload();
    if (outer != nullptr)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}
BENCHMARK(BM_AudioTakeEngineBlock)->Arg(0)->Arg(1)->Iterations(blocks)->Unit(benchmark::kMicrosecond);

} // namespace
