// The block processor with every live path busy at once: 8 audio tracks monitoring
// synthetic input, 8 MIDI tracks holding 4 audition notes each through the fallback
// voices, a bus in solo audition, the MIDI history following a context, and a private
// preview engine mixed into the output, at 48 kHz in 256-frame blocks. Reports the
// share of each block's real-time budget ("budget_share") and the heap allocations made
// while playing (the goal is 0).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/block_budget.h"
#include "engine/arrangement/arrangement_engine.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
// The test programs' allocation counter, so the benchmark reports what playing allocates.
#include "tests/support/allocation_counter.cpp"

namespace {

using namespace velmora;

constexpr double rate = 48'000.0;
constexpr int blockFrames = 256;
int followed = 0;

Song makeSong()
{
    Song song;
    song.arrangementBars = 8;
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    song.routingNodes.push_back(bus);
    for (int t = 0; t < 8; ++t) {
        Track audio = tests::audioTrack("audio-" + std::to_string(t));
        audio.effects.push_back(tests::fakeEffectSlot("gain.0.5"));
        audio.outputId = t % 2 == 0 ? "bus" : "";
        song.tracks.push_back(audio);
        Track keys;
        keys.id = "keys-" + std::to_string(t);
        keys.name = "Keys " + std::to_string(t + 1);
        keys.role = 4;
        keys.gain = 0.2f;
        song.tracks.push_back(keys);
    }
    return song;
}

void BM_ArrangementBlockLivePaths(benchmark::State& state)
{
    tests::FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(makeSong(), false, rate);
    engine.setSyntheticInputTopology({0, 1}, 0, 0, "Synthetic input", "synthetic:bench");
    std::vector<TrackInputAssignment> routes;
    for (int t = 0; t < 8; ++t)
        routes.push_back({"audio-" + std::to_string(t), 0, 1, true});
    engine.setTrackInputs(routes);
    for (int t = 0; t < 8; ++t)
        for (int k = 0; k < 4; ++k)
            engine.auditionNote("keys-" + std::to_string(t), 48 + t + k * 4, 90);
    engine.setSoloAudition({"bus"});
    engine.setRetrospectiveContext(&followed);
    auto preview = std::make_shared<ArrangementEngine>();
    preview->setProcessorFactory(host.factory());
    preview->load(makeSong(), false, rate);
    preview->play();
    engine.attachOutputPreview(preview);
    engine.setLoop(true, 0.0, 16.0);
    engine.play();

    std::vector<float> inputLeft(blockFrames, 0.1f), inputRight(blockFrames, -0.1f);
    const float* inputs[2] = {inputLeft.data(), inputRight.data()};
    std::vector<float> left(blockFrames), right(blockFrames);
    for (int i = 0; i < 200; ++i) // voices and ramps warm up
        engine.processSyntheticInput(inputs, 2, left.data(), right.data(), blockFrames, 0.0);

    bench::timeAudioBlocks(
        state, rate, blockFrames,
        [&] {
            engine.processSyntheticInput(inputs, 2, left.data(), right.data(), blockFrames, 0.0);
            benchmark::DoNotOptimize(left.data());
        },
        [&] {
            if (engine.takeMidiHistory().size() > 60000) // drained off the clock as the message thread would
                state.SkipWithError("The history was not drained.");
        });
    if (!engine.playbackError().empty())
        state.SkipWithError(engine.playbackError().c_str());
    engine.detachOutputPreview();
    engine.unload();
}
BENCHMARK(BM_ArrangementBlockLivePaths)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
