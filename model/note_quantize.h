#pragma once

// Pulling note starts, ends or lengths towards a grid by a strength, inside a pattern
// of a given length. A pure function on a list of notes: the piano roll's quantize
// commands copy the notes out of the edited pattern and write the result back.

#include <cstdint>
#include <vector>

#include "model/note.h"

namespace velmora {

enum class NoteQuantizeMode : std::int32_t { Start = 0, End = 1, Length = 2 };

struct NoteQuantizeSettings {
    std::int64_t grid = 240; // ticks, 960 per quarter note
    double strength = 1.0; // fraction of the distance to the grid point, 0 to 1
    NoteQuantizeMode mode = NoteQuantizeMode::Start;

    bool operator==(const NoteQuantizeSettings&) const = default;
};

// Returns the list with its unlocked notes quantized, in the same order; locked notes
// are neither tested nor changed. A note never leaves the pattern and never becomes
// shorter than one tick. Refusals are std::invalid_argument; the caller's notes are
// untouched then because the function works on its own list.
std::vector<Note> quantizeNoteRange(std::vector<Note> notes, std::int64_t patternLength,
                                    const NoteQuantizeSettings& settings);

} // namespace velmora
