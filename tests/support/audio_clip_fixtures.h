#pragma once

// Small songs with audio tracks and clips for the audio clip tests. At the
// default 120 BPM a quarter note (960 ticks) is half a second: 24,000 frames
// at 48 kHz, so one tick is 25 frames.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/song.h"
#include "storage/media/audio_asset.h"

namespace velmora::tests {

inline constexpr std::int64_t framesPerTick48k = 25;

// A resident 16-bit source whose sample at frame f of channel c is (f * 2 + c) mod 30,000.
inline std::shared_ptr<const AudioAsset> rampAsset(std::string id, std::uint64_t frames, int channels = 1,
                                                   int sampleRate = 48000)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = "Ramp";
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    asset->pcm16.resize(frames * static_cast<std::uint64_t>(channels));
    for (std::uint64_t i = 0; i < asset->pcm16.size(); ++i)
        asset->pcm16[i] =
            static_cast<std::int16_t>((i % static_cast<std::uint64_t>(channels) + (i / channels) * 2) % 30000);
    return asset;
}

// A resident mono float source of `frames` frames at 48 kHz: a 220 Hz sine at 0.5.
inline std::shared_ptr<const AudioAsset> sineAsset(std::string id, std::uint64_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = "Sine";
    asset->sampleRate = 48000;
    asset->channels = 1;
    for (std::uint64_t i = 0; i < frames; ++i)
        asset->pcmFloat.push_back(
            static_cast<float>(0.5 * std::sin(static_cast<double>(i) * 2.0 * M_PI * 220.0 / 48000.0)));
    return asset;
}

inline Track audioTrack(std::string id = "audio-track-1")
{
    Track track;
    track.id = std::move(id);
    track.name = "Audio";
    track.kind = 1;
    track.gain = 1.0f;
    return track;
}

inline AudioClip audioClip(std::string id, std::shared_ptr<const AudioAsset> asset, std::int64_t startTick,
                           std::uint64_t frameCount, std::uint64_t sourceStartFrame = 0)
{
    AudioClip clip;
    clip.id = std::move(id);
    clip.name = "Clip";
    clip.startTick = startTick;
    clip.sourceStartFrame = sourceStartFrame;
    clip.frameCount = frameCount;
    clip.asset = std::move(asset);
    return clip;
}

// A song of `bars` 4/4 bars at 120 BPM (two seconds a bar) with a MIDI track
// first and an empty audio track at index 1.
inline Song audioSong(std::int32_t bars = 8)
{
    Song song;
    song.arrangementBars = bars;
    Track midi;
    midi.id = "midi-track-1";
    midi.name = "Keys";
    song.tracks.push_back(midi);
    song.tracks.push_back(audioTrack());
    return song;
}

// audioSong with one clip "clip-a" of 48,000 frames (one second) at tick 3,840
// over a two-second source.
inline Song songWithClip(std::int32_t bars = 8)
{
    Song song = audioSong(bars);
    song.tracks[1].audioClips.push_back(audioClip("clip-a", rampAsset("audio-a", 96000), 3840, 48000));
    return song;
}

// A tempo-following state over the whole original: `ticks` of musical source.
inline TempoFollowState followState(std::shared_ptr<const AudioAsset> original, std::int64_t ticks)
{
    TempoFollowState state;
    state.sourceFrameCount = audioAssetFrameCount(*original);
    state.asset = std::move(original);
    state.sourceLengthTicks = ticks;
    state.lengthTicks = ticks;
    return state;
}

} // namespace velmora::tests
