// The message-thread half of one clip edit on a large arrangement: the song copy
// the edit starts from, the commit of the edited copy and the selection
// normalisation of the refresh that follows. 64 tracks with 4,096 audio and
// 16,384 MIDI clips; the whole has to fit one 60 Hz frame (16.7 ms), since the
// interface is blocked meanwhile. The worker's edit itself is not timed.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "clip_editing/clip_selection.h"
#include "document/document_session.h"
#include "model/song.h"
#include "project_format/project_size_limit.h"
#include "storage/media/audio_asset.h"

namespace {

using namespace velmora;

constexpr int trackCount = 64;
constexpr int audioClips = 4096;
constexpr int midiClips = 16384;

Song makeClipSong()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-bench";
    asset->name = "Hit";
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->pcm16.assign(4800, 100);
    const std::shared_ptr<const AudioAsset> shared = asset;

    Song song;
    song.tempos = {TempoPoint{}};
    song.arrangementBars = 2048;
    song.patterns = {MidiPattern{.id = "pattern-1", .name = "Beat", .lengthTicks = 960}};
    const int audioPerTrack = audioClips / (trackCount / 2);
    const int midiPerTrack = midiClips / (trackCount / 2);
    for (int t = 0; t < trackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        if (t % 2 == 0) {
            for (int c = 0; c < midiPerTrack; ++c)
                track.midiClips.push_back(MidiClip{.id = "clip-m" + std::to_string(t) + "-" + std::to_string(c),
                                                   .patternId = "pattern-1",
                                                   .startTick = c * 960,
                                                   .lengthTicks = 960});
        } else {
            track.kind = 1;
            for (int c = 0; c < audioPerTrack; ++c)
                track.audioClips.push_back(AudioClip{.id = "clip-a" + std::to_string(t) + "-" + std::to_string(c),
                                                     .name = "Hit",
                                                     .startTick = c * 3840,
                                                     .frameCount = 4800,
                                                     .asset = shared});
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

// A selection of every clip of the second track (audio) plus one clip of every
// other track, as a selection after select-all and a few clicks would hold it.
ClipSelection largeSelection(const Song& song)
{
    ClipSelection selection;
    selection.selectedTrackIndex = 1;
    for (const AudioClip& clip : song.tracks[1].audioClips) {
        selection.selectedClipIds.push_back(clip.id);
        selection.timelineClipSelection.push_back({song.tracks[1].id, clip.id});
    }
    selection.primaryClipId = selection.selectedClipIds.back();
    for (const Track& track : song.tracks) {
        if (track.kind == 1 && !track.audioClips.empty())
            selection.timelineClipSelection.push_back({track.id, track.audioClips.front().id});
        else if (!track.midiClips.empty())
            selection.timelineClipSelection.push_back({track.id, track.midiClips.front().id});
    }
    return selection;
}

void BM_ClipEditMessageThread(benchmark::State& state)
{
    DocumentSession session(makeClipSong(), std::nullopt, false, nullptr, nullptr);
    ClipSelection selection = largeSelection(session.document());
    int step = 0;
    for (auto _ : state) {
        // A: the working copy and the edit's token.
        auto copy = std::make_shared<Song>(session.document());
        const EditContext context = session.beginEdit();
        // B (untimed): the worker moves one clip.
        state.PauseTiming();
        copy->tracks[3].audioClips[static_cast<std::size_t>(step % 64)].startTick += (step % 2 == 0) ? 1 : -1;
        ++step;
        state.ResumeTiming();
        // C: the commit and the normalisation of the selection.
        benchmark::DoNotOptimize(session.commit(std::move(*copy), context, {}));
        normalizeClipSelection(session.document(), selection);
        benchmark::DoNotOptimize(selection);
    }
    state.counters["frame_ms"] = 16.7;
}
BENCHMARK(BM_ClipEditMessageThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its parts: the copy of A, and the commit of C (which proves the song still saves).
void BM_ClipEditSongCopy(benchmark::State& state)
{
    const Song song = makeClipSong();
    for (auto _ : state) {
        auto copy = std::make_shared<Song>(song);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ClipEditSongCopy)->Unit(benchmark::kMillisecond);

void BM_ClipEditCommit(benchmark::State& state)
{
    DocumentSession session(makeClipSong(), std::nullopt, false, nullptr, nullptr);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Song copy = session.document();
        copy.tracks[3].audioClips[static_cast<std::size_t>(step % 64)].startTick += (step % 2 == 0) ? 1 : -1;
        ++step;
        const EditContext context = session.beginEdit();
        state.ResumeTiming();
        benchmark::DoNotOptimize(session.commit(std::move(copy), context, {}));
    }
}
BENCHMARK(BM_ClipEditCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The commit's proof that the song still saves, which the worker has made already.
void BM_ClipEditSerializableProof(benchmark::State& state)
{
    const Song song = makeClipSong();
    for (auto _ : state)
        checkProjectSerializable(song);
}
BENCHMARK(BM_ClipEditSerializableProof)->Unit(benchmark::kMillisecond);

// The normalisation alone: every refresh pays it.
void BM_NormalizeLargeClipSelection(benchmark::State& state)
{
    const Song song = makeClipSong();
    const ClipSelection start = largeSelection(song);
    for (auto _ : state) {
        ClipSelection selection = start;
        normalizeClipSelection(song, selection);
        benchmark::DoNotOptimize(selection);
    }
}
BENCHMARK(BM_NormalizeLargeClipSelection)->Unit(benchmark::kMillisecond);

} // namespace
