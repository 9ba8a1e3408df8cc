#pragma once

// Consolidation: 1 to 256 clips of one audio track become one new stereo clip
// whose asset holds their mix as heard (gain, fades, trim and reversal), each
// resampled to the common rate and placed at its time. The merged clips leave
// the track and stay in the new clip's processing history ("Consolidate").
// Works on a copy and changes the song only on success; refusals are
// std::invalid_argument with the user's sentence.

#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

inline constexpr std::size_t maxConsolidatedClips = 256;

// Returns the new clip's identity. The first listed clip lends its colour,
// and its name when it is the only one.
std::string consolidateAudioClips(Song& song, int trackIndex, const std::vector<std::string>& clipIds);

} // namespace velmora
