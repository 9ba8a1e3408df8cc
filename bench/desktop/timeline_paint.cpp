// Painting the arrangement timeline of a dense song (64 tracks, 200,000 notes, one
// 20,000-note pattern) into a 1920 x 1080 view: at the default zoom, zoomed out to
// the whole song, and after a scroll by an eighth of the view. Each must stay inside
// one 60 Hz frame (16.7 ms); "frames_fraction" reports the share of a frame one
// paint takes.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/support/dense_arrangement_song.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"

namespace {

using namespace velmora;

constexpr int viewWidth = 1920;
constexpr int viewHeight = 1080;
constexpr double frameSeconds = 1.0 / 60.0;

struct DenseTimeline {
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};
    juce::Image image{juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType()};

    DenseTimeline()
    {
        // Tall enough that the timeline's viewport is at least 1920 x 1080.
        workspace.setSize(viewWidth + 16, 2 * viewHeight + 80);
        workspace.session().open(bench::denseArrangementSong(), std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
    }
    desktop::TimelineView& view() { return workspace.timelineView(); }
    juce::Viewport& viewport() { return *view().findParentComponentOfClass<juce::Viewport>(); }

    // Paints the view's visible 1920 x 1080 area as the window would.
    void paintVisible()
    {
        const auto origin = viewport().getViewPosition();
        juce::Graphics g(image);
        g.setOrigin(-origin);
        g.reduceClipRegion(origin.x, origin.y, viewWidth, viewHeight);
        view().paint(g);
    }
};

DenseTimeline& timeline()
{
    static DenseTimeline dense;
    return dense;
}

void frameShare(benchmark::State& state)
{
    state.counters["frames_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TimelinePaintDefaultZoom(benchmark::State& state)
{
    auto& t = timeline();
    t.view().layoutInViewport(t.viewport().getWidth());
    t.viewport().setViewPosition(t.view().getWidth() / 3, 0);
    for (auto _ : state)
        t.paintVisible();
    frameShare(state);
}
BENCHMARK(BM_TimelinePaintDefaultZoom)->Unit(benchmark::kMillisecond);

void BM_TimelinePaintWholeSong(benchmark::State& state)
{
    auto& t = timeline();
    t.viewport().setViewPosition(0, 0);
    t.view().setPixelsPerTick((viewWidth - 12) / (bench::denseSongBars * 3840.0));
    for (auto _ : state)
        t.paintVisible();
    frameShare(state);
    t.view().layoutInViewport(t.viewport().getWidth());
}
BENCHMARK(BM_TimelinePaintWholeSong)->Unit(benchmark::kMillisecond);

void BM_TimelineScrollAndRepaint(benchmark::State& state)
{
    auto& t = timeline();
    t.view().layoutInViewport(t.viewport().getWidth());
    const int start = t.view().getWidth() / 4;
    int step = 0;
    for (auto _ : state) {
        // Back and forth by an eighth of the view, repainting all of it each time.
        t.viewport().setViewPosition(start + (step++ % 2) * viewWidth / 8, viewHeight / 2);
        t.paintVisible();
    }
    frameShare(state);
}
BENCHMARK(BM_TimelineScrollAndRepaint)->Unit(benchmark::kMillisecond);

} // namespace
