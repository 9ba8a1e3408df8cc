// A linked fader moving on a 64-track song: the message thread's cost of one
// controller value while the move is live (an engine mix update, no song copy and no
// commit), and of the one commit once the fader rests. "steps_per_move" must stay 1.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/support/workspace_song.h"
#include "desktop/workspace/workspace.h"

namespace {

using namespace velmora;

struct LinkedFader {
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};
    std::uint32_t clock = 0;

    LinkedFader()
    {
        workspace.stopRefreshTimer();
        workspace.midiLinkClock = [this] { return clock; };
        workspace.session().open(bench::workspaceSong(), std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
        workspace.ensureAudioEngineReady();
        const std::string owner = workspace.currentSong().tracks[32].id;
        workspace.beginMidiLearn(workspace.makeMidiLearnTarget(desktop::MidiLearnAction::volume, owner, {}, {}, {}));
        desktop::injectMidiLearnEvent(workspace, 7, 0, false);
    }
};

void BM_FaderValueWhileMoving(benchmark::State& state)
{
    static LinkedFader fader;
    int value = 0;
    for (auto _ : state) {
        value = (value + 1) % 128;
        desktop::injectMidiLearnEvent(fader.workspace, 7, value, false);
    }
    const auto before = fader.workspace.session().undoCount();
    fader.clock += 1000;
    fader.workspace.finishMidiLearnGestures(false);
    state.counters["steps_per_move"] = static_cast<double>(fader.workspace.session().undoCount() - before);
}
BENCHMARK(BM_FaderValueWhileMoving)->Unit(benchmark::kMicrosecond);

void BM_RestingMoveCommit(benchmark::State& state)
{
    static LinkedFader fader;
    int value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        value = (value + 37) % 128;
        desktop::injectMidiLearnEvent(fader.workspace, 7, value, false);
        fader.clock += 1000;
        state.ResumeTiming();
        fader.workspace.finishMidiLearnGestures(false);
    }
}
BENCHMARK(BM_RestingMoveCommit)->Unit(benchmark::kMicrosecond);

} // namespace
