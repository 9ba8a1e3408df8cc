#pragma once

// Shared drum kits: one kit owner track keeps the drum instrument, and each drum
// (pad note) plays from a MIDI track of its own, a drum part, through that one
// instrument. The owner keeps its clips from before the split as source backups so
// the kit can be restored. Refusals are std::runtime_error with the user's sentence.
//
// This lives in patterns/ because splitting and restoring a kit moves notes between
// patterns and reads the Sound Lab's drum mode (instruments/), both below here.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/song.h"

namespace velmora {

struct DrumKitSplitRequest {
    std::vector<std::int32_t> pads; // pads that get a part even when no note uses them
    bool keepEmptyParts = false; // a clip of an empty pattern for every kit clip
    std::string idPrefix; // nonempty: identities are this prefix and a counter
};

// A drum rack sampler, or a live (not bypassed) built-in drum synth or Sound Lab in
// Drums mode.
bool isSupportedDrumKitInstrument(const Track& track);

// Whole 4/4 bars up to the end of a source backup clip; refuses a clip outside the
// arrangement limits with "Retained drum source placement has invalid bounds."
std::int64_t retainedSourceBars(const MidiClip& clip);

// The owner, part and backup rules, the controller lanes of parts, and whether
// restoring every kit would give valid patterns. Stops at the first broken rule.
void validateSharedKits(const Song& song);

// "kit-<monotonic nanoseconds>-<process-wide counter>"; any thread.
std::string makeKitIdentity();

// A kit identity (or the request's prefix and the split's next counter value) that
// is not yet in use; it is added to the set.
std::string makeUniqueKitIdentity(std::unordered_set<std::string>& used, const DrumKitSplitRequest& request,
                                  std::uint64_t& counter);

// Gives every pad of the kit track a drum part right after the kit, which becomes
// their owner. Returns the parts' identities in ascending pad order. On a refusal the
// song is unchanged.
std::vector<std::string> splitDrumKitParts(Song& song, const std::string& kitTrackId,
                                           const DrumKitSplitRequest& request);

} // namespace velmora
