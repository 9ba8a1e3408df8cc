#pragma once

// The workspace part of "--smoke-test": every workspace check in its fixed order,
// the focused ones on their own workspaces, then the shared fixture workspace.

#include <ostream>

namespace velmora::selfchecks {

// The first row a run starts at: a fault that names a later row skips the rows before
// it, so a fault run costs only what it exercises. 1 without such a fault.
int smokeStartRow();

// Writes each row's progress line to `out` (flushed) before the row runs; throws the
// first failing row's sentence.
void workspaceSmokeTest(std::ostream& out);

} // namespace velmora::selfchecks
