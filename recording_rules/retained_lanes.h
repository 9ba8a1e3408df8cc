#pragma once

// The lanes of an armed-track take: what one destination captured in one pass. The
// routines check and group them by pass, choose the latest pass every destination
// shares, drop MIDI lanes that caught nothing and list the identities a song uses.
// Pure functions; the grouping throws RecordingStateError with the user's sentence.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/capture/audio_capture_types.h"
#include "engine/live/live_take_types.h"
#include "model/song.h"

namespace velmora {

using RetainedAudioLane = RecordedAudioPass; // destination trackId, frame count length
using RetainedMidiLane = MidiTakePass; // destination trackId, range startTick-endTick

inline constexpr std::size_t maxRetainedLanes = 16'384;
inline constexpr std::uint32_t passLimit = 256;

// Pass index to the lanes of that pass, ascending; within a pass in destination order.
// Points into the lane list it was built from.
using AudioLanesByPass = std::map<std::uint32_t, std::vector<const RetainedAudioLane*>>;
using MidiLanesByPass = std::map<std::uint32_t, std::vector<const RetainedMidiLane*>>;

struct CommonPass {
    std::uint32_t passIndex = 0;
    bool found = false;
    std::uint64_t length = 0; // frames for audio, ticks for MIDI
    bool complete = false;

    bool operator==(const CommonPass&) const = default;
};

AudioLanesByPass groupAudioLanesByPass(const std::vector<RetainedAudioLane>& lanes,
                                       const std::vector<std::string>& destinations);
// A lane without events takes up its pass and destination but is not listed.
MidiLanesByPass groupMidiLanesByPass(const std::vector<RetainedMidiLane>& lanes,
                                     const std::vector<std::string>& destinations);

// The latest pass that every destination recorded whole and to one length; failing
// that, the latest that every destination recorded at all, cut to its shortest lane.
CommonPass latestCommonAudioPass(const AudioLanesByPass& passes, std::size_t destinationCount);
CommonPass latestCommonMidiPass(const MidiLanesByPass& passes, std::size_t destinationCount);

// Keeps the lanes holding a note, controller event or pitch bend, in order; returns the
// new end. The lanes past it are moved-from, for the caller to erase.
std::vector<RetainedMidiLane>::iterator removeEmptyMidiLanes(std::vector<RetainedMidiLane>::iterator first,
                                                             std::vector<RetainedMidiLane>::iterator last);

void orderPassLanes(std::vector<const RetainedAudioLane*>& lanes, const std::vector<std::string>& destinations);
void orderPassLanes(std::vector<const RetainedMidiLane*>& lanes, const std::vector<std::string>& destinations);

bool passHasIncompleteLane(const std::vector<const RetainedAudioLane*>& lanes);
bool passHasIncompleteLane(const std::vector<const RetainedMidiLane*>& lanes);

// The identities new comp content must not reuse: patterns, tracks with their MIDI clips
// and shared-kit source placements, and automation lanes. Narrower than the duplication
// code's collectSongIdentities.
std::set<std::string> collectTakeSongIdentities(const Song& song);

} // namespace velmora
