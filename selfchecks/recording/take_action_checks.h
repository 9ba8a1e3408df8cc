#pragma once

// The take actions a user performs on a finished loop recording in "Take Lanes & Comp":
// auditioning a pass with the real button and stopping it with the same button, closing
// the window or pressing Escape around a preview, cancelling and completing the use of
// a whole take, choosing a phrase from another pass, and a preview whose source went
// stale. Previews stay private and put the transport back; a used take lands on its own
// tracks after the tracks were reordered. Message thread only.

#include <iosfwd>

#include "desktop/workspace/workspace.h"

namespace velmora::selfchecks {

// Needs an isolated, idle workspace whose retained state holds the linked audio and
// MIDI loop groups, each placed after tick 0 with two passes. Writes its success line to
// `out`; throws the first failed sentence. Leaves its fixture edits in the project.
void runTakeActionChecks(desktop::Workspace& workspace, std::ostream& out);

} // namespace velmora::selfchecks
