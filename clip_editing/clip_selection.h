#pragma once

// The arrangement's clip selection as plain values, and the readers that give it
// back in timeline order with stale entries dropped. The selection is anchored on
// the selected track: its selected clips are what single-track clip commands act
// on; the cross-track list may also name clips of other tracks. Pure functions of
// a song and a selection; the workspace holds the state.

#include <optional>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

// One clip by identities, so that it stays meaningful across edits.
struct TimelineClipRef {
    std::string trackId;
    std::string clipId; // an audio clip on an audio track, a MIDI clip otherwise

    bool operator==(const TimelineClipRef&) const = default;
};

struct TrackClipGroup {
    int trackIndex = -1;
    std::vector<std::string> clipIds; // timeline order

    bool operator==(const TrackClipGroup&) const = default;
};

struct ClipExportSelection {
    std::vector<TimelineClipRef> midiClipRefs;
    std::vector<TimelineClipRef> audioClipRefs;
    std::optional<std::string> patternItem; // filled only by the export commands
};

struct ClipSelection {
    int selectedTrackIndex = 0; // -1: none
    std::string primaryClipId; // empty: none
    std::vector<std::string> selectedClipIds; // on the selected track
    std::vector<TimelineClipRef> timelineClipSelection; // across tracks, as last stored
};

// An audio track owns its audio clips; every other track its MIDI clips.
bool ownsAudioClips(const Track& track);
// Whether the track owns a clip with the identity.
bool trackHasClip(const Track& track, const std::string& clipId);
// The identities of the track's own clips in stored order.
std::vector<std::string> trackClipIds(const Track& track);

// The references whose clip exists, each once at its first position.
std::vector<TimelineClipRef> existingClipRefs(const Song& song, const std::vector<TimelineClipRef>& refs);

// The selected clips of the selected track, by start tick (equal starts keep their
// stored order). A primary outside the selected identities is the whole selection.
std::vector<std::string> selectedClipsInOrder(const Song& song, const ClipSelection& selection);
// Tracks in song order, clips in timeline order. The cross-track list counts only
// while its part on the selected track equals the selected clips.
std::vector<TimelineClipRef> selectedTimelineClipRefs(const Song& song, const ClipSelection& selection);
bool selectionSpansTracks(const Song& song, const ClipSelection& selection);
std::vector<TrackClipGroup> selectedClipsByTrack(const Song& song, const ClipSelection& selection);
ClipExportSelection selectedClipsByKind(const Song& song, const ClipSelection& selection);

// Every clip: for each track in song order its MIDI clips, then its audio clips.
std::vector<TimelineClipRef> allClipRefs(const Song& song);

// Stores an already kept list: the cross-track list, the identities on the selected
// track and the primary (empty unless a clip of the selected track is selected).
void storeClipSelection(const Song& song, ClipSelection& selection, std::vector<TimelineClipRef> kept,
                        const TimelineClipRef& primary);

// The list after a click on a clip: additive toggles the reference, otherwise it
// stands alone. An empty identity leaves the list as it was (or empty).
std::vector<TimelineClipRef> clickedClipRefs(std::vector<TimelineClipRef> current, const TimelineClipRef& clicked,
                                             bool additive);

// What every refresh does after a change of the song: the lists shrink to what
// exists, in their fixed order, and the selected track stays in range.
void normalizeClipSelection(const Song& song, ClipSelection& selection);

} // namespace velmora
