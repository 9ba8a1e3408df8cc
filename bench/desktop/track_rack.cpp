// The Rack rebuilds every row from the song after each change, and repaints the meters
// of its visible rows at the workspace's 20 Hz. With 64 tracks each must stay well
// inside one 60 Hz frame (16.7 ms); "calls_per_frame" reports how many fit in one.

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
// A bar holds 16 steps of 240 ticks.
constexpr std::int64_t barTicks = 3840;

// 64 drum tracks, each with its own 4-bar pattern of 64 hits.
Song rackSong()
{
    Song song = makeBlankSong("", SongSettings{});
    song.loopRange.reset();
    MidiPattern& first = song.patterns[0];
    first.lengthTicks = 4 * barTicks;
    for (int i = 0; i < 64; ++i) {
        Note note;
        // The last hit starts at 63 * 240 = 15120 and ends at 15360, exactly the pattern's 4 *
        // 3840 ticks.
        note.startTick = i * 240;
        note.lengthTicks = 240;
        note.pitch = 36 + (i % 4) * 2;
        note.velocity = 100;
        first.notes.push_back(note);
    }
    song.tracks[0].midiClips[0].lengthTicks = first.lengthTicks;
    // Both templates are copies, not references: the push_back calls below may move the stored
    // elements and leave a reference such as `first` dangling.
    const Track model = song.tracks[0];
    const MidiPattern pattern = first;
    // Track 0 is already in the song, so 63 copies bring it to 64.
    for (int t = 1; t < 64; ++t) {
        Track track = model;
        track.id = "rack-track-" + std::to_string(t);
        track.name = "Drums " + std::to_string(t + 1);
        track.kitSourceBackups.clear();
        MidiPattern copy = pattern;
        copy.id = "rack-pattern-" + std::to_string(t);
        track.midiClips.resize(1);
        track.midiClips[0].id = "rack-clip-" + std::to_string(t);
        // Without its new pattern id, the copied clip would still play track 0's pattern.
        track.midiClips[0].patternId = copy.id;
        song.patterns.push_back(copy);
        song.tracks.push_back(track);
    }
    expandPatterns(song);
    return song;
}

struct OpenRack {
    // Declared before the workspace, so JUCE starts before any component is built and shuts down
    // after the last is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};
    desktop::TrackRack& rack() { return workspace.trackRackPanel(); }

    OpenRack()
    {
        workspace.session().open(rackSong(), std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
        rack().setSize(1400, 64 * 36 + 80);
        rack().sync();
    }
};

void callsPerFrame(benchmark::State& state)
{
    // A rate divides by the measured seconds, so this is the frame time over the time per call: 1
    // ms calls give about 16.7.
    state.counters["calls_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds, benchmark::Counter::kIsRate);
}

void BM_RackSync64Rows(benchmark::State& state)
{
    OpenRack open;
    // After SkipWithError the loop below runs no iterations, so a wrong row count yields an error
    // and not a timing.
    if (open.rack().rows.size() != 64)
        state.SkipWithError("the song did not open with 64 tracks");
    for (auto _ : state)
        open.rack().sync();
    callsPerFrame(state);
}
BENCHMARK(BM_RackSync64Rows)->Unit(benchmark::kMillisecond);

void BM_RackMeterRepaint64Rows(benchmark::State& state)
{
    OpenRack open;
    auto& rows = open.rack().rows;
    // One row-sized image serves all rows in turn; the width falls back to 1 if there are none.
    juce::Image image(juce::Image::ARGB, rows.empty() ? 1 : rows.front()->getWidth(), 36, true);
    for (auto _ : state) {
        open.rack().timerRefresh();
        for (auto& row : rows) {
            // A new context for each row keeps one row's clip from narrowing the next.
            juce::Graphics g(image);
            g.reduceClipRegion(row->meterArea.expanded(2));
            row->paintEntireComponent(g, false);
        }
    }
    callsPerFrame(state);
}
BENCHMARK(BM_RackMeterRepaint64Rows)->Unit(benchmark::kMillisecond);

} // namespace
