#pragma once

// Committing a finished single MIDI take as one undo step: on the armed track when the
// keep rules allow it, else on a new instrument track, and never dropped: a refusal
// leaves the held take with the caller.

#include <cstdint>
#include <string>

#include "engine/live/midi_take_recorder.h"
#include "recording_rules/midi_take_keep.h"

namespace velmora {

class DocumentSession;

struct MidiTakeOutcome {
    std::int32_t trackIndex = -1; // -1: nothing was committed
    std::string patternId;
    std::string clipId;
    std::string trackId;
    std::string separateTrackReason; // why the armed track could not take it; empty when it did
    std::int32_t replacedEmptyClips = 0;
};

// Commits at most one undo step; on success empties `heldTake` and clears `takeHeld`.
MidiTakeOutcome commitRecordedMidiTake(DocumentSession& session, RecordedMidi& heldTake, bool& takeHeld,
                                       const Song& takeStart, const std::string& armedTrackId, std::int64_t startTick);

// Removes the unlocked MIDI clips of empty patterns that the placed clip covers on its
// own track, so the take replaces the empty pattern it was recorded over.
std::int32_t removeEmptyClipsUnderTake(Song& song, const MidiTakePlacement& placement);

} // namespace velmora
