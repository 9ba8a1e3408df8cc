#pragma once

#include "recording_store/state/recording_state.h"

namespace velmora {
// Sorts the entity lists of the state into their one canonical order, so that
// equal takes and comps always give equal documents. Changes no record's fields;
// a group's own lists (destinations, passes, lane and comp identities) keep their order.
void canonicalizeRecordingState(RecordingState& state);
} // namespace velmora
