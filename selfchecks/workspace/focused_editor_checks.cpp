#include "selfchecks/workspace/focused_editor_checks.h"

#include <memory>
#include <stdexcept>

#include "desktop/workspace/workspace.h"
#include "selfchecks/panels/panel_checks.h"
#include "selfchecks/steps/producer_steps_check.h"
#include "selfchecks/steps/sample_drop_check.h"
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
    // The producer and sample-drop checks each get a fresh workspace (timers left
    // running), destroyed in reverse order before the first one goes.
    auto second = std::make_unique<desktop::Workspace>(true);
    producerStepsSmokeTest(*second);
    auto third = std::make_unique<desktop::Workspace>(true);
    sampleDropSmokeTest(*third);
    third.reset();
    second.reset();
}

} // namespace velmora::selfchecks
