// Clip processing and loop preview: consolidating eight overlapping
// 30-second clips, normalising and edge-stretching a minute of stereo 48 kHz
// audio, rendering the browser loop preview block by block, and applying a
// groove to 10,000 notes. Speeds in times real time where audio is made.

#include "audio_processing/groove/groove_template.h"
#include "bench/support/generated_audio.h"
#include "audio_processing/loop_preview/browser_loop_preview.h"
#include "document/audio_clips/audio_clip_consolidate.h"
#include "document/audio_clips/audio_clip_edge_stretch.h"
#include "document/audio_clips/audio_clip_normalize.h"
#include "model/timing/tempo_timeline.h"
#include "storage/media/audio_asset.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace velmora;

// Times five jobs on generated sine tones or a synthetic note list. The three clip edits copy a
// prebuilt song inside the loop, so each iteration edits the same starting state and the copy
// counts towards the measured time. The loop preview instead carries its position from one
// iteration to the next. Audio speeds are the seconds of audio credited to one iteration, times
// the iterations, over the elapsed time.
constexpr int rate = 48000;

// Channel c sounds c Hz above the base, so a 200 Hz tone has 200 Hz on the left and 201 Hz on the
// right. The frequency is part of the id, which keeps the eight consolidation sources apart.
std::shared_ptr<const AudioAsset> tone(std::uint64_t frames, double frequency)
{
    return bench::generatedAsset("bench-" + std::to_string(frequency), rate, 2, frames, [&](std::uint64_t f, int c) {
        return static_cast<float>(0.3
                                  * std::sin(2.0 * std::numbers::pi * (frequency + c) * static_cast<double>(f) / rate));
    });
}

// 64 bars at 120 BPM; the audio track is index 0.
Song songWith(std::vector<AudioClip> clips)
{
    Song song;
    song.arrangementBars = 64;
    Track track;
    track.id = "audio-track";
    track.name = "Audio";
    track.kind = 1;
    track.audioClips = std::move(clips);
    song.tracks.push_back(std::move(track));
    return song;
}

AudioClip clipOf(std::string id, std::shared_ptr<const AudioAsset> asset, std::int64_t startTick)
{
    AudioClip clip;
    clip.id = std::move(id);
    clip.name = "Clip";
    clip.startTick = startTick;
    // Must come before the next line, which moves the asset pointer away and leaves it null.
    clip.frameCount = audioAssetFrameCount(*asset);
    clip.asset = std::move(asset);
    clip.fadeIn = 0.5;
    clip.fadeOut = 0.5;
    return clip;
}

void consolidateEightClips(benchmark::State& state)
{
    std::vector<AudioClip> clips;
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) {
        // Each clip starts 1,920 ticks, two beats, after the one before, so the eighth starts at
        // tick 13,440 while the first is still sounding.
        clips.push_back(clipOf("clip-" + std::to_string(i), tone(30ull * rate, 200.0 + 50.0 * i), i * 1920));
        ids.push_back(clips.back().id);
    }
    const Song song = songWith(clips);
    for (auto _ : state) {
        // The edit works on the copy, so the next iteration again finds eight separate clips. The
        // rate credits the 8 * 30 = 240 s of input, not the length of the mixed result.
        Song copy = song;
        benchmark::DoNotOptimize(consolidateAudioClips(copy, 0, ids));
    }
    // 8 clips of 30 s mixed into 33.5 s.
    state.counters["x_realtime"] =
        benchmark::Counter(240.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(consolidateEightClips)->Unit(benchmark::kMillisecond);

void normalizeMinute(benchmark::State& state)
{
    const Song song = songWith({clipOf("clip-a", tone(60ull * rate, 440.0), 0)});
    for (auto _ : state) {
        Song copy = song;
        normalizeAudioClip(copy, 0, "clip-a", defaultNormalizeTarget);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(normalizeMinute)->Unit(benchmark::kMillisecond);

void edgeStretchMinute(benchmark::State& state)
{
    const Song song = songWith({clipOf("clip-a", tone(60ull * rate, 440.0), 0)});
    // 60 s is 120 beats; the end edge at 150 beats makes 75 s.
    for (auto _ : state) {
        Song copy = song;
        // The clip starts at tick 0, so the new end, 150 * 960 = 144,000, is also its new length
        // in ticks. The rate credits the 75 s produced, not the 60 s read.
        stretchAudioClipEdge(copy, 0, "clip-a", 150 * 960, false);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(75.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(edgeStretchMinute)->Unit(benchmark::kMillisecond);

// One audio-thread block of 512 frames while the song plays at another tempo.
void loopPreviewBlock(benchmark::State& state)
{
    const auto preview = makeLoopPreview(*tone(4ull * rate, 330.0), rate, 8.0, {});
    const TempoTimeline timeline({}, 132.0, 0, 960LL * 4 * 10000);
    std::vector<float> left(512), right(512);
    std::int64_t position = 0;
    for (auto _ : state) {
        preview->render(left.data(), right.data(), 512, timeline, position, true, 0.0);
        // Moving on by the block length keeps the calls contiguous, as in playback; a fixed
        // position would ask for the same 512 frames every time.
        position += 512;
        benchmark::DoNotOptimize(left.data());
    }
    // One block is 512 / 48,000 s, about 10.7 ms, so 1,000 blocks rendered in 10 ms report about
    // 1,067.
    state.counters["x_realtime"] =
        benchmark::Counter(512.0 / rate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(loopPreviewBlock);

void grooveTenThousandNotes(benchmark::State& state)
{
    GrooveTemplate groove = GrooveTemplate::makeStraight(3840, 240);
    // Starts at 1 and skips by two, so the even steps keep their straight values.
    for (std::size_t i = 1; i < groove.steps.size(); i += 2)
        groove.steps[i] = GrooveStep{60.0, 70.0, true, true};
    std::vector<Note> notes(10000);
    // Notes sit 240 ticks apart, the step size given to the groove, so neighbours fall on
    // alternate steps. The last starts at 9,999 * 240 = 2,399,760, below the 3,000,000 passed with
    // the notes.
    for (std::size_t i = 0; i < notes.size(); ++i)
        notes[i].startTick = static_cast<std::int64_t>(i) * 240;
    for (auto _ : state)
        benchmark::DoNotOptimize(applyGrooveToNotes(notes, 3000000, groove, GrooveApplyOptions{0.8, 0.5, 0}));
}
BENCHMARK(grooveTenThousandNotes)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines main for the executable, so no other file linked into it may do the same.
BENCHMARK_MAIN();
