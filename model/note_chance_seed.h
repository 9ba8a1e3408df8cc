#pragma once

#include <cstdint>

#include "model/song.h"

namespace velmora {

// The 32-bit value that decides whether a note with a probability below 1 sounds.
// A stored seed wins; otherwise it is hashed from the note, the song's seed and the
// identities of its track and clip (or the clip's origin track and clip, so a note
// keeps its outcome when it moves into a pattern, a drum part or a derived song).
// Never 0. Reads only, throws nothing, allocates nothing.
std::uint32_t noteChanceSeed(const Song& song, const Track& track, const Note& note) noexcept;

} // namespace velmora
