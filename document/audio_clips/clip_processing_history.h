#pragma once

// Putting processed clips back from their retained history, and the check and
// geometry of a pitch-preserving stretch of one clip edge.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/song.h"

namespace velmora {

struct AudioClipStretchPlan {
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    std::uint64_t frameCount = 0;
    double ratio = 1.0; // new frame count / old frame count

    bool operator==(const AudioClipStretchPlan&) const = default;
};

// Replaces the clip by the clips saved in its newest processing step, the
// first under the clip's own identity; returns their identities in order.
std::vector<std::string> restoreAudioClipProcessing(Song& song, int trackIndex, std::string_view clipId);

// Proves that stretching the clip's edge to the tick fits every limit and
// returns the new geometry; never changes the song.
AudioClipStretchPlan planAudioClipStretch(const Song& song, int trackIndex, std::string_view clipId, std::int64_t tick,
                                          bool startEdge);

} // namespace velmora
