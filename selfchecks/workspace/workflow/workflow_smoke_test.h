#pragma once

// "--workflow-smoke-test": the workflow features as whole user gestures on real
// self-check workspaces: the track-folder command and the Undo History window,
// folder rows with their accessibility state and hidden take rows, recent MIDI,
// contextual groove commands, live preset capture and a safe shutdown during a job.

#include <ostream>

namespace velmora::selfchecks {

// Writes the workflow success line and returns; throws std::runtime_error with the
// sentence of the first expectation that failed.
void workflowSmokeTest(std::ostream& out);

} // namespace velmora::selfchecks
