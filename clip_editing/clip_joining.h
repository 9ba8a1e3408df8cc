#pragma once

// Joining clips of one track into one clip: audio clips render into one new clip,
// MIDI placements into one new pattern and placement. Refusals are the callees'
// exceptions; the song is unchanged then.

#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

// Returns the identity of the joined clip. `clipIds` in timeline order.
std::string joinClipsOnTrack(Song& song, int trackIndex, const std::vector<std::string>& clipIds);

} // namespace velmora
