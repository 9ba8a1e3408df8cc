#pragma once

// What the arrangement timeline needs of the workspace beyond the common shell:
// edit contexts, the playhead, the view settings it zooms by,
// the song-length reports. The clip selection is the clip area's (clip_access.h);
// the track-height drag belongs to another area and does nothing until it lands.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clip_editing/clip_selection.h"
#include "document/document_session.h"

namespace velmora {
struct Song;
struct MidiClip;
} // namespace velmora

namespace velmora::desktop {

// A right-click on an empty MIDI lane: the track and the tick under the pointer.
struct EmptyLaneClick {
    std::string trackId;
    std::int64_t tick = 0;
};

// The view values the timeline's scale is made of and the rows' height setting.
struct TimelineViewSettings {
    double zoomFactor = 1.0; // 0.25 to 8, step 0.05
    int barsPerView = 8;
    int rowHeight = 48; // the setting; rows are never lower than 48
};

class TimelineHost {
public:
    virtual ~TimelineHost() = default;

    // Document state, as gestures capture it at a press and check it at the release.
    virtual EditContext beginTimelineEdit() const = 0;
    virtual bool isEditCurrent(const EditContext& context) const = 0;
    virtual FolderTreePointer trackFolders() const = 0;

    // The transport's position in seconds and the seek of rulers and canvas clicks.
    virtual double playheadPositionSeconds() const = 0;
    virtual void seekPlayhead(double tick, bool prepareAudio) = 0;
    virtual bool isTimelineLoopOn() const = 0;

    virtual TimelineViewSettings timelineViewSettings() const = 0;
    // The zoom factor, clamped to its range and step; lays the timeline out again.
    virtual void setTimelineZoomFactor(double factor) = 0;

    virtual void selectTrackAt(int trackIndex) = 0;
    // The identity of the piano roll's pattern, empty when none.
    virtual std::string currentPatternId() const = 0;
    virtual bool isPatternPainting() const = 0;
    // Makes clips, not notes, the target of the edit commands.
    virtual void focusClipEditing() = 0;

    // Song length (the timeline's own commands).
    virtual void reportSongGrowth(std::int64_t previousLengthTicks) = 0;
    virtual void reportClipWidening(const MidiClip& before, std::int64_t grownPatternLength) = 0;
    virtual bool setSongLength(int bars) = 0;
    virtual void showSongLengthDialog() = 0;
    virtual bool makeRecordingRoom() = 0;

    // Joins of other areas; nothing happens until they land.
    virtual void showClipMenu(std::optional<EmptyLaneClick>) {}
    virtual void beginRowResize(int /*row*/, int /*screenY*/) {}
    virtual void updateTrackHeightDrag(int /*screenY*/) {}
    virtual void endTrackHeightDrag() {}
};

} // namespace velmora::desktop
