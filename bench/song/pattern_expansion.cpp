// Expansion of a full-size song: 64 tracks, 4,096 patterns of one bar each (one
// placement per pattern, 64 per track) whose notes and phrases make exactly
// 1,000,000 performance items, the most a song may hold.

#include <benchmark/benchmark.h>

#include <string>

#include "patterns/pattern_expansion.h"
#include "patterns/pattern_validation.h"

namespace {

using namespace velmora;

constexpr int trackCount = 64;
constexpr int clipsPerTrack = 64;
constexpr int patternCount = trackCount * clipsPerTrack; // 4,096
constexpr int baseNotes = 243;
// 4,096 phrases + 4,096 × 243 notes leave 576 items: one more note in the first 576 patterns.
constexpr int patternsWithExtraNote = 1'000'000 - patternCount - patternCount * baseNotes;

Song makeSong(bool looping)
{
    Song song;
    song.arrangementBars = clipsPerTrack;
    for (int p = 0; p < patternCount; ++p) {
        MidiPattern pattern;
        pattern.id = "pattern-" + std::to_string(p);
        pattern.name = "Pattern " + std::to_string(p);
        pattern.lengthTicks = looping ? 1920 : 3840;
        const int notes = baseNotes + (p < patternsWithExtraNote ? 1 : 0);
        for (int i = 0; i < notes; ++i) {
            Note note;
            note.startTick = (looping ? 1920 : 3840) * i / notes;
            note.lengthTicks = 7;
            note.pitch = 36 + (i * 7) % 48;
            note.id = "n" + std::to_string(i);
            pattern.notes.push_back(std::move(note));
        }
        song.patterns.push_back(std::move(pattern));
    }
    for (int t = 0; t < trackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        for (int c = 0; c < clipsPerTrack; ++c) {
            MidiClip clip;
            clip.id = "clip-" + std::to_string(t) + "-" + std::to_string(c);
            clip.patternId = "pattern-" + std::to_string(t * clipsPerTrack + c);
            clip.startTick = 3840LL * c;
            clip.lengthTicks = 3840;
            clip.looping = looping;
            track.midiClips.push_back(std::move(clip));
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

void BM_ValidatePatterns(benchmark::State& state)
{
    const Song song = makeSong(false);
    for (auto _ : state)
        validatePatterns(song);
}
BENCHMARK(BM_ValidatePatterns)->Unit(benchmark::kMillisecond);

void BM_ExpandPatterns(benchmark::State& state)
{
    Song song = makeSong(false);
    for (auto _ : state) {
        expandPatterns(song);
        benchmark::DoNotOptimize(song.tracks.front().notes.data());
    }
    std::size_t items = 0;
    for (const auto& track : song.tracks)
        items += track.notes.size() + track.controllers.size() + track.phrases.size();
    state.counters["items"] = static_cast<double>(items);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items));
}
BENCHMARK(BM_ExpandPatterns)->Unit(benchmark::kMillisecond);

// The same items from half-bar patterns looped twice in every placement.
void BM_ExpandLoopingPatterns(benchmark::State& state)
{
    Song song = makeSong(true);
    // Half the notes per pattern, each played twice: about 1,000,000 items again.
    for (auto& pattern : song.patterns)
        pattern.notes.resize(pattern.notes.size() / 2);
    for (auto _ : state) {
        expandPatterns(song);
        benchmark::DoNotOptimize(song.tracks.front().notes.data());
    }
    std::size_t items = 0;
    for (const auto& track : song.tracks)
        items += track.notes.size() + track.controllers.size() + track.phrases.size();
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_ExpandLoopingPatterns)->Unit(benchmark::kMillisecond);

} // namespace
