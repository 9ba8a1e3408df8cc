#pragma once

// The rules of a tempo-following clip's timing data: its warp maps and its
// downbeat. The mapping itself is TempoFollowState::warpPosition and
// unwarpPosition (model/audio_clip.h). It lives beside the model because the
// audio clip rules run it; the processing code uses it from here.

#include <vector>

#include "model/audio/audio_clip.h"

namespace velmora {

inline constexpr std::size_t maxWarpMarkersPerMap = 131072;

// One warp map against the state's original: at least two markers, bounded
// unique identities, strictly increasing ticks from 0 and source frames inside
// the original; with checkEndpoints the ends must sit on the source window.
// Throws std::invalid_argument; an empty map is valid.
void validateWarpMap(const TempoFollowState& state, const std::vector<WarpMarker>& markers, bool checkEndpoints);

// Marker counts, the original, both warp maps (the rendered one without its
// endpoint rule) and the downbeat. Throws std::invalid_argument; changes nothing.
void validateAudioClipTiming(const TempoFollowState& state);

} // namespace velmora
