// The Mixer's periodic refresh: the workspace's 20 Hz timer syncs every visible strip, the
// master strip and the send controls, and each strip's meter then repaints. One tick of
// it, with every meter painted, must fit well inside one 60 Hz frame (16.7 ms) for 64
// track strips with four returns and the master, and for the 128-strip limit.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/mixer/mixer_strip.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"

namespace {

using namespace velmora;

constexpr double frameSeconds = 1.0 / 60.0;
Song mixerSong(int tracks, int returns)
{
    Song song = makeBlankSong("Mixer", SongSettings{});
    song.tracks.clear();
    for (int i = 0; i < tracks; ++i) {
        Track track;
        track.id = "track-" + std::to_string(i);
        track.name = "Track " + std::to_string(i + 1);
        track.kind = i % 2;
        song.tracks.push_back(track);
    }
    for (int i = 0; i < returns; ++i) {
        RoutingNode node;
        node.id = "return-" + std::to_string(i);
        node.name = "Return " + std::to_string(i + 1);
        node.kind = 1;
        song.routingNodes.push_back(node);
        song.tracks[0].sends.push_back(Send{"send-" + std::to_string(i), node.id, 0.5f});
    }
    return song;
}

juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

// Marks the process as a standalone program, so that the X errors of a display without a
// window manager are handled, not fatal, when the panel goes on the desktop.
struct StandaloneMark {
    StandaloneMark() { juce::JUCEApplicationBase::createInstance = &noApplication; }
};

struct ShownMixer {
    StandaloneMark mark;
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};
    juce::Image canvas;

    ShownMixer(int tracks, int returns)
    {
        workspace.session().open(mixerSong(tracks, returns), std::nullopt, false, nullptr, nullptr);
        workspace.arrangementEngine().load(workspace.currentSong(), false, 44100.0);
        workspace.select({0, "", {}});
        auto& mixer = workspace.mixerPanel();
        // Wide enough that every strip is in view, so each tick touches all of them.
        const int width = 174 * (tracks + returns) + 200;
        mixer.setSize(width, 640);
        mixer.addToDesktop(0);
        mixer.setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        canvas = juce::Image(juce::Image::ARGB, width, 640, true);
    }
    ~ShownMixer() { workspace.mixerPanel().removeFromDesktop(); }

    // One tick: the refresh, then the meter areas it asked to repaint, painted as the
    // window would (the panel's tree clipped to each area).
    void tick()
    {
        auto& mixer = workspace.mixerPanel();
        mixer.timerRefresh();
        juce::Graphics g(canvas);
        const auto paintArea = [&](desktop::Mixer::Strip& strip) {
            g.saveState();
            g.reduceClipRegion(mixer.getLocalArea(&strip, strip.meter().expanded(2)));
            mixer.paintEntireComponent(g, false);
            g.restoreState();
        };
        for (const auto& strip : mixer.trackStrips())
            paintArea(*strip);
        paintArea(*mixer.master());
    }
};

void BM_MixerTimerRefresh(benchmark::State& state)
{
    const int tracks = static_cast<int>(state.range(0));
    const int returns = static_cast<int>(state.range(1));
    ShownMixer shown(tracks, returns);
    if (shown.workspace.mixerPanel().trackStrips().size() != static_cast<std::size_t>(tracks + returns)) {
        state.SkipWithError("the mixer did not build its strips");
        return;
    }
    for (auto _ : state)
        shown.tick();
    state.counters["strips"] = static_cast<double>(tracks + returns + 1);
    state.counters["ticks_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds, benchmark::Counter::kIsRate);
}
// 64 tracks with four returns and the master; 64 tracks and 64 returns are the most a
// project holds (128 strips and the master).
BENCHMARK(BM_MixerTimerRefresh)
    ->Args({64, 4})
    ->Args({64, 64})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
