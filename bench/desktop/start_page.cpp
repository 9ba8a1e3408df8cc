// The start page's once-a-second refresh and its layout, with a full recent list
// of twelve projects and every template card. Both run on the message thread while
// the page shows, so each must stay far inside one 60 Hz frame (16.7 ms); the
// counter "calls_per_frame" reports how many calls fit in one frame.

#include <benchmark/benchmark.h>

#include <filesystem>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/workspace/projects/recent_projects.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"

namespace {

using namespace velmora;

constexpr double frameSeconds = 1.0 / 60.0;

struct Home {
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("velmora-start-page-bench", {}, false);

    Home()
    {
        folder.createDirectory();
        for (int i = 0; i < 12; ++i) {
            const auto project = folder.getChildFile("Song " + juce::String(i) + ".vlm");
            project.replaceWithText("{}");
            workspace.rememberRecentProject(project);
        }
    }
    ~Home() { folder.deleteRecursively(); }
};

Home& home()
{
    static Home instance;
    return instance;
}

void callsPerFrame(benchmark::State& state)
{
    state.counters["calls_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds, benchmark::Counter::kIsRate);
}

// The timer's refresh when nothing changed: read the list, compare the signature.
void BM_StartPageRefresh(benchmark::State& state)
{
    auto& page = *home().workspace.startPage;
    for (auto _ : state)
        page.refresh();
    callsPerFrame(state);
}
BENCHMARK(BM_StartPageRefresh)->Unit(benchmark::kMicrosecond);

// A relayout at alternating widths across the two-to-three column breakpoint.
void BM_StartPageLayout(benchmark::State& state)
{
    auto& page = *home().workspace.startPage;
    int width = 1000;
    for (auto _ : state) {
        page.setSize(width, 900);
        width = width == 1000 ? 1040 : 1000;
    }
    callsPerFrame(state);
}
BENCHMARK(BM_StartPageLayout)->Unit(benchmark::kMicrosecond);

} // namespace
