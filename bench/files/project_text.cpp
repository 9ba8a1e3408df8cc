// Writing and reading the project text of a full song: 64 tracks with 200,000
// notes in all, half of them played from patterns, with identities, controller
// events and phrases, and the byte-counting pass every commit runs.

#include "model/song.h"
#include "project_format/project_size_limit.h"
#include "project_format/project_text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
using namespace velmora;

// One large song is built in memory on first use and shared read-only by the three benchmarks, so
// its construction stays out of the timed loops. Even tracks take their notes from a pattern
// placed by a clip, odd tracks hold notes and controller events tied to a phrase, so both shapes
// pass through the writer, the reader and the check.
constexpr int trackCount = 64;
// At 600 ticks apart the last note starts at 3124 * 600 = 1,874,400, inside the song's 512 * 3840
// = 1,966,080 ticks. Raising this count or the spacing can push notes past the end of the clip and
// phrase.
constexpr int notesPerTrack = 3125; // 200,000 notes in all
constexpr std::int32_t bars = 512;
constexpr std::int64_t bar = 3840;

Song largeSong()
{
    Song song;
    song.arrangementBars = bars;
    Section section;
    section.id = "section";
    section.name = "Whole song";
    section.barCount = bars;
    section.energy = 0.5f;
    song.sections.push_back(section);
    song.tempos.push_back(TempoPoint{});
    song.meters.push_back(MeterPoint{});

    for (int index = 0; index < trackCount; ++index) {
        Track track;
        track.id = "track-" + std::to_string(index);
        // The quotation marks inside the name make the writer and reader handle characters that
        // clash with quoted text.
        track.name = "Track \"" + std::to_string(index) + "\"";
        // The largest value, 63 * 0x030201 = 0xBD7E3F, still fits in 24 bits.
        track.color = static_cast<std::uint32_t>(index * 0x030201);
        const bool patterned = index % 2 == 0;
        if (patterned) {
            // One pattern per track, placed once over the whole song; the track's
            // note list is its played performance.
            MidiPattern pattern;
            pattern.id = "pattern-" + std::to_string(index);
            pattern.name = "Pattern " + std::to_string(index);
            pattern.lengthTicks = bars * bar;
            MidiClip clip;
            clip.id = "clip-" + std::to_string(index);
            clip.patternId = pattern.id;
            clip.lengthTicks = bars * bar;
            for (int n = 0; n < notesPerTrack; ++n) {
                Note note;
                note.startTick = static_cast<std::int64_t>(n) * 600;
                note.lengthTicks = 240;
                note.pitch = 36 + n % 48;
                note.velocity = 1 + n % 127;
                note.id = "n-" + std::to_string(n);
                note.probability = 0.875f;
                note.chanceSeed = n;
                pattern.notes.push_back(note);
                // The pattern's copy is stored before the region is set, so only the track's copy
                // names the clip. The 32 patterned tracks thus add 100,000 pattern notes to the
                // 200,000 track notes.
                note.regionId = clip.id;
                track.notes.push_back(note);
            }
            song.patterns.push_back(std::move(pattern));
            track.midiClips.push_back(clip);
        } else {
            for (int n = 0; n < notesPerTrack; ++n) {
                Note note;
                note.startTick = static_cast<std::int64_t>(n) * 600;
                note.lengthTicks = 300;
                note.pitch = 48 + n % 24;
                note.velocity = 100;
                note.regionId = "phrase";
                track.notes.push_back(note);
            }
            // The last field is the identity that the notes and controller events of this track
            // refer to, so the three must stay equal.
            track.phrases.push_back(Phrase{0, bars * bar, "Phrase", "phrase"});
            for (int c = 0; c < 64; ++c)
                track.controllers.push_back(ControllerEvent{c * 3840, 1, c, "phrase", ""});
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

const Song& benchmarkSong()
{
    static const Song song = largeSong();
    return song;
}

void BM_WriteProjectText(benchmark::State& state)
{
    const Song& song = benchmarkSong();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = writeProjectText(song, {}, nullptr, 14);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // The song does not change between rounds, so the size from the last round stands for each of
    // them.
    state.counters["textBytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteProjectText)->Unit(benchmark::kMillisecond);

void BM_ReadProjectText(benchmark::State& state)
{
    // The text is written once before the loop; the loop then times parsing together with
    // destroying the resulting song.
    const std::string text = writeProjectText(benchmarkSong(), {}, nullptr, 14);
    for (auto _ : state) {
        Song song = readProjectText(text, {});
        benchmark::DoNotOptimize(song.tracks.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadProjectText)->Unit(benchmark::kMillisecond);

// The proof every commit runs: limits plus a counted version-14 text.
void BM_CheckProjectSerializable(benchmark::State& state)
{
    const Song& song = benchmarkSong();
    for (auto _ : state)
        checkProjectSerializable(song);
}
BENCHMARK(BM_CheckProjectSerializable)->Unit(benchmark::kMillisecond);
} // namespace
