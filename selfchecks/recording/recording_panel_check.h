#pragma once

// The recording panel checks: the take editor and Recording Setup built directly,
// fed in-memory recording states, driven by accessible name through their own
// callbacks. No file, device or document is touched. Message thread only; the first
// difference throws std::runtime_error ("Recording panel check: " and a sentence),
// a fixture the recording rules refuse throws their RecordingStateError.

namespace velmora::selfchecks {

void runRecordingPanelChecks();

} // namespace velmora::selfchecks
