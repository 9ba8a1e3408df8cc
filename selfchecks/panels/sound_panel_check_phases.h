#pragma once

// The later half of the Sound panel's check (sample loading, audition, drum pads and
// the Browser's instrument buttons), run on the same test workspace after the draft
// phases.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks::panel_checks {

void runSoundLoadingPhases(desktop::Workspace& workspace);

} // namespace velmora::selfchecks::panel_checks
