#pragma once

// The MIDI controller links check: the value maps, the press test and the rules of
// the link list as plain functions, then MIDI learn and linked controls on the given
// workspace (a self-check workspace whose project is open and refreshed) with events
// from the synthetic "test-controller". It edits the open song through the
// workspace's own paths and leaves those edits and their Undo steps to the caller.
// The workspace's links are set aside while it learns and put back, and applied,
// after a successful run; a failed run keeps the links it made. Message thread only;
// throws std::runtime_error with one sentence at the first difference.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

void midiLinkChecks(desktop::Workspace& workspace);

} // namespace velmora::selfchecks
