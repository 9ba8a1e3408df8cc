#pragma once

#include "model/song.h"

namespace velmora {

// Whether the song's patterns and MIDI clip placements form a model that expansion,
// playback and the project format can rely on. Stops at the first broken rule with
// a std::runtime_error naming the rule; a refused pattern meter passes through as
// the meter map's std::invalid_argument. Reads only.
void validatePatterns(const Song& song);

namespace pattern_limits {
constexpr std::size_t maxPatterns = 4096;
constexpr std::size_t maxMidiClips = 16384;
constexpr std::size_t maxSourceItems = 1'000'000;
} // namespace pattern_limits

} // namespace velmora
