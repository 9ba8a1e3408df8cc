#pragma once

// A small arrangement for the timeline's tests, 16 bars of 4/4 at 120 BPM (a bar is
// two seconds): two MIDI tracks and an audio track.
//   track 0 "Lead": clip "lead" at bar 1, one bar, on a one-bar pattern
//   track 1 "Bass": clips "bass-a" at bar 3 and "bass-b" at bar 5, one bar each
//   track 2 "Audio": clip "voice" at bar 2, one bar of a sine, fade-in 0.25 s

#include <string>

#include "model/song.h"
#include "patterns/clip_placement.h"
#include "patterns/legacy_migration.h"
#include "tests/support/audio_clip_fixtures.h"

namespace velmora::tests {

inline Song timelineSong()
{
    Song song = makeBlankSong("Timeline", SongSettings{});
    Track midi = song.tracks.front();
    midi.midiClips.clear();
    midi.notes.clear();
    midi.sharedKit = false;
    song.tracks.clear();
    song.patterns.clear();
    song.arrangementBars = 16;
    song.explicitLengthTicks = 16 * 3840;
    for (const char* name : {"Lead", "Bass"}) {
        Track track = midi;
        track.id = std::string("track-") + name;
        track.name = name;
        song.tracks.push_back(track);
    }
    MidiPattern pattern;
    pattern.id = "pattern-lead";
    pattern.name = "Riff";
    pattern.lengthTicks = 3840;
    for (int i = 0; i < 4; ++i)
        pattern.notes.push_back(Note{i * 960LL, 480, 60 + i * 3});
    song.patterns.push_back(pattern);
    const auto clip = [&](const char* id, const char* trackId, std::int64_t start) {
        MidiClip c;
        c.id = id;
        c.patternId = "pattern-lead";
        c.startTick = start;
        c.lengthTicks = 3840;
        for (auto& track : song.tracks)
            if (track.id == trackId)
                track.midiClips.push_back(c);
    };
    clip("lead", "track-Lead", 0);
    clip("bass-a", "track-Bass", 2 * 3840);
    clip("bass-b", "track-Bass", 4 * 3840);
    Track audio = audioTrack("track-Audio");
    AudioClip voice = audioClip("voice", sineAsset("sine", 96'000), 3840, 96'000);
    voice.fadeIn = 0.25;
    audio.audioClips.push_back(voice);
    song.tracks.push_back(audio);
    return song;
}

} // namespace velmora::tests
