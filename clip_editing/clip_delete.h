#pragma once

// Deleting clips as one song edit. Each clip is removed by the audio or MIDI clip
// edit of its track, so every lock rule applies; any refusal leaves the song as it
// was and nothing of the edit happens.

#include <string>
#include <vector>

#include "clip_editing/clip_selection.h"

namespace velmora {

void deleteClipsOnTrack(Song& song, int trackIndex, const std::vector<std::string>& clipIds);

// The clips of several tracks, group by group.
void deleteClipGroups(Song& song, const std::vector<TrackClipGroup>& groups);

} // namespace velmora
