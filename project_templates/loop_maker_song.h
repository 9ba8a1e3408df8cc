#pragma once

// The Loop Maker workspace: a four- or eight-bar melodic loop with keys,
// melody, countermelody, bass and texture tracks, an optional drum track, two
// shared returns and, on request, an editable demo loop. Deterministic,
// identities included; the song has passed checkProjectSerializable.

#include "model/note.h"
#include "model/song.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct LoopMakerRequest {
    bool demo = false;
    std::string title; // may be empty
    std::int32_t bars = 4; // 4 or 8
    bool drums = false; // add the sixth track, "Drums"
};

// A template that is not a loop workspace is built by createProjectFromTemplate
// with the request's demo flag and title. Refuses an unknown template, then
// bars other than 4 and 8 ("Choose a four- or eight-bar Loop Maker workspace.").
Song createLoopMakerSong(const std::string& templateId, const LoopMakerRequest& request);

// Numbers the notes "<pattern id>-note-<n>" (n from 1) and stores them in the
// song's patternNumber-th pattern (counted from 1), keeping its length.
void setLoopMakerPatternNotes(Song& song, std::size_t patternNumber, std::vector<Note> notes);

} // namespace velmora
