#pragma once

// Edits that create, place, move, copy, split, trim and remove placements of
// patterns, and create and remove patterns as whole objects. Each works on a copy
// of the song and commits it with applyPatternEdit; a refusal (std::runtime_error
// with the user's sentence) leaves the song untouched. Placements that name one
// pattern are linked: a change of the pattern is heard at all of them.

#include <cstdint>
#include <string>

#include "model/song.h"
#include "patterns/pattern_access.h"

namespace velmora {

// A new empty pattern ("New pattern" when the name is empty) with the song's meter
// from tick 0 over its length; returns its identity.
std::string addPattern(Song& song, const std::string& name, std::int64_t lengthTicks);

// A negative length places the pattern's own length. Legacy content on the track is
// migrated into patterns first.
MidiClipRef placePatternClip(Song& song, std::int32_t trackIndex, const std::string& patternId, std::int64_t position,
                             std::int64_t length, bool looping);

// Moves a clip, or with `copy` places a linked copy; a negative destination track is
// the clip's own track. A move to where the clip already is commits nothing.
MidiClipRef moveMidiClip(Song& song, const MidiClipRef& ref, std::int64_t destinationTick, bool copy,
                         std::int32_t destinationTrackIndex);

void deleteMidiClip(Song& song, const MidiClipRef& ref);

// Refused while any placement or a shared-kit source backup still plays the pattern.
void removePattern(Song& song, const std::string& patternId);

// Gives one placement a copy of its pattern of its own; returns the new identity.
std::string makePatternVariation(Song& song, const MidiClipRef& ref);

// Splits strictly inside the clip; returns the right-hand part.
MidiClipRef splitMidiClip(Song& song, const MidiClipRef& ref, std::int64_t splitTick);

// Sets the clip's range to [startTick, endTick), keeping its notes where they are in
// the song. The current range commits nothing.
void trimMidiClip(Song& song, const MidiClipRef& ref, std::int64_t startTick, std::int64_t endTick);

} // namespace velmora
