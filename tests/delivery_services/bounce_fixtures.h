#pragma once

// Small songs for the bounce and delivery tests: the pattern tests' songs at 120 BPM
// (two seconds a bar) with notes, audio tracks, buses and resident audio assets made
// in the test.

#include <memory>
#include <string>
#include <vector>

#include "model/song.h"
#include "patterns/pattern_expansion.h"
#include "storage/media/audio_asset.h"
#include "tests/patterns/pattern_fixtures.h"

namespace velmora::bounce_test {

using testing::addClip;
using testing::makeNote;

inline Song songWithBars(std::int32_t bars)
{
    Song song = testing::songWithBars(bars);
    song.tempos = {TempoPoint{}};
    return song;
}

inline Track& addMidiTrack(Song& song, const std::string& id, std::vector<Note> notes = {})
{
    Track& track = testing::addMidiTrack(song, id);
    track.notes = std::move(notes);
    return track;
}

// A stereo resident asset whose left channel counts up from `base` and whose right
// channel is its negative, so every sample tells where it came from.
inline std::shared_ptr<const AudioAsset> rampAsset(const std::string& id, std::uint64_t frames, int rate = 44100,
                                                   float base = 0.0f)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = id;
    asset->sampleRate = rate;
    asset->channels = 2;
    for (std::uint64_t i = 0; i < frames; ++i) {
        const float value = base + static_cast<float>(i) / static_cast<float>(frames);
        asset->pcmFloat.push_back(value);
        asset->pcmFloat.push_back(-value);
    }
    return asset;
}

inline AudioClip clipOf(const std::string& id, std::int64_t startTick, std::shared_ptr<const AudioAsset> asset)
{
    AudioClip clip;
    clip.id = id;
    clip.name = id;
    clip.startTick = startTick;
    clip.frameCount = audioAssetFrameCount(*asset);
    clip.asset = std::move(asset);
    return clip;
}

inline Track& addAudioTrack(Song& song, const std::string& id, std::vector<AudioClip> clips = {})
{
    Track track;
    track.id = id;
    track.name = id;
    track.kind = 1;
    track.audioClips = std::move(clips);
    song.tracks.push_back(track);
    return song.tracks.back();
}

inline RoutingNode& addBus(Song& song, const std::string& id, const std::string& output = {})
{
    RoutingNode node;
    node.id = id;
    node.name = id;
    node.outputId = output;
    song.routingNodes.push_back(node);
    return song.routingNodes.back();
}

inline MidiPattern& addPattern(Song& song, const std::string& id, std::int64_t length, std::vector<Note> notes)
{
    MidiPattern& pattern = testing::addSourcePattern(song, id, length);
    pattern.notes = std::move(notes);
    return pattern;
}

} // namespace velmora::bounce_test
