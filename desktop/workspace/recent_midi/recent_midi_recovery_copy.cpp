// The take code's merge and portable recovery project for recent MIDI. Kept apart from
// recent_midi_keep.cpp: the take code and the take rules each name a type after a placement.

#include <vector>

#include "desktop/takes/recording/midi_take_recovery.h"
#include "desktop/takes/recording/recorded_midi_placement.h"
#include "model/song.h"

namespace velmora::desktop {

std::vector<MidiTakePass> mergeRecentMidiKitTakes(const Song& source, const std::vector<MidiTakePass>& takes)
{
    return mergeSharedKitTakes(source, takes);
}

void requireDistinctRecentMidiDestinations(const std::vector<MidiTakePass>& takes)
{
    requireDistinctMidiDestinations(takes);
}

Song recentMidiRecoveryProject(const Song& source, const std::vector<MidiTakePass>& takes, std::int64_t startTick)
{
    return applyRecoveredMidi(source, takes, startTick, recordedMidiPlacement());
}

} // namespace velmora::desktop
