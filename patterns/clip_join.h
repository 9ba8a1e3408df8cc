#pragma once

// Joining two to 256 placements of one MIDI instrument track into one new pattern and
// one placement of it: the pattern holds what the selected placements sounded like
// (loops unrolled, transposition applied, windows cut), shifted so that the earliest
// selected position is its tick 0.

#include <vector>

#include "patterns/pattern_access.h"

namespace velmora {

namespace pattern_limits {
constexpr std::size_t maxJoinedClips = 256;
} // namespace pattern_limits

// Returns the new placement. Refusals are std::runtime_error; the song is unchanged
// then. The patterns the joined clips played stay in the song.
MidiClipRef joinMidiClips(Song& song, const std::vector<MidiClipRef>& clips);

} // namespace velmora
