#pragma once

// The MIDI controller links check, run on a caller's workspace.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

void midiLinkChecks(desktop::Workspace& workspace);

} // namespace velmora::selfchecks
