// The workspace's refresh and the main menus on a 64-track song. Both run on the
// message thread after every edit and every time a menu opens, so each must stay
// well inside one 60 Hz frame (16.7 ms); the counter "calls_per_frame" reports
// how many calls fit in one frame.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/main_menu.h"
#include "bench/support/workspace_song.h"
#include "desktop/workspace/workspace.h"

namespace {

using namespace velmora;

constexpr double frameSeconds = 1.0 / 60.0;

struct OpenSong {
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};

    OpenSong()
    {
        Song song = bench::workspaceSong();
        workspace.session().open(std::move(song), std::nullopt, false, nullptr, nullptr);
        workspace.mainMenuBuilder = [this](int index) { return createMainMenu(workspace, index); };
        workspace.refresh();
    }
};

OpenSong& openSong()
{
    static OpenSong song;
    return song;
}

// How many calls fit in one frame: at least 1, and the more the better.
void callsPerFrame(benchmark::State& state)
{
    state.counters["calls_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds, benchmark::Counter::kIsRate);
}

void BM_Refresh(benchmark::State& state)
{
    auto& song = openSong();
    for (auto _ : state)
        song.workspace.refresh();
    callsPerFrame(state);
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMicrosecond);

void BM_CreateMainMenu(benchmark::State& state)
{
    auto& song = openSong();
    const int index = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto menu = song.workspace.createMainMenu(index);
        benchmark::DoNotOptimize(menu);
    }
    callsPerFrame(state);
}
BENCHMARK(BM_CreateMainMenu)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

} // namespace
