// The Browser rebuilds its whole result list at every keystroke in its search field:
// on the factory catalogue it must stay well inside one 60 Hz frame (16.7 ms), and a
// folder of 10,000 files shows what one keystroke costs in the Files collection.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/side_panels.h"
#include "desktop/workspace/workspace.h"

namespace {

using namespace velmora;

struct BrowserBench {
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};
    desktop::Browser& browser() { return workspace.browserPanel(); }
};

void BM_RefreshResultsOnTheCatalogue(benchmark::State& state)
{
    BrowserBench bench;
    bench.browser().searchBox.setText("pad", false);
    for (auto _ : state)
        bench.browser().refreshResults();
}
BENCHMARK(BM_RefreshResultsOnTheCatalogue)->Unit(benchmark::kMillisecond);

void BM_RefreshResultsOnA10000FileFolder(benchmark::State& state)
{
    BrowserBench bench;
    const auto folder = juce::File::createTempFile("velmora-browser-bench");
    folder.createDirectory();
    for (int i = 0; i < 10000; ++i)
        folder.getChildFile("take " + juce::String(i) + (i % 2 == 0 ? ".wav" : ".txt")).create();
    auto& browser = bench.browser();
    browser.folder = folder;
    browser.collection = desktop::Browser::files;
    browser.searchBox.setText("take 9", false);
    for (auto _ : state)
        browser.refreshResults();
    folder.deleteRecursively();
}
BENCHMARK(BM_RefreshResultsOnA10000FileFolder)->Unit(benchmark::kMillisecond);

} // namespace
