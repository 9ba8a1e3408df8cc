#pragma once

// The in-memory recording state the panel checks share: one linked group on
// "left-input" and "right-input" with two complete passes, one whose right input
// covers only the first half, and one with no takes at all; its comp plays "Take 1".

#include <string>

#include "recording_store/state/recording_state.h"

namespace velmora::selfchecks {

// "30000000-0000-4000-8000-" and n as twelve lowercase hexadecimal digits.
std::string recordingPanelIdentity(int n);

// Audio: 48,000 frames at 48,000 Hz; MIDI: 3,840 ticks. Validated before it is returned.
RecordingState makeRecordingPanelFixture(bool midi);

} // namespace velmora::selfchecks
