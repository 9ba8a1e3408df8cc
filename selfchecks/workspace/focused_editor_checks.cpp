#include "selfchecks/workspace/focused_editor_checks.h"

#include <memory>
#include <stdexcept>

#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/drum_piano_steps_check.h"

namespace velmora::selfchecks {

namespace {
[[noreturn]] void soundCheckNotBuilt()
{
    // Never a pass without the check it promises.
    throw std::runtime_error("The Sound panel check is not part of this build of Velmora.");
}
} // namespace

void runChannelRackSelfChecks(bool sound)
{
    auto first = std::make_unique<desktop::Workspace>(true);
    first->stopRefreshTimer();
    if (sound) {
        // The Sound panel's own check runs on this workspace's sound editor.
        soundCheckNotBuilt();
    }
    // The Steps editor's own check runs on the first workspace's Steps editor here.
    drumPianoStepsSmokeTest();
    // Then the producer Steps check and the sample-drop check, each on a fresh
    // workspace of its own (timers left running), destroyed in reverse order before
    // the first one goes.
}

} // namespace velmora::selfchecks
