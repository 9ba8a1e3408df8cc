// The workspace's 20 Hz tick on an idle 64-track song: what share of one core the
// timer and the message loop take while nothing plays. "core_share" is process CPU
// time over wall time, "message_thread_share" that of the message thread alone, and
// "us_per_tick" the message thread's CPU time per tick. Run it under
// a display (xvfb-run -a) so that the workspace is shown and its repaints count.

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/main_menu.h"
#include "bench/support/workspace_song.h"
#include "desktop/workspace/workspace.h"

namespace {

using namespace velmora;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

struct IdleSong {
    // A window on the desktop needs the framework to know it runs as a program of its own.
    struct StandaloneMark {
        StandaloneMark() { juce::JUCEApplicationBase::createInstance = &noApplication; }
    } mark;
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};
    int ticks = 0;

    IdleSong()
    {
        Song song = bench::workspaceSong();
        workspace.session().open(std::move(song), std::nullopt, false, nullptr, nullptr);
        workspace.mainMenuBuilder = [this](int index) { return createMainMenu(workspace, index); };
        workspace.joins.finishMidiLearnGestures = [this](bool) { ++ticks; }; // the tick's first duty
        workspace.refresh();
        workspace.ensureAudioEngineReady();
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr) {
            workspace.addToDesktop(0);
            workspace.setVisible(true);
        }
    }
};

void BM_IdleTimer(benchmark::State& state)
{
    static IdleSong song;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300); // settle the first paints
    double cpu = 0.0, messageThread = 0.0, wall = 0.0;
    int ticks = 0;
    for (auto _ : state) {
        const int ticksBefore = song.ticks;
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const double threadBefore = cpuSeconds(RUSAGE_THREAD);
        const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2000);
        wall += (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
        cpu += cpuSeconds(RUSAGE_SELF) - cpuBefore;
        messageThread += cpuSeconds(RUSAGE_THREAD) - threadBefore;
        ticks += song.ticks - ticksBefore;
    }
    // The whole process, and the message thread alone (the tick, its repaints and the loop).
    state.counters["core_share"] = wall > 0.0 ? cpu / wall : 0.0;
    state.counters["message_thread_share"] = wall > 0.0 ? messageThread / wall : 0.0;
    state.counters["us_per_tick"] = ticks > 0 ? messageThread * 1e6 / ticks : 0.0;
    state.counters["ticks_per_s"] = wall > 0.0 ? ticks / wall : 0.0;
}
BENCHMARK(BM_IdleTimer)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
