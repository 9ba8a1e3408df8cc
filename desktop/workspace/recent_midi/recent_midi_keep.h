#pragma once

// Keeping a recovered recent performance: the song it was played against, made ready
// to receive it; its takes, checked against their destination and clock; their
// placement on the original tracks of a target song. Refusals are std::invalid_argument with the user's sentence;
// nothing changes then.

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/workspace/recent_midi/recent_midi_memory.h"
#include "engine/live/recent_midi_recovery.h"

namespace velmora::desktop {

// Where one take was placed: the take rules' placement, copied into a type of this file's
// own because the take code names its placement function the same and tests of both
// compile together.
struct RecentMidiPlacement {
    std::int32_t trackIndex = -1;
    std::string patternId;
    std::string clipId;
    std::string trackId;
};

// The performance's source with its length reaching the performance's end; refuses a
// missing source, ticks outside 0 … 115,200,000 and an end beyond two hours.
Song recentMidiRecoverySong(const RetrospectiveMidiRecovery& performance);

// Copies of the performance's takes, each still on its original destination and clock.
std::vector<MidiTakePass> recentMidiTakes(const RetrospectiveMidiRecovery& performance);

// Places the takes on their tracks of `target` (shared-kit streams once), after a trial
// of every take under the take rules; `target` changes only on success. Empty when no
// take holds an event.
std::vector<RecentMidiPlacement> keepRecoveredMidi(Song& target, const Song& recoverySong,
                                                   const std::vector<MidiTakePass>& takes, std::int64_t startTick);

// The take code's shared-kit merge and portable recovery project of MIDI takes, in a file
// of their own (that code names another type after a placement).
std::vector<MidiTakePass> mergeRecentMidiKitTakes(const Song& source, const std::vector<MidiTakePass>& takes);
void requireDistinctRecentMidiDestinations(const std::vector<MidiTakePass>& takes);
Song recentMidiRecoveryProject(const Song& source, const std::vector<MidiTakePass>& takes, std::int64_t startTick);

} // namespace velmora::desktop
