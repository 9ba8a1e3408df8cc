#pragma once

#include <string_view>

#include "model/song.h"

namespace velmora {

// At most 256 markers with valid texts, unique ids, ticks before the song's end and
// 24-bit colours, and a nonempty loop range inside the song. Stops at the first problem
// with a std::runtime_error.
void validateMarkerList(const Song& song);

// A marker id or name: 1-256 bytes of well-formed UTF-8 without NUL bytes.
// Throws std::runtime_error.
void validateMarkerText(std::string_view text);

} // namespace velmora
