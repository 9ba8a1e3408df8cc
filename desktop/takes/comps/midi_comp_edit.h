#pragma once

// Making a MIDI comp audible: per destination one new pattern and clip over the
// group's range, spliced from the chosen passes, with the controller state right at
// every seam and the music after the range continuing from where it was; what the
// group's previous comp placed goes, existing MIDI in the range is replaced and what
// lies outside it is kept. Works on copies; job thread.

#include <cstdint>
#include <functional>
#include <string>

#include "desktop/takes/comps/audio_comp_edit.h"

namespace velmora {

struct MidiCompOptions {
    int refuseOverlaps = 0; // every caller replaces
    std::function<bool()> cancelled; // may be empty
    std::function<void(std::uint64_t done, std::uint64_t total)> progress; // segments; may be empty
};

// Throws RecordingCompRenderCancelled when the predicate says so.
void checkCancel(const MidiCompOptions& options);

// The MIDI take a segment's pass supplies for one destination.
const RecordingMidiTake& findMidiCompTake(const RecordingState& state, const RecordingGroup& group,
                                          const RecordingCompSegment& segment, const std::string& destination);

// Throws RecordingStateError, RecordingCompRenderCancelled and the splice refusals.
CompEditResult applyMidiCompEdit(const Song& song, const RecordingSessionState& session, const RecordingComp& draft,
                                 const RecordingCapsuleSongs& midiCapsules, const MidiCompOptions& options);

} // namespace velmora
