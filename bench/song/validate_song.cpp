// Whole-song validation of a full-size song: 64 tracks holding 2,000,000 notes
// together, in four MIDI regions per track with overlaps to report. Once with every
// track's notes in time order, once shuffled so that each track needs its sort.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include "patterns/song_validation.h"

namespace {

using namespace velmora;

constexpr int trackCount = 64;
// Exact for 64 tracks; a track count that does not divide 2,000,000 would drop the remainder from
// the total.
constexpr int notesPerTrack = 2'000'000 / trackCount; // 31,250
constexpr int bars = 512;

Song makeSong(bool shuffled)
{
    Song song;
    song.arrangementBars = bars;
    Section section;
    section.id = "all";
    section.name = "All";
    section.barCount = bars;
    song.sections.push_back(section);
    for (int bar = 0; bar < bars; ++bar) {
        Chord chord;
        chord.bar = bar;
        chord.pitches = {57, 60, 64};
        song.chords.push_back(chord);
    }
    // The fixed seed repeats the same shuffles on each run, and one generator serves the whole
    // song, so its state moves on from track to track.
    std::mt19937 random(7);
    const std::int64_t span = std::int64_t{bars} * 3840;
    for (int t = 0; t < trackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        track.role = t % 8;
        track.notes.reserve(notesPerTrack);
        for (int i = 0; i < notesPerTrack; ++i) {
            Note note;
            // Starts lie about 63 ticks apart (1,966,080 / 31,250) while lengths run from 120 to
            // 240, so each note reaches past the next one's start. The span is 64-bit because span
            // * i outgrows 32 bits.
            note.startTick = span * i / notesPerTrack;
            note.lengthTicks = 120 + (i % 5) * 30;
            note.pitch = 36 + (i * 7) % 48;
            note.velocity = 1 + i % 127;
            note.id = "n" + std::to_string(i);
            // Maps the index to 0..3 in runs of about 7,812 notes: i = 7812 still gives 0, i =
            // 7813 gives 1.
            note.regionId = "region-" + std::to_string(i * 4 / notesPerTrack);
            track.notes.push_back(std::move(note));
        }
        if (shuffled)
            std::shuffle(track.notes.begin(), track.notes.end(), random);
        song.tracks.push_back(std::move(track));
    }
    return song;
}

void BM_ValidateSong(benchmark::State& state)
{
    // Built once before the loop, so making and shuffling go untimed; being const, the song is as
    // unsorted for the last iteration as for the first.
    const Song song = makeSong(state.range(0) != 0);
    for (auto _ : state) {
        auto issues = validateSong(song);
        benchmark::DoNotOptimize(issues);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{trackCount} * notesPerTrack);
}

} // namespace

BENCHMARK(BM_ValidateSong)->Arg(0)->Arg(1)->ArgNames({"shuffled"})->Unit(benchmark::kMillisecond);
