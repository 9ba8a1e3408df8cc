#pragma once

// Copying clips into clipboard records. Refusals are std::runtime_error with the
// user's sentence; the song is only read.

#include <cstdint>
#include <string>
#include <vector>

#include "clip_editing/clip_clipboard.h"
#include "clip_editing/clip_selection.h"

namespace velmora {

// The named clips of one track, in the given order.
ClipClipboard makeClipClipboard(const Song& song, int trackIndex, const std::vector<std::string>& clipIds,
                                std::uint64_t sessionIdentity);

// MIDI placements of one or several tracks, each pattern they play copied once.
ClipClipboard::MidiCopy copyMidiPlacements(const Song& song, const std::vector<MidiClipRef>& refs,
                                           std::uint64_t sessionIdentity);

// One clipboard per group (tracks in song order, clips in timeline order).
MultiTrackClipboard makeMultiTrackClipboard(const Song& song, const std::vector<TrackClipGroup>& groups,
                                            std::uint64_t sessionIdentity);

// How many clips a multi-track clipboard holds, over all its tracks.
std::size_t clipCount(const MultiTrackClipboard& clipboard);

} // namespace velmora
