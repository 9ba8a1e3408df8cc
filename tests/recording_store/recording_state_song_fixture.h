#pragma once

// A song that the small recording state of recording_state_fixture.h fits:
// audio tracks track-a and track-b with the comp's clips, the drum part track-m
// of kit owner track-x with the comp's MIDI clip, pattern and automation lane,
// and the capsule song of its MIDI source. 120 BPM, 16 bars (32 seconds).

#include <memory>
#include <string>

#include "model/song.h"
#include "recording_store/state/recording_state_song.h"
#include "storage/media/audio_asset.h"
#include "tests/recording_store/recording_state_fixture.h"

namespace velmora::fixtures {
inline std::shared_ptr<const AudioAsset> residentAsset(std::string id, std::uint64_t frames, int channels, bool isFloat,
                                                       int sampleRate = 48'000)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = "Take";
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    if (isFloat)
        asset->pcmFloat.assign(frames * static_cast<std::uint64_t>(channels), 0.0f);
    else
        asset->pcm16.assign(frames * static_cast<std::uint64_t>(channels), 0);
    return asset;
}

inline Track recordingTrack(std::string id, int kind)
{
    Track track;
    track.id = std::move(id);
    track.name = track.id;
    track.kind = kind;
    return track;
}

inline AudioClip recordedClip(std::string id)
{
    AudioClip clip;
    clip.id = std::move(id);
    clip.name = "Comp";
    clip.startTick = 1'920;
    clip.frameCount = 48'000;
    clip.asset = residentAsset("audio-comp-" + clip.id, 48'000, 1, false);
    return clip;
}

inline Song recordingBaseSong()
{
    Song song;
    song.arrangementBars = 16;
    song.tempos.push_back(TempoPoint{});
    Track a = recordingTrack("track-a", 1);
    a.audioClips.push_back(recordedClip("clip-1"));
    Track b = recordingTrack("track-b", 1);
    b.audioClips.push_back(recordedClip("clip-2"));
    Track owner = recordingTrack("track-x", 0);
    owner.sharedKit = true;
    SamplerSettings rack; // a shared kit plays through a drum instrument: a drum rack here
    rack.type = 1;
    SamplerPad kick;
    kick.note = 36;
    kick.name = "Kick";
    rack.pads.push_back(kick);
    owner.sampler = rack;
    Track part = recordingTrack("track-m", 0);
    part.sharedKitOwnerId = "track-x";
    part.kitPadNote = 36;
    MidiPattern pattern;
    pattern.id = "pattern-1";
    pattern.name = "Keys";
    pattern.lengthTicks = 15'360;
    song.patterns.push_back(pattern);
    MidiClip clip;
    clip.id = "clip-m";
    clip.patternId = "pattern-1";
    clip.startTick = 3'840;
    clip.lengthTicks = 7'680;
    part.midiClips.push_back(clip);
    AutomationLane lane;
    lane.id = "lane-x";
    lane.targetId = "track-x";
    song.automationLanes.push_back(lane);
    song.tracks = {a, b, owner, part};
    return song;
}

inline std::shared_ptr<const Song> recordingCapsuleSong()
{
    auto song = std::make_shared<Song>();
    song->arrangementBars = 4;
    song->tempos.push_back(TempoPoint{});
    song->tracks.push_back(recordingTrack("capsule-track", 0));
    return song;
}

inline RecordingCapsuleSongs recordingCapsules()
{
    return {{ids::midiSource, recordingCapsuleSong()}};
}
} // namespace velmora::fixtures
