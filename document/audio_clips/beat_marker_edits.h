#pragma once

// Edits of a tempo-following clip's warp map (its beat markers). Each works on
// a copy of the song and carries the new map over to every linked stem of the
// clip's timing group, each in its own source frames, so the group keeps one
// timing; the song changes only when the clip and every member passed. The
// edited clips are left stale: the next tempo-follow refresh renders them.
// Refusals are std::invalid_argument with the user's sentence.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/audio/audio_clip.h"
#include "model/song.h"

namespace velmora {

// Adds the marker to the clip's map (an empty map first gets its two
// endpoints) and keeps the map ordered by musical tick.
void insertAudioClipBeatMarker(Song& song, int trackIndex, std::string_view clipId, WarpMarker marker);

// Replaces the clip's map with the list as given (not sorted).
void replaceAudioClipBeatMarkers(Song& song, int trackIndex, std::string_view clipId, std::vector<WarpMarker> markers);

// The same as replaceAudioClipBeatMarkers; the list is consumed either way.
void setAudioClipBeatMarkers(Song& song, int trackIndex, const std::string& clipId, std::vector<WarpMarker> markers);

// Places a new "warp-" marker and returns its identity.
std::string makeWarpMarker(Song& song, int trackIndex, std::string_view clipId, std::uint64_t sourceFrame,
                           std::int64_t musicalTick, bool pinned);

} // namespace velmora
