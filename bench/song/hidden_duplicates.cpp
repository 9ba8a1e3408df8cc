// The hidden-duplicate finder, which the Edit menu runs every time it opens to
// enable "Remove hidden duplicate clips": 32 MIDI tracks with 512 placements each,
// half of them stacked in pairs over empty patterns of their own. It has to stay
// well inside one 60 Hz frame (16.7 ms) so the menu opens without a stall.

#include <benchmark/benchmark.h>

#include <string>

#include "clip_editing/hidden_duplicates.h"
#include "model/song.h"

namespace {

using namespace velmora;

Song makeStackedSong()
{
    Song song;
    song.tempos = {TempoPoint{}};
    song.arrangementBars = 2048;
    song.patterns.push_back(MidiPattern{.id = "beat", .name = "Beat", .lengthTicks = 960});
    song.patterns.back().notes.push_back(Note{});
    for (int t = 0; t < 32; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        for (int c = 0; c < 512; ++c) {
            const std::string id = std::to_string(t) + "-" + std::to_string(c);
            // Every other placement is an empty clip stacked under the one before it.
            const bool stacked = c % 2 == 1;
            std::string patternId = "beat";
            if (stacked) {
                patternId = "empty-" + id;
                song.patterns.push_back(MidiPattern{.id = patternId, .name = "Empty", .lengthTicks = 960});
            }
            track.midiClips.push_back(
                MidiClip{.id = "clip-" + id, .patternId = patternId, .startTick = (c / 2) * 960, .lengthTicks = 960});
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

void BM_FindHiddenDuplicateClips(benchmark::State& state)
{
    const Song song = makeStackedSong();
    for (auto _ : state) {
        auto found = findHiddenDuplicateClips(song);
        benchmark::DoNotOptimize(found);
    }
    state.counters["hidden"] = static_cast<double>(findHiddenDuplicateClips(song).size());
}
BENCHMARK(BM_FindHiddenDuplicateClips)->Unit(benchmark::kMillisecond);

} // namespace
