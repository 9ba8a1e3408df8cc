#pragma once

#include "recording_store/state/recording_state.h"

#include <string>
#include <string_view>

namespace velmora {
// The bytes of one recording state document: a validated state in canonical
// order, returned only when complete; RecordingStateError otherwise.
RecordingState readRecordingStateDocument(std::string_view text);

// The one compact form of the state (validated, written from a canonical copy;
// the given state keeps its order). Equal states give equal bytes.
std::string writeRecordingStateDocument(const RecordingState& state);
} // namespace velmora
