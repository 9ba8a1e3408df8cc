#pragma once

// A small derived song that plays one pattern from tick 0 through one track's
// instrument, effects and routing, with the pattern's own meter and the tempo and
// automation found where a chosen placement of the pattern lies in the arrangement,
// looping over the pattern's length. Audition, workflow previews and pattern bounces
// play it; it never replaces the document's song.
//
// On a drum part the derived song brings the whole kit: the owner with the shared
// instrument, the chosen part playing the pattern, and the other parts muted with
// their own notes of the same stretch of the arrangement.

#include <cstdint>
#include <string>

#include "model/song.h"

namespace velmora {

// The identity of the placement that plays the requested pattern.
inline constexpr const char* patternPlaybackClipId = "pattern-playback";

namespace pattern_limits {
constexpr std::size_t maxPlaybackAutomationPoints = 1'000'000;
} // namespace pattern_limits

// referencePlacementId names a clip of that track that plays the pattern, or is empty.
// A pure function of its arguments; refusals leave the source untouched.
Song makePatternPlaybackSong(const Song& source, std::int32_t trackIndex, const std::string& patternId,
                             const std::string& referencePlacementId);

} // namespace velmora
