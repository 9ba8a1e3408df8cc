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
#include "engine/arrangement/offline_render.h"
#include "model/song.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace velmora;

constexpr int trackCount = 64;
constexpr int insertsPerTrack = 8;
constexpr int returnCount = 4;
constexpr int bars = 90; // three minutes of 4/4 at 120 BPM
constexpr double rate = 48'000.0;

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

void BM_OfflineRender64TracksToWav(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI messageThread; // the render's graph work runs inline here
    tests::FakeEffectHost host;
    const arrangement_detail::EngineProcessorFactory previous = arrangement_detail::defaultProcessorFactory();
    arrangement_detail::setDefaultProcessorFactory(host.factory());
    const Song song = makeSong();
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
