#pragma once

// Pattern playback: the transport plays only the edited pattern, through its track's
// instrument and the document's current mixer, routing and automation. The song for
// it is prepared from the document and checked against it again before the engine
// gets it, so a pattern, clip or track that changed meanwhile is named, not played.

#include <cstdint>
#include <string>

#include "model/song.h"

namespace velmora::desktop {

// Checks that `prepared` (from makePatternPlaybackSong) still fits `document` and turns
// it into the monitoring song: the document's tracks, routing and master with only the
// pattern's placement left, and the automation of the placement's stretch re-timed to
// the pattern. Throws std::invalid_argument with the user's sentence.
Song buildPatternPlaybackSong(const Song& document, const Song& prepared, std::int32_t trackIndex,
                              const std::string& patternId, const std::string& clipId);

// The song pattern playback plays: the edited pattern through the placement `clipId`
// (the selected clip when it plays the pattern, else the pattern's first on the track).
Song patternPlaybackSong(const Song& document, std::int32_t trackIndex, const std::string& patternId,
                         const std::string& selectedClipId);

} // namespace velmora::desktop
