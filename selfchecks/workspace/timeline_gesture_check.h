#pragma once

// The timeline's audio clip gestures and Duplicate Track's safeguards, driven on a
// hidden self-check workspace: a clip gain drag previews and then commits one exact
// gain, saturating at silence and at the maximum; a fade handle click changes nothing
// and Alt on it drags the fade finely; a gesture outliving its project is dropped;
// Duplicate Track waits for every pending refresh, gesture, field and dialog.

#include <string>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

void timelineGestureSmokeTest();

// Returns when the workspace may run a command; otherwise throws with every reason
// it may not, each followed by "; ".
void describeEditBlockers(desktop::Workspace& workspace);

} // namespace velmora::selfchecks
