#pragma once

// The piano roll's note commands as song functions and note-list functions: duplicate
// after the selection, quantize, snap to the scale, the tools menu's transforms and
// random velocities. The desktop only gathers the targets and commits the result.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/song.h"
#include "patterns/pattern_growth.h"

namespace velmora {

// Appends, after the pattern's notes, one copy of each indexed note moved by the span of
// the indexed notes; copy i is named prefix + "-" + i. Grows the pattern and its clips as
// a note write does and stores that growth in `growth` when given. Returns the new
// identities in order. Refusals are the user's sentence; the song is untouched then.
std::vector<std::string> duplicatePatternNotes(Song& song, const MidiClipRef& clip, std::uint64_t expectedRevision,
                                               const std::vector<std::size_t>& indices, const std::string& prefix,
                                               PatternGrowth* growth, bool loopOn = false);

// A note list with some notes changed, and how many of the targets changed.
struct NoteListChange {
    std::vector<Note> notes;
    int changed = 0;
};

// Quantizes the target notes (mode 0 starts, 1 ends, 2 lengths) at full strength on
// `grid`. Refuses with the quantizer's sentence a note outside the pattern.
NoteListChange quantizeTargetNotes(const MidiPattern& pattern, const std::vector<std::size_t>& targets,
                                   std::int64_t grid, int mode);

// Moves each target to the nearest pitch of the scale.
NoteListChange snapTargetNotesToScale(const MidiPattern& pattern, const std::vector<std::size_t>& targets,
                                      std::int32_t keyRoot, std::int32_t scaleId);

// The tools menu's transforms: 5 up an octave, 6 down an octave, 7 mirror the timing of
// every unlocked note, 8 vary the velocities by `offset()` (each −7 … +7, one call per
// target). Locked notes never change.
std::vector<Note> transformToolNotes(const MidiPattern& pattern, const std::vector<std::size_t>& targets, int command,
                                     const std::function<int()>& offset);

// The Random Velocity amount as typed: a whole number 0 … 32 with optional leading
// blanks and sign, nothing after it. Refuses anything else with the user's sentence.
int parseVelocityVariation(const std::string& text);

// velocity + draw(2 × amount + 1) − amount within 1 … 127 for each unlocked target, one
// draw per changed note in index order; indices past the list are skipped.
std::vector<Note> varyVelocities(std::vector<Note> notes, const std::vector<std::size_t>& targets, int amount,
                                 const std::function<int(int)>& draw);

} // namespace velmora
