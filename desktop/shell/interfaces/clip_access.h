#pragma once

// What the views and the clip commands use of the workspace's clip selection, its
// two clip clipboards and its clip edit transaction. The workspace fills these; the
// defaults do nothing, so a view built before them still links and behaves.
// The pure song functions behind them (copy into a clipboard, paste a clipboard into
// a track) come with this header for the timeline's gestures.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "clip_editing/clip_clipboard.h"
#include "clip_editing/clip_copy.h"
#include "clip_editing/clip_paste.h"
#include "clip_editing/clip_selection.h"

namespace velmora::desktop {

// A song edit of a clip command: changes the copy it is given and returns the clip
// identities to select on the selected track, in order. Runs on the job thread, so
// it reads only the song and what it captured by value.
using ClipEdit = std::function<std::vector<std::string>(Song&)>;

class ClipAccess {
public:
    virtual ~ClipAccess() = default;

    // The selection; changes are dropped silently while editing is refused.
    virtual void setTimelineClipSelection(std::vector<TimelineClipRef> refs, TimelineClipRef primary) {}
    // A click on a clip; additive (Shift or Ctrl) toggles it.
    virtual void selectTimelineClip(int trackIndex, const std::string& clipId, bool additive) {}
    virtual std::vector<TimelineClipRef> selectedTimelineClipRefs() const { return {}; }
    virtual std::vector<std::string> selectedClipsInOrder() const { return {}; }
    virtual bool selectionSpansTracks() const { return false; }
    // False, saying why in the status line, when the selection spans tracks.
    virtual bool requireSingleTrackSelection() { return true; }
    virtual void selectAllClipsInArrangement() {}
    virtual void selectAllClipsOnTrack() {}
    virtual ClipExportSelection selectedClipsByKind() const { return {}; }
    virtual std::vector<TrackClipGroup> selectedClipsByTrack() const { return {}; }

    // The clipboards: at most one holds clips. Setting one empties the other.
    virtual bool hasClipboardClips() const { return false; }
    virtual std::shared_ptr<const ClipClipboard> clipClipboard() const { return {}; }
    virtual std::shared_ptr<const MultiTrackClipboard> multiTrackClipboard() const { return {}; }
    virtual void setClipClipboard(std::shared_ptr<const ClipClipboard> clipboard) {}
    virtual void setMultiTrackClipboard(std::shared_ptr<const MultiTrackClipboard> clipboard) {}

    // Runs `edit` on a copy of the song on the job thread and commits it as one undo
    // step; then installs `clipboard`, runs `completion`, selects the returned clips
    // (or the references `selection` was filled with) and reports song growth.
    // Nothing happens while editing is refused or no track is selected.
    virtual void runClipEdit(const juce::String& label, ClipEdit edit, std::shared_ptr<const ClipClipboard> clipboard,
                             std::shared_ptr<std::vector<TimelineClipRef>> selection, std::function<void()> completion)
    {}

    // The open document's session identity, which MIDI copies remember.
    virtual std::uint64_t documentSessionIdentity() const { return 0; }
    // The arrangement position in seconds (where audition began while a pattern plays).
    virtual double arrangementPlayheadSeconds() const { return 0.0; }
};

} // namespace velmora::desktop
