#pragma once

// The Mixer checks' shared fixture and their later phases (sound navigation, inserts,
// Solo and a replacement session), run on the same window and workspace as the layout
// and gesture phases.

#include <string>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks::panel_checks {

// Renders one 512-frame block of the workspace's engine.
void renderMixerBlock(desktop::Workspace& workspace);

void runMixerNavigationPhases(desktop::Workspace& workspace);

} // namespace velmora::selfchecks::panel_checks
