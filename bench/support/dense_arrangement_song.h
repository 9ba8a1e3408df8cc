/*
 * Builds the song from a fixed note budget: each track gets one pattern in song.patterns, and its
 * clips refer to that pattern by id. denseArrangementSong picks the note count and length for a
 * track, and densePattern spreads that many notes over that length. Because clips repeat patterns,
 * the 200,000 stored notes stand for 740,000 on the timeline (20,000 + 4 * 180,000). Nothing is
 * random, so each call gives the same song.
 */
#pragma once

// A dense arrangement for the editors' paint benchmarks: 64 MIDI tracks over 64
// bars of 4/4 holding 200,000 pattern notes in all. Track 0 plays one 20,000-note
// pattern across the whole song; each other track repeats its own 16-bar pattern
// four times (the other 180,000 notes, shared out as evenly as they go).

#include <string>

#include "model/song.h"

namespace velmora::bench {

inline constexpr int denseSongBars = 64;
inline constexpr int denseSongNotes = 200'000;
inline constexpr int denseBigPatternNotes = 20'000;

// Needs a positive note count, since the spacing divides by it. The seed only shifts the pitch
// sequence, which stays within 36..83.
inline MidiPattern densePattern(const std::string& id, std::int64_t lengthTicks, int notes, int seed)
{
    MidiPattern pattern;
    pattern.id = id;
    pattern.name = "Pattern " + id;
    pattern.lengthTicks = lengthTicks;
    pattern.notes.reserve(static_cast<std::size_t>(notes));
    // Rounds down, so the notes end a little before the pattern does: 245,760 / 20,000 gives 12,
    // and the last note starts at 239,988. With more notes than ticks the spacing is held at 1,
    // and the surplus notes pile up on the last tick.
    const std::int64_t spacing = std::max<std::int64_t>(lengthTicks / notes, 1);
    for (int i = 0; i < notes; ++i) {
        Note note;
        note.startTick = std::min<std::int64_t>(i * spacing, lengthTicks - 1);
        note.lengthTicks = std::max<std::int64_t>(spacing * 2, 1);
        note.pitch = 36 + (i * 7 + seed * 5) % 48;
        note.velocity = 60 + i % 60;
        pattern.notes.push_back(note);
    }
    return pattern;
}

inline Song denseArrangementSong()
{
    Song song;
    song.tempos.push_back(TempoPoint{});
    song.arrangementBars = denseSongBars;
    const std::int64_t bar = 3840;
    const int others = 63;
    const int rest = denseSongNotes - denseBigPatternNotes;
    for (int index = 0; index < 64; ++index) {
        Track track;
        track.id = "track-" + std::to_string(index);
        track.name = "Track " + std::to_string(index);
        track.kind = 0;
        const std::string patternId = "pattern-" + std::to_string(index);
        if (index == 0) {
            song.patterns.push_back(densePattern(patternId, denseSongBars * bar, denseBigPatternNotes, index));
            MidiClip clip;
            clip.id = "clip-0";
            clip.patternId = patternId;
            clip.lengthTicks = denseSongBars * bar;
            track.midiClips.push_back(clip);
        } else {
            // 180,000 / 63 is 2,857 with 9 left over, so tracks 1 to 9 take 2,858 notes each and
            // the total comes out exact. This relies on index starting at 1 in this branch.
            const int notes = rest / others + (index <= rest % others ? 1 : 0);
            song.patterns.push_back(densePattern(patternId, 16 * bar, notes, index));
            for (int repeat = 0; repeat < 4; ++repeat) {
                MidiClip clip;
                clip.id = "clip-" + std::to_string(index) + "-" + std::to_string(repeat);
                clip.patternId = patternId;
                clip.startTick = repeat * 16 * bar;
                clip.lengthTicks = 16 * bar;
                track.midiClips.push_back(clip);
            }
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

} // namespace velmora::bench
