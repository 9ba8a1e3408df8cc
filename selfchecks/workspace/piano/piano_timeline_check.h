#pragma once

// The piano roll and timeline workflow: clips opened by double-click, notes drawn and
// moved past a pattern's end, Ctrl+D, clip edges widened, the piano playhead and
// ruler, the Pattern menu, Make Unique, pattern and song lengths, linked copies and a
// 3/4 section, in windows of 1280x800 and 1536x864.

#include <ostream>

namespace velmora::selfchecks {

// Writes its one success line to `out`; throws std::runtime_error at the first
// difference from what a command promised.
void pianoTimelineWorkflowSmokeTest(std::ostream& out);

} // namespace velmora::selfchecks
