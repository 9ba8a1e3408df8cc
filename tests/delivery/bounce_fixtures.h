#pragma once

// Small songs for the bounce and delivery tests: whole 4/4 bars at 120 BPM (two
// seconds a bar), MIDI and audio tracks, buses, patterns and clips built field by
// field, and resident audio assets made in the test.

#include <memory>
#include <string>
#include <vector>

#include "model/song.h"
#include "patterns/pattern_expansion.h"
#include "storage/media/audio_asset.h"

namespace velmora::bounce_test {

inline Song songWithBars(std::int32_t bars)
{
    Song song;
    song.tempos = {TempoPoint{}};
    song.arrangementBars = bars;
    return song;
}

inline Note noteAt(std::int64_t start, std::int64_t length, std::int32_t pitch, const std::string& id = {})
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.pitch = pitch;
    note.id = id;
    return note;
}

inline Track& addMidiTrack(Song& song, const std::string& id, std::vector<Note> notes = {})
{
    Track track;
    track.id = id;
    track.name = id;
    track.notes = std::move(notes);
    song.tracks.push_back(track);
    return song.tracks.back();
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
    MidiPattern pattern;
    pattern.id = id;
    pattern.name = id;
    pattern.lengthTicks = length;
    pattern.notes = std::move(notes);
    song.patterns.push_back(pattern);
    return song.patterns.back();
}

inline MidiClip& addClip(Song& song, std::size_t trackIndex, const std::string& id, const std::string& patternId,
                         std::int64_t start, std::int64_t length)
{
    MidiClip clip;
    clip.id = id;
    clip.patternId = patternId;
    clip.startTick = start;
    clip.lengthTicks = length;
    song.tracks.at(trackIndex).midiClips.push_back(clip);
    return song.tracks.at(trackIndex).midiClips.back();
}

} // namespace velmora::bounce_test
