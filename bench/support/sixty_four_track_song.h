#pragma once

// A song of 64 tracks of 256 notes each over 64 bars: a large project's model,
// named by `title` so that each snapshot's files differ.

#include <string>

#include "model/song.h"

namespace velmora::bench {

inline Song sixtyFourTrackSong(const std::string& title)
{
    Song song;
    Section section;
    section.id = "section-1";
    section.name = title;
    section.barCount = 64;
    song.sections.push_back(section);
    song.tempos.push_back(TempoPoint{});
    song.arrangementBars = 64;
    for (int index = 0; index < 64; ++index) {
        Track track;
        track.id = "track-" + std::to_string(index);
        track.name = title + " " + std::to_string(index);
        for (int step = 0; step < 256; ++step) {
            Note note;
            note.startTick = step * 480;
            note.lengthTicks = 240;
            note.pitch = 36 + (index * 7 + step) % 60;
            note.id = "note-" + std::to_string(index) + "-" + std::to_string(step);
            track.notes.push_back(note);
        }
        song.tracks.push_back(track);
    }
    return song;
}

} // namespace velmora::bench
