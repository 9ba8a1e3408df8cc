#pragma once

// The "Take Lanes & Comp" window around an interrupted comp preparation: cancel
// processing keeps the visible private draft; closing the busy window cancels and drops
// it; reopening while the cancellation retires keeps stale choices disabled; Reload
// after Undo removed the takes neither resurrects them nor destroys their Redo history.
// Message thread; leaves the document as it found it with the window hidden.

#include "desktop/workspace/workspace.h"
#include "recording_store/state/recording_state.h"

namespace velmora::selfchecks {

// Needs an isolated workspace whose document holds a recording session and at least one
// Undo step; throws "Comp close/reopen check: " and the first failed sentence.
void compCloseReopenCheck(desktop::Workspace& workspace, const RecordingComp& draft);

} // namespace velmora::selfchecks
