#pragma once

// A small song for the clip edit tests: 8 bars of 4/4 at 120 BPM (one bar is 3,840
// ticks and two seconds), MIDI track "keys" (index 0), audio track "vox" (index 1)
// and MIDI track "bass" (index 2). Clips are added by the tests.

#include <cstdint>
#include <string>

#include "model/song.h"
#include "patterns/pattern_expansion.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/midi_track_fixture.h"

namespace velmora::tests {

inline Song clipSong()
{
    Song song;
    song.tempoMode = 0;
    song.settings.baseTempo = 120.0;
    TempoPoint tempo;
    tempo.bpm = 120.0;
    song.tempos = {tempo};
    song.arrangementBars = 8;
    song.tracks.push_back(unityMidiTrack("keys", "Keys"));
    song.tracks.push_back(audioTrack("vox"));
    song.tracks.push_back(unityMidiTrack("bass", "Bass"));
    return song;
}

// A one-bar pattern with two notes, if the song lacks it.
inline void addPatternTo(Song& song, const std::string& patternId)
{
    if (song.findPattern(patternId) != nullptr)
        return;
    MidiPattern pattern;
    pattern.id = patternId;
    pattern.name = "Pattern " + patternId;
    pattern.lengthTicks = 3840;
    Note a;
    a.startTick = 0;
    a.pitch = 60;
    a.id = patternId + "-note-a";
    Note b = a;
    b.startTick = 960;
    b.pitch = 64;
    b.id = patternId + "-note-b";
    pattern.notes = {a, b};
    ControllerEvent cc;
    cc.tick = 480;
    cc.controller = 1;
    cc.value = 64;
    cc.id = patternId + "-cc";
    pattern.controllers = {cc};
    song.patterns.push_back(pattern);
}

inline void addMidiClip(Song& song, int track, const std::string& id, std::int64_t start,
                        const std::string& patternId = "p1", std::int64_t length = 3840)
{
    addPatternTo(song, patternId);
    MidiClip clip;
    clip.id = id;
    clip.patternId = patternId;
    clip.startTick = start;
    clip.lengthTicks = length;
    song.tracks[static_cast<std::size_t>(track)].midiClips.push_back(clip);
    expandPatterns(song);
}

// One second of audio (48,000 frames, 1,920 ticks at 120 BPM).
inline void addAudio(Song& song, int track, const std::string& id, std::int64_t start)
{
    song.tracks[static_cast<std::size_t>(track)].audioClips.push_back(
        audioClip(id, rampAsset("asset-" + id, 48000), start, 48000));
}

} // namespace velmora::tests
