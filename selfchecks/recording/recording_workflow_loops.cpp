// Stands in for the punch, loop and three-pass phases until they are built: the check
// stops here with the sentence the switch reports, so it can never pass without them.

#include "selfchecks/recording/recording_workflow_support.h"

#include <stdexcept>

namespace velmora::selfchecks {

namespace {
[[noreturn]] void phasesMissing()
{
    throw std::runtime_error("The recording workflow check is not part of this build of Velmora.");
}
} // namespace

void runPunchLoopCheck(RecordingWorkflowRun&, bool)
{
    phasesMissing();
}

void runThreeFullPassesPhase(RecordingWorkflowRun&)
{
    phasesMissing();
}

} // namespace velmora::selfchecks
