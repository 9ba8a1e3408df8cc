#pragma once

// Empty MIDI clips hidden exactly under another clip of their track (same start,
// same length): nothing shows or plays them. Finding them, removing them with their
// empty patterns, moving a selection off them, and the sentences that report it.

#include <string>
#include <vector>

#include "clip_editing/clip_selection.h"
#include "model/song.h"

namespace velmora {

struct HiddenDuplicateClip {
    std::string trackId;
    std::string clipId;
    std::string patternId; // empty, and placed only by this clip
    std::string coveringClipId; // the clip of the same placement that stays
    bool locked = false; // the track or the clip is locked

    bool operator==(const HiddenDuplicateClip&) const = default;
};

struct HiddenDuplicateRemoval {
    std::vector<HiddenDuplicateClip> removed; // in the finder's order
    std::size_t keptCount = 0; // locked, or refused by the edit
};

// Tracks in song order; per track, groups by start then length, clips in track order.
std::vector<HiddenDuplicateClip> findHiddenDuplicateClips(const Song& song);

// Removes every unlocked hidden duplicate and its pattern; a removal that is refused
// leaves that clip in place and is counted, not thrown.
HiddenDuplicateRemoval removeHiddenDuplicateClips(Song& song);

// Moves every selected entry that names a removed clip onto its covering clip, then
// keeps the first of any repeated entries. `selectedTrackId` is empty when no track
// is selected.
void moveSelectionToCoveringClips(ClipSelection& selection, const std::string& selectedTrackId,
                                  const HiddenDuplicateRemoval& removal);

// The status sentence of the removal command.
std::string hiddenDuplicateRemovalMessage(std::size_t removed, std::size_t kept);
// The note an opened project gets: "This project has n empty clip(s) hidden under ...".
std::string hiddenDuplicateOpenNote(std::size_t count);
// The question asked after such an open.
std::string hiddenDuplicateQuestion(std::size_t count);

} // namespace velmora
