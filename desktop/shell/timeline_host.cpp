/*
 * Keeps the timeline's clip selection as track and clip id pairs in clipRefs and reports changes
 * through clipSelectionChanged. It also lets edits that work within one track refuse a wider
 * selection.
 */
#include "desktop/shell/timeline_host.h"

#include <algorithm>

#include "model/song.h"

namespace velmora::desktop {

// An empty clipId addresses the track alone: without add it clears the clips, with add it leaves
// them as they are.
void TimelineHost::selectTimelineClip(int trackIndex, const std::string& clipId, bool add)
{
    const Song& song = timelineSong();
    if (trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size()))
        return;
    const TimelineClipRef ref{song.tracks[static_cast<std::size_t>(trackIndex)].id, clipId};
    if (!add) {
        clipRefs.clear();
        if (!clipId.empty())
            clipRefs.push_back(ref);
    } else if (!clipId.empty()) {
        const auto found = std::find(clipRefs.begin(), clipRefs.end(), ref);
        if (found != clipRefs.end())
            clipRefs.erase(found);
        else
            clipRefs.push_back(ref);
    }
    // With no clip left, the track itself becomes the selection.
    if (clipRefs.empty())
        selectTrackAt(trackIndex);
    // The clip is reported even when this call has just toggled it off.
    clipSelectionChanged(ref);
}

void TimelineHost::setTimelineClipSelection(std::vector<TimelineClipRef> refs, TimelineClipRef primary)
{
    clipRefs = std::move(refs);
    clipSelectionChanged(primary);
}

bool TimelineHost::selectionSpansTracks() const
{
    const auto refs = selectedTimelineClipRefs();
    // An empty selection gives false, and front() is then not evaluated.
    return std::any_of(refs.begin(), refs.end(),
                       [&](const TimelineClipRef& ref) { return ref.trackId != refs.front().trackId; });
}

bool TimelineHost::requireSingleTrackSelection()
{
    if (!selectionSpansTracks())
        return true;
    timelineStatus("This edit works on clips within one track. Use Bounce / combine selected clips for a "
                   "selection across tracks.");
    return false;
}

} // namespace velmora::desktop
