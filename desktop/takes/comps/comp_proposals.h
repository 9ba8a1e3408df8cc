#pragma once

// The comp each new take group proposes, and the linked plan that makes the groups
// of one take propose the same pass: the latest one every armed destination
// recorded. When no pass is common to all of them nothing is made audible and the
// originals stay retained.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/takes/take_grouping.h"
#include "recording_store/recording_identities.h"

namespace velmora {

// One destination's part of one pass: its length in group units and whether it
// reached the end of its range.
struct TakePassPart {
    std::string destination;
    std::uint64_t length = 0;
    bool complete = false;
};

struct TakePassSelection {
    std::size_t position = 0; // into the group's passes, in ascending pass index
    bool complete = false;
    std::uint64_t length = 0; // the common length
};

// The last complete pass, else the last partial one, among the passes that hold
// exactly one part per destination and a common length above 0.
std::optional<TakePassSelection> selectTakeGroupPass(const std::vector<std::vector<TakePassPart>>& passes,
                                                     const std::vector<std::string>& destinations);

// Adds the group's proposed comp ("Latest complete take" or "Latest partial take",
// one segment over the group length) to the state, the group and the result, or a
// warning when no pass holds every destination.
void proposeGroupComp(RecordingState& state, RecordingGroup& group, const std::optional<TakePassSelection>& selection,
                      const std::vector<std::string>& passIdentities, RecordingIdentities& identities,
                      CapturedTakeGroups& result);

// Points every new group's proposal at the latest pass common to all destinations.
// True when the comps are to be materialised; false (proposals cleared, warning
// added) when no pass is common. Throws RecordingStateError.
bool planTakeGroups(CapturedTakeGroups& result, const TakePublicationRequest& request);

} // namespace velmora
