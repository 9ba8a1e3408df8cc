#pragma once

// The rules a frozen pair (a muted, locked MIDI source and the audio track that plays
// its render) must keep so that it can be saved and unfrozen. Read-only; refusals are
// std::invalid_argument.

#include <string_view>

#include "model/song.h"

namespace velmora {

inline constexpr std::size_t maxFrozenTrackPairs = 32;

// The first track with the identity; "The freeze source track no longer exists."
const Track& requireFreezeSource(const Song& song, std::string_view trackId);
// The first track with the identity; "The frozen source/audio track no longer exists."
Track& requireFrozenTrack(Song& song, std::string_view trackId);

// Stops at the first broken rule of the pairs in song order.
void validateFrozenTracks(const Song& song);

} // namespace velmora
