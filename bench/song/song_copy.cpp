// Copy and compare a large song: 64 tracks, 200,000 notes and 4,096 clips.
// Every edit copies the whole song and every commit compares it, so both must
// stay cheap, and no copy may touch the audio behind the clips or the note lists
// a committed version shares.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "model/song.h"
#include "storage/media/audio_asset.h"

namespace {

using namespace velmora;

constexpr int trackCount = 64;
constexpr int noteCount = 200000;
constexpr int clipCount = 4096;

Song makeLargeSong()
{
    // A few seconds of shared stereo audio behind every audio clip.
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-bench";
    asset->name = "Loop";
    asset->pcm16.assign(48000 * 2 * 8, 100);
    const std::shared_ptr<const AudioAsset> shared = asset;

    Song song;
    song.tempos = {TempoPoint{}};
    song.sections = {Section{.id = "s1", .name = "Intro", .barCount = 512}};
    const int midiTracks = trackCount / 2;
    const int notesPerTrack = noteCount / midiTracks;
    const int clipsPerTrack = clipCount / trackCount;
    for (int t = 0; t < trackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        track.effects = {PluginState{.id = "fx", .name = "EQ", .format = "Velmora", .state = std::string(512, 'A')}};
        if (t < midiTracks) {
            track.instrument = PluginState{.id = "inst", .name = "Poly synth", .state = std::string(4096, 'A')};
            track.notes.reserve(notesPerTrack);
            for (int n = 0; n < notesPerTrack; ++n)
                track.notes.push_back(Note{
                    .startTick = n * 240, .lengthTicks = 240, .pitch = 36 + n % 48, .id = "note-" + std::to_string(n)});
            for (int c = 0; c < clipsPerTrack; ++c)
                track.midiClips.push_back(MidiClip{.id = "clip-m" + std::to_string(t * clipsPerTrack + c),
                                                   .patternId = "pattern-1",
                                                   .startTick = c * 15360,
                                                   .lengthTicks = 15360});
        } else {
            track.kind = 1;
            for (int c = 0; c < clipsPerTrack; ++c)
                track.audioClips.push_back(AudioClip{.id = "clip-a" + std::to_string(t * clipsPerTrack + c),
                                                     .name = "Loop",
                                                     .startTick = c * 15360,
                                                     .frameCount = 48000,
                                                     .asset = shared});
        }
        song.tracks.push_back(std::move(track));
    }
    song.patterns = {MidiPattern{.id = "pattern-1", .name = "Beat"}};
    return song;
}

// The song as a committed version holds it: its lists are settled, so copies share them.
const Song& largeSong()
{
    static const Song song = [] {
        Song made = makeLargeSong();
        settleSharedLists(made);
        return made;
    }();
    return song;
}

void BM_CopyLargeSong(benchmark::State& state)
{
    const Song& song = largeSong();
    for (auto _ : state) {
        Song copy = song;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyLargeSong)->Unit(benchmark::kMillisecond);

// A song whose lists were just changed in place copies every item.
void BM_CopyLargeSongWithOwnLists(benchmark::State& state)
{
    static const Song song = makeLargeSong();
    for (auto _ : state) {
        Song copy = song;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyLargeSongWithOwnLists)->Unit(benchmark::kMillisecond);

void BM_CompareEqualSongs(benchmark::State& state)
{
    const Song& song = largeSong();
    const Song copy = song;
    for (auto _ : state)
        benchmark::DoNotOptimize(copy == song);
}
BENCHMARK(BM_CompareEqualSongs)->Unit(benchmark::kMillisecond);

// The worst ordinary case: everything equal up to the last field.
void BM_CompareSongsDifferingInTheLastField(benchmark::State& state)
{
    const Song& song = largeSong();
    Song changed = song;
    changed.kitMixBuses["track-0"] = "bus-kit";
    for (auto _ : state)
        benchmark::DoNotOptimize(changed == song);
}
BENCHMARK(BM_CompareSongsDifferingInTheLastField)->Unit(benchmark::kMillisecond);

// A copy and the comparison that a commit makes of it.
void BM_CopyAndCompare(benchmark::State& state)
{
    const Song& song = largeSong();
    for (auto _ : state) {
        Song copy = song;
        copy.masterRevision += 1;
        benchmark::DoNotOptimize(copy == song);
    }
}
BENCHMARK(BM_CopyAndCompare)->Unit(benchmark::kMillisecond);

} // namespace
