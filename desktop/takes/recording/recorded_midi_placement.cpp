/*
 * Adapts recorded takes to the recording rules by unpacking notes, controllers and pitch bends for
 * placement and passing on only the destination id for the context check.
 */
#include "desktop/takes/recording/recorded_midi_placement.h"

#include "recording_rules/midi_take_context.h"
#include "recording_rules/midi_take_keep.h"

namespace velmora {

std::function<void(Song&, Track, const RecordedMidi&, std::int64_t, std::size_t)> recordedMidiPlacement()
{
    return [](Song& song, Track track, const RecordedMidi& recorded, std::int64_t startTick, std::size_t index) {
        // The index narrows to a signed 32-bit value, so it must fit that range.
        applyMidiTake(song, track, recorded.notes, recorded.controllerEvents, recorded.pitchWheelPoints, startTick,
                      static_cast<std::int32_t>(index));
    };
}

void verifyRecordedMidiContext(const Song& current, const Song& start, const MidiTakePass& take)
{
    verifyMidiTakeContext(current, start, take.trackId);
}

} // namespace velmora
