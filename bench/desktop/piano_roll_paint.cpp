// Painting the piano roll, its key column and velocity lane over a 20,000-note pattern
// of a 64-track, 200,000-note song, in a 1920 x 1080 workspace with the editor expanded
// and laid out by the workspace itself, and scrolling it by an eighth of the view. Each
// must fit one 60 Hz frame (16.7 ms); "frame_share" is the median time as a share of
// that frame.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/workspace/workspace.h"

namespace {

using namespace velmora;

constexpr int trackCount = 64;
constexpr int songNotes = 200'000;
constexpr int patternNotes = 20'000;
constexpr double frameSeconds = 1.0 / 60.0;

// Every track plays its own pattern from bar 1; track 0's holds 20,000 notes and the
// other 63 share the rest. Notes sit on a 120-tick grid over 72 pitches, so a screen
// of the piano roll shows a few thousand of them.
Song pianoSong()
{
    Song song;
    song.tempos.push_back(TempoPoint{});
    const int restPerTrack = (songNotes - patternNotes) / (trackCount - 1);
    std::int64_t longest = 0;
    for (int t = 0; t < trackCount; ++t) {
        const int count = t == 0 ? patternNotes : restPerTrack;
        MidiPattern pattern;
        pattern.id = "pattern-" + std::to_string(t);
        pattern.name = "Pattern " + std::to_string(t);
        for (int i = 0; i < count; ++i) {
            Note note;
            note.startTick = static_cast<std::int64_t>(i) * 120 / 4;
            note.lengthTicks = 240 + (i % 4) * 120;
            note.pitch = 36 + (i * 7 + t) % 72;
            note.velocity = 20 + (i * 13) % 107;
            note.id = "note-" + std::to_string(t) + "-" + std::to_string(i);
            pattern.notes.push_back(note);
        }
        const std::int64_t end = pattern.notes.back().startTick + 960;
        pattern.lengthTicks = (end / 3840 + 1) * 3840;
        longest = std::max(longest, pattern.lengthTicks);
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        track.midiClips.push_back(MidiClip{"clip-" + std::to_string(t), pattern.id, 0, pattern.lengthTicks});
        song.patterns.push_back(std::move(pattern));
        song.tracks.push_back(std::move(track));
    }
    song.arrangementBars = static_cast<std::int32_t>(longest / 3840);
    return song;
}

struct OpenPianoRoll {
    juce::ScopedJuceInitialiser_GUI gui;
    desktop::Workspace workspace{true};
    juce::Image image{juce::Image::ARGB, 1920, 1080, true};

    OpenPianoRoll()
    {
        workspace.session().open(pianoSong(), std::nullopt, false, nullptr, nullptr);
        // The editor expanded in a full-HD window, laid out by the workspace itself.
        workspace.setSize(1920, 1080);
        workspace.setEditorExpanded(true);
        workspace.select({0, "clip-0", {"clip-0"}});
        auto& viewport = workspace.pianoRollViewportComponent();
        viewport.setViewPosition(0, (127 - 90) * workspace.pianoRollView().rowHeight());
    }

    // The piano panel as the window paints it: ruler, keys, the visible canvas and the lane.
    void paint()
    {
        juce::Graphics g(image);
        for (juce::Component* part : {static_cast<juce::Component*>(&workspace.pianoRuler()),
                                      static_cast<juce::Component*>(&workspace.pianoKeys()),
                                      static_cast<juce::Component*>(&workspace.pianoRollViewportComponent()),
                                      static_cast<juce::Component*>(&workspace.velocityLane())}) {
            juce::Graphics::ScopedSaveState state(g);
            g.setOrigin(part->getPosition());
            g.reduceClipRegion(part->getLocalBounds());
            part->paintEntireComponent(g, true);
        }
    }
};

OpenPianoRoll& openPianoRoll()
{
    static OpenPianoRoll roll;
    return roll;
}

void frameShare(benchmark::State& state)
{
    state.counters["frame_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PaintPianoRoll(benchmark::State& state)
{
    auto& roll = openPianoRoll();
    roll.workspace.pianoRollViewportComponent().setViewPosition(
        0, roll.workspace.pianoRollViewportComponent().getViewPositionY());
    for (auto _ : state)
        roll.paint();
    frameShare(state);
}
BENCHMARK(BM_PaintPianoRoll)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with every one of the 20,000 notes selected (outlined, labelled in the lane).
void BM_PaintPianoRollAllSelected(benchmark::State& state)
{
    auto& roll = openPianoRoll();
    roll.workspace.pianoRollView().selectAllNotes();
    for (auto _ : state)
        roll.paint();
    roll.workspace.pianoRollView().setSelectedKeys({});
    frameShare(state);
}
BENCHMARK(BM_PaintPianoRollAllSelected)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ScrollPianoRollByAnEighth(benchmark::State& state)
{
    auto& roll = openPianoRoll();
    auto& viewport = roll.workspace.pianoRollViewportComponent();
    const int step = std::max(viewport.getViewWidth() / 8, 1);
    const int widest = std::max(roll.workspace.pianoRollView().getWidth() - viewport.getViewWidth(), 1);
    int x = 0;
    for (auto _ : state) {
        x = (x + step) % widest;
        viewport.setViewPosition(x, viewport.getViewPositionY());
        roll.paint();
    }
    frameShare(state);
}
BENCHMARK(BM_ScrollPianoRollByAnEighth)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
