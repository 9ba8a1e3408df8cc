#pragma once

// "Analyze beats" as a song edit: the clip follows tempo at the given source
// tempo and gets one beat marker at every analysed beat (or onset, when no
// beats were tracked) inside its source window. Refusals are
// std::invalid_argument with the user's sentence; the song is then unchanged.

#include <string>

#include "model/song.h"

namespace velmora {

struct AudioTimingAnalysis;

void applyAudioTiming(Song& song, int trackIndex, const std::string& clipId, const AudioTimingAnalysis& analysis,
                      double sourceBpm);

} // namespace velmora
