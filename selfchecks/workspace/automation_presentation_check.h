#pragma once

// The compact automation lane the timeline draws over a track row: showing a lane whose
// reading is off changes nothing, a point drag is published only on release and as one
// undo step, a click edits nothing, and a gesture is dropped when the document, the
// scale or the tool changes under it. Then the Steps heading after a save under a file
// name that is not in normal form C.

#include <vector>

namespace velmora {
struct Track;
}

namespace velmora::selfchecks {

void automationPresentationSmokeTest();

bool tracksEqual(const std::vector<Track>& a, const std::vector<Track>& b);

} // namespace velmora::selfchecks
