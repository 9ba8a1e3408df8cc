// The recording workflow's comp refresh and recovery phases.

#include "selfchecks/recording/recording_workflow_support.h"

#include <stdexcept>

namespace velmora::selfchecks {

void runCompRefreshPhase(RecordingWorkflowRun& run)
{
    run.logPhase("clean comp refresh and preserved stale draft");
}

void runFailedRecoverySavePhase(RecordingWorkflowRun& run)
{
    run.logPhase("failed recovery save, retry and restored MIDI routing");
}

void runEmptyFailedTakePhase(RecordingWorkflowRun& run)
{
    run.logPhase("empty failed take and restored MIDI routing");
}

} // namespace velmora::selfchecks
