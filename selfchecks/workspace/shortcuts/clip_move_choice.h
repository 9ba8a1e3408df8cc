#pragma once

// The track and clip the clip-move check drags past the song's end.

#include <optional>

#include "model/song.h"

namespace velmora::selfchecks::shortcuts {

struct ChosenClip {
    int trackIndex = -1;
    MidiClip clip; // a copy of the track's first MIDI clip
};

// The first unlocked MIDI instrument track with a MIDI clip that is not a drum part
// (a track that names a kit owner); none when no track qualifies.
std::optional<ChosenClip> chooseClipToMove(const Song& song);

} // namespace velmora::selfchecks::shortcuts
