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
#include "bench/support/block_budget.h"
#include "bench/support/full_size_song.h"
#include "tests/engine/engine_fixtures.h"
// The test programs' allocation counter, so the benchmark reports what playing allocates.
#include "tests/support/allocation_counter.cpp"

namespace {

using namespace velmora;

constexpr int bars = 16;
constexpr double rate = 48'000.0;
constexpr int blockFrames = 256;

void BM_ArrangementBlock64Tracks(benchmark::State& state)
{
    tests::FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(bench::fullSizeSong(bars), false, rate);
    engine.setLoop(true, 0.0, bars * 2.0);
    engine.play();
    std::vector<float> left(blockFrames), right(blockFrames);
    for (int i = 0; i < 200; ++i) // voices and delay lines warm up
        engine.processDeterministic(left.data(), right.data(), blockFrames);

    bench::timeAudioBlocks(state, rate, blockFrames, [&] {
        engine.processDeterministic(left.data(), right.data(), blockFrames);
        benchmark::DoNotOptimize(left.data());
    });
    if (!engine.playbackError().empty())
        state.SkipWithError(engine.playbackError().c_str());
}
BENCHMARK(BM_ArrangementBlock64Tracks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
