#pragma once

// A song with one frozen pair: the muted, locked MIDI source "src" and the audio track
// "frz" whose one locked clip plays a render of one 4/4 bar at 120 BPM (96,000 frames
// at 48 kHz) plus a release tail of 4,800 frames.

#include <cstdint>
#include <string>

#include "model/song.h"
#include "tests/support/audio_clip_fixtures.h"

namespace velmora::tests {

inline constexpr std::uint64_t frozenClipFrames = 96000;
inline constexpr std::uint64_t frozenTailFrames = 4800;

inline Track frozenAudioTrack(const std::string& id, std::uint64_t tail = frozenTailFrames)
{
    Track audio = audioTrack(id);
    audio.name = "Source (frozen)";
    AudioClip clip = audioClip("clip-" + id, rampAsset("audio-" + id, frozenClipFrames + tail), 0, frozenClipFrames);
    clip.locked = true;
    audio.audioClips.push_back(clip);
    return audio;
}

inline Track frozenSource(const std::string& id)
{
    Track source;
    source.id = id;
    source.name = "Source";
    source.role = 4;
    source.muted = true;
    source.locked = true;
    return source;
}

inline FrozenTrackPair frozenPair(const std::string& id, const std::string& source, const std::string& audio,
                                  std::uint64_t tail = frozenTailFrames)
{
    FrozenTrackPair pair;
    pair.id = id;
    pair.sourceTrackId = source;
    pair.audioTrackId = audio;
    pair.releaseTailFrames = tail;
    return pair;
}

// One 4/4 bar at 120 BPM: one section "Intro", no tracks.
inline Song oneBarSong()
{
    Song song;
    song.arrangementBars = 1;
    song.tempos.push_back(TempoPoint{});
    Section section;
    section.id = "s1";
    section.name = "Intro";
    section.barCount = 1;
    song.sections.push_back(section);
    return song;
}

inline Song frozenSong()
{
    Song song = oneBarSong();
    song.tracks.push_back(frozenSource("src"));
    song.tracks.push_back(frozenAudioTrack("frz"));
    song.frozenTracks.push_back(frozenPair("freeze-1", "src", "frz"));
    return song;
}

} // namespace velmora::tests
