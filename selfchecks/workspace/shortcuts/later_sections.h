#pragma once

// The later sections of the editing shortcuts check, each on the check's one workspace.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

void templateChecks(desktop::Workspace& workspace);        // templates and presets
void hiddenDuplicateChecks(desktop::Workspace& workspace); // hidden duplicate repair
void exportMenuAndArrangingChecks(desktop::Workspace& workspace);
void boundaryDuplicationChecks(desktop::Workspace& workspace);
void keyAuditionChecks(desktop::Workspace& workspace);

} // namespace velmora::selfchecks
