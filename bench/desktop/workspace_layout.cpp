// The workspace's layout and a full paint of it. The layout runs on every panel
// change and every window resize, and a resize repaints the whole window, so both
// together must fit well inside one 60 Hz frame (16.7 ms) even on a 4K display; the
// counter "calls_per_frame" reports how many fit in one frame.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/support/workspace_song.h"
#include "desktop/workspace/workspace.h"

namespace {

using namespace velmora;

constexpr double frameSeconds = 1.0 / 60.0;

struct OpenWorkspace {
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};

    OpenWorkspace()
    {
        Song song = bench::workspaceSong();
        workspace.session().open(std::move(song), std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
    }
};

OpenWorkspace& openWorkspace()
{
    static OpenWorkspace open;
    return open;
}

// Lays out the workspace at the size given and paints it, with every child, into an image.
void BM_LayoutAndPaint(benchmark::State& state)
{
    auto& ws = openWorkspace().workspace;
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    ws.setSize(width, height);
    juce::Image image(juce::Image::ARGB, width, height, true);
    for (auto _ : state) {
        ws.resized();
        juce::Graphics g(image);
        ws.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image);
    }
    state.counters["calls_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayoutAndPaint)->Args({1600, 928})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// The layout alone, which also runs on every change of panel state without a full repaint.
void BM_Layout(benchmark::State& state)
{
    auto& ws = openWorkspace().workspace;
    ws.setSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        ws.resized();
    state.counters["calls_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Layout)->Args({1600, 928})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

} // namespace
