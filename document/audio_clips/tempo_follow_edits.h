#pragma once

// The two edits that make an audio clip follow tempo. Both work on a copy and
// refuse with std::invalid_argument, leaving the song unchanged.

#include <cstdint>
#include <string_view>

#include "model/song.h"

namespace velmora {

// The clip's source (or its current original window) spans `ticks` of musical
// time; the clip then plays that whole musical source and must be rendered
// again. Warp markers and the downbeat are rescaled, fades scaled to the new
// length.
void setAudioClipMusicalLength(Song& song, int trackIndex, std::string_view clipId, std::int64_t ticks);

// The musical length from the source's own tempo (4 to 1,000 BPM).
void setAudioClipSourceBpm(Song& song, int trackIndex, std::string_view clipId, double bpm);

} // namespace velmora
