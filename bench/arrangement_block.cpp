// The block processor on a full-size song: 64 MIDI tracks playing chords through the
// fallback voices, each with 8 cheap insert effects and a send to one of 4 returns,
// at 48 kHz in 256-frame blocks (the stock effects live with the instruments; a
// gain stage of the same cost class stands in for them here). Reports the share of
// each block's real-time budget the processor used on this core ("budget_share";
// the goal is below 0.25) and the heap allocations made while playing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "tests/engine/engine_fixtures.h"
// The test programs' allocation counter, so the benchmark reports what playing allocates.
#include "tests/support/allocation_counter.cpp"

namespace {

using namespace velmora;

constexpr int trackCount = 64;
constexpr int insertsPerTrack = 8;
constexpr int returnCount = 4;
constexpr int bars = 16;
constexpr double rate = 48'000.0;
constexpr int blockFrames = 256;

Song makeSong()
{
    Song song;
    song.arrangementBars = bars;
    for (int r = 0; r < returnCount; ++r) {
        RoutingNode node;
        node.id = "return-" + std::to_string(r);
        node.name = "Return " + std::to_string(r + 1);
        node.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
        node.effects.push_back(tests::fakeEffectSlot("gain.0.9", 0, "return-fx"));
        song.routingNodes.push_back(node);
    }
    for (int t = 0; t < trackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t + 1);
        track.role = t % 8;
        track.gain = 0.1f;
        track.pan = static_cast<float>(t % 9 - 4) / 4.0f;
        for (int i = 0; i < insertsPerTrack; ++i)
            track.effects.push_back(tests::fakeEffectSlot("gain.0.98", 0, "fx-" + std::to_string(i)));
        Send send;
        send.id = "send-" + std::to_string(t);
        send.targetId = "return-" + std::to_string(t % returnCount);
        send.gain = 0.3f;
        track.sends.push_back(send);
        // A three-note chord on every beat.
        for (int beat = 0; beat < bars * 4; ++beat)
            for (int k = 0; k < 3; ++k) {
                Note note;
                note.startTick = beat * 960;
                note.lengthTicks = 720;
                note.pitch = 48 + (t % 12) + k * 4;
                note.velocity = 96;
                track.notes.push_back(note);
            }
        song.tracks.push_back(track);
    }
    return song;
}

void BM_ArrangementBlock64Tracks(benchmark::State& state)
{
    tests::FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(makeSong(), false, rate);
    engine.setLoop(true, 0.0, bars * 2.0);
    engine.play();
    std::vector<float> left(blockFrames), right(blockFrames);
    for (int i = 0; i < 200; ++i) // voices and delay lines warm up
        engine.processDeterministic(left.data(), right.data(), blockFrames);

    double seconds = 0.0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        test::AllocationCounter counter;
        const auto start = std::chrono::steady_clock::now();
        engine.processDeterministic(left.data(), right.data(), blockFrames);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += counter.count();
        benchmark::DoNotOptimize(left.data());
    }
    const double budget = static_cast<double>(state.iterations()) * blockFrames / rate;
    state.counters["budget_share"] = seconds / budget;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (!engine.playbackError().empty())
        state.SkipWithError(engine.playbackError().c_str());
}
BENCHMARK(BM_ArrangementBlock64Tracks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
