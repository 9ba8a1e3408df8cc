// The Steps editor's paint and its step cell map. Paint runs on every change of the
// view and, while playing, at the workspace's 20 Hz; the map is rebuilt after every
// step edit and drag event. Each must stay well inside one 60 Hz frame (16.7 ms); the
// counter "calls_per_frame" reports how many calls fit in one frame.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/steps/racks.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"

namespace {

using namespace velmora;

constexpr double frameSeconds = 1.0 / 60.0;
constexpr std::int64_t barTicks = 3840;

// A melodic track (128 rows) playing one 64-bar pattern of `noteCount` hits spread
// over every step and pitch.
Song melodicSong(int noteCount)
{
    Song song = makeBlankSong("", SongSettings{});
    Track& track = song.tracks[0];
    track.name = "Lead";
    track.sampler.reset();
    track.role = 5;
    track.midiChannel = 0;
    song.settings.baseTempo = 240.0;
    song.tempos[0].bpm = 240.0;
    song.arrangementBars = 64;
    song.explicitLengthTicks = 64 * barTicks;
    song.loopRange.reset();
    MidiPattern& pattern = song.patterns[0];
    pattern.lengthTicks = 64 * barTicks;
    for (int i = 0; i < noteCount; ++i) {
        Note note;
        note.startTick = static_cast<std::int64_t>(i % 1024) * 240;
        note.lengthTicks = 240;
        note.pitch = (i * 37) % 128;
        note.velocity = 1 + (i * 13) % 127;
        note.probability = i % 11 == 0 ? 0.0f : 1.0f;
        pattern.notes.push_back(note);
    }
    track.midiClips[0].lengthTicks = pattern.lengthTicks;
    expandPatterns(song);
    return song;
}

struct OpenSteps {
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};

    explicit OpenSteps(int noteCount, int rangeId, int width, int height)
    {
        workspace.session().open(melodicSong(noteCount), std::nullopt, false, nullptr, nullptr);
        workspace.refresh(); // takes in the new document before the selection names its clip
        workspace.select({0, "clip-1", {"clip-1"}});
        auto& steps = workspace.stepsEditor();
        steps.setSize(width, height);
        steps.compact.setToggleState(true, juce::dontSendNotification);
        steps.rangeBox.setSelectedId(rangeId, juce::sendNotificationSync);
        steps.sync();
    }
};

void callsPerFrame(benchmark::State& state)
{
    state.counters["calls_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds, benchmark::Counter::kIsRate);
}

void paintLoop(benchmark::State& state, OpenSteps& open)
{
    auto& steps = open.workspace.stepsEditor();
    juce::Image image(juce::Image::ARGB, steps.getWidth(), steps.getHeight(), true);
    for (auto _ : state) {
        juce::Graphics g(image);
        steps.paint(g);
    }
    state.counters["rows"] = static_cast<double>(steps.rowPitches().size());
    state.counters["columns"] = static_cast<double>(steps.stepColumnCount());
    callsPerFrame(state);
}

// A 4-bar page of 64 steps, 18 px each, of a melodic track's 128 rows in a 1,000 px
// high editor: only the rows in view cost.
void BM_PaintStepPageOf128Rows(benchmark::State& state)
{
    static OpenSteps open(4000, 4, 226 + 64 * 18 + 18, 1000);
    paintLoop(state, open);
}
BENCHMARK(BM_PaintStepPageOf128Rows)->Unit(benchmark::kMillisecond);

// The same page with all 128 rows in view (a 3,900 px high editor).
void BM_PaintStepPageAll128RowsInView(benchmark::State& state)
{
    static OpenSteps open(4000, 4, 226 + 64 * 18 + 18, 128 * 29 + 200);
    paintLoop(state, open);
}
BENCHMARK(BM_PaintStepPageAll128RowsInView)->Unit(benchmark::kMillisecond);

// The overview of 64 bars on a 1200 px grid, 24 rows in view.
void BM_PaintOverviewOf64Bars(benchmark::State& state)
{
    static OpenSteps open(4000, 1000, 1400, 24 * 29 + 200);
    paintLoop(state, open);
}
BENCHMARK(BM_PaintOverviewOf64Bars)->Unit(benchmark::kMillisecond);

// The cell map of the whole 64-bar overview page for 20,000 notes.
void BM_RebuildStepCellMap20000Notes(benchmark::State& state)
{
    static OpenSteps open(20000, 1000, 1400, 600);
    auto& steps = open.workspace.stepsEditor();
    for (auto _ : state) {
        steps.rebuildStepCellMap();
        benchmark::DoNotOptimize(steps.cellMap().offGrid);
    }
    state.counters["notes"] = static_cast<double>(open.workspace.currentPattern()->notes.size());
    callsPerFrame(state);
}
BENCHMARK(BM_RebuildStepCellMap20000Notes)->Unit(benchmark::kMillisecond);

} // namespace
