#pragma once

// Note edits of one part (a MIDI instrument track's note list: its own notes, or its
// performance when it has placements): the common check of a proposed replacement of
// selected notes, and quantizing note starts to a grid. Refusals are
// std::runtime_error with the sentence that names what is locked or in the way.

#include <cstdint>
#include <functional>
#include <vector>

#include "model/song.h"

namespace velmora {

// Asked now and then during a long check; true stops it with a refusal.
using NoteEditCancelCheck = std::function<bool()>;

// Whether a replacement of the selected notes may be written: the k-th replacement is
// the new value of the note at the k-th index. Changes nothing; the caller applies the
// replacements itself after it passes. An empty cancel check is never asked.
void checkNoteReplacement(const Song& song, std::int32_t trackIndex, const std::vector<std::int32_t>& noteIndices,
                          const std::vector<Note>& replacements, const NoteEditCancelCheck& cancelled = {});

// Moves the starts of the unlocked notes that start from firstTick up to endTick
// (excluded) to the nearest multiple of the grid, half way going up, keeping each note
// inside the song. Locked notes and notes touching locked sections stay. Nothing
// changes when no note moves.
void quantizeNotes(Song& song, std::int32_t trackIndex, std::int64_t firstTick, std::int64_t endTick,
                   std::int64_t grid);

// Stable sort by start tick, then pitch.
void sortTrackNotes(std::vector<Note>& notes);

// "The edit was not applied: " and the first blocking finding of validateSong, also
// one the song had before the edit.
void requireNoBlockingIssues(const Song& song);

} // namespace velmora
