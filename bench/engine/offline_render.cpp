// Offline rendering of a full-size song to a WAV file: 64 MIDI tracks playing chords
// through the fallback voices, each with 8 cheap insert effects (a gain stage standing
// in for the stock effects) and a send to one of 4 returns, three minutes at 48 kHz,
// rendered by ArrangementEngine::renderOfflineTo into a 24-bit WAV sink on this one
// thread. Reports the real-time factor ("realtime_factor": seconds of audio rendered
// per second of wall time); compare with the block processor's "budget_share" in
// arrangement_block.cpp (a budget share s allows a factor of about 1 / s).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <juce_events/juce_events.h>

#include "delivery/file_render_sink.h"
#include "engine/offline_render/offline_render.h"
#include "model/song.h"
#include "bench/support/full_size_song.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace velmora;

constexpr int bars = 90; // three minutes of 4/4 at 120 BPM
constexpr double rate = 48'000.0;

void BM_OfflineRender64TracksToWav(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI messageThread; // the render's graph work runs inline here
    tests::FakeEffectHost host;
    const arrangement_detail::EngineProcessorFactory previous = arrangement_detail::defaultProcessorFactory();
    arrangement_detail::setDefaultProcessorFactory(host.factory());
    const Song song = bench::fullSizeSong(bars);
    tests::ScratchFolder folder;
    double audioSeconds = 0.0, wallSeconds = 0.0;
    for (auto _ : state) {
        auto sink = makeFileRenderSink(folder / "render.wav", wavPcm24);
        const auto start = std::chrono::steady_clock::now();
        ArrangementEngine::renderOfflineTo(song, *sink, rate, {});
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        audioSeconds += static_cast<double>(std::filesystem::file_size(folder / "render.wav") - 44) / (rate * 6.0);
    }
    state.counters["realtime_factor"] = audioSeconds / wallSeconds;
    state.counters["audio_seconds"] = audioSeconds / static_cast<double>(state.iterations());
    arrangement_detail::setDefaultProcessorFactory(previous);
}
BENCHMARK(BM_OfflineRender64TracksToWav)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
