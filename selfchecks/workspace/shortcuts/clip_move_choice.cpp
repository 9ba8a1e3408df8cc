#include "selfchecks/workspace/shortcuts/clip_move_choice.h"

namespace velmora::selfchecks::shortcuts {

std::optional<ChosenClip> chooseClipToMove(const Song& song)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        const Track& track = song.tracks[i];
        // A drum kit of its own is a candidate; only its separated parts are not.
        const bool drumPart = !track.sharedKitOwnerId.empty();
        if (track.kind == 0 && !drumPart && !track.locked && !track.midiClips.empty())
            return ChosenClip{static_cast<int>(i), track.midiClips.front()};
    }
    return std::nullopt;
}

} // namespace velmora::selfchecks::shortcuts
