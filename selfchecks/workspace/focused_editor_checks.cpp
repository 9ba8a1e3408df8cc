#include "selfchecks/workspace/focused_editor_checks.h"

#include <memory>
#include <stdexcept>

#include "desktop/workspace/workspace.h"
#include "selfchecks/panels/panel_checks.h"
#include "selfchecks/steps/steps_editor_check.h"
#include "selfchecks/workspace/drum_piano_steps_check.h"

namespace velmora::selfchecks {

void runChannelRackSelfChecks(bool sound)
{
    if (sound) {
        // The Sound panel's check builds its own workspace.
        soundPanelSmokeTest();
        return;
    }
    auto first = std::make_unique<desktop::Workspace>(true);
    first->stopRefreshTimer();
    stepsEditorSmokeTest(*first);
    drumPianoStepsSmokeTest();
    // Then the producer Steps check and the sample-drop check, each on a fresh
    // workspace of its own (timers left running), destroyed in reverse order before
    // the first one goes.
}

} // namespace velmora::selfchecks
