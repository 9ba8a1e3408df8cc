// Keeping the largest MIDI take on its armed track in a 64-track song: the context
// check, the take rules and the new pattern, clip and expansion. It runs on the message
// thread when a take is finished, so it blocks the interface. The take rules allow
// 1,000,000 notes, but pattern expansion refuses one clip of a million items (its work
// limit divides by items + 1), so the largest take that can be kept has one note less.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/song.h"
#include "recording_rules/midi_take_keep.h"

namespace {

using namespace velmora;

constexpr int trackCount = 64;
constexpr std::int64_t noteCount = 999'999;
constexpr std::int64_t spacing = 8; // ticks; the take lasts 8,000,000 ticks (about 70 minutes at 120 BPM)

Song makeSong()
{
    Song song;
    song.tempoMode = 0;
    song.settings.baseTempo = 120.0;
    song.tempos = {TempoPoint{}};
    song.explicitLengthTicks = 2100 * 3840;
    song.arrangementBars = 2100;
    for (int t = 0; t < trackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        song.tracks.push_back(track);
    }
    return song;
}

std::vector<Note> makeTake()
{
    std::vector<Note> notes(static_cast<std::size_t>(noteCount));
    for (std::int64_t i = 0; i < noteCount; ++i) {
        Note& note = notes[static_cast<std::size_t>(i)];
        note.startTick = i * spacing;
        note.lengthTicks = spacing;
        note.pitch = 36 + static_cast<int>(i % 48);
    }
    return notes;
}

void keepMillionNoteTake(benchmark::State& state)
{
    const Song start = makeSong();
    const std::vector<Note> notes = makeTake();
    for (auto _ : state) {
        state.PauseTiming();
        Song current = start;
        state.ResumeTiming();
        const MidiTakePlacement placed =
            keepRecordedMidiTake(current, start, "track-0", notes, {}, {}, 0, MidiTakeDestination::SameTrack);
        benchmark::DoNotOptimize(placed.trackIndex);
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}

BENCHMARK(keepMillionNoteTake)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
