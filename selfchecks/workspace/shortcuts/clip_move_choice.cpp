#include "selfchecks/workspace/shortcuts/clip_move_choice.h"

#include "desktop/panels/editors/sample_loading.h"

namespace velmora::selfchecks::shortcuts {

std::optional<ChosenClip> chooseClipToMove(const Song& song)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        const Track& track = song.tracks[i];
        if (track.kind == 0 && !desktop::isDrumPart(track) && !track.locked && !track.midiClips.empty())
            return ChosenClip{static_cast<int>(i), track.midiClips.front()};
    }
    return std::nullopt;
}

} // namespace velmora::selfchecks::shortcuts
