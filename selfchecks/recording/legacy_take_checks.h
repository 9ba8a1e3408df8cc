#pragma once

// Retained take groups whose recorded tracks were removed and brought back: the
// recording state keeps them apart from the project, and "Take Lanes & Comp" still
// offers and applies them with its real Apply button, in one paired edit that keeps the
// groups' own destination tracks and immutable originals. Message thread only.

#include <iosfwd>

#include "desktop/workspace/workspace.h"

namespace velmora::selfchecks {

// Needs an isolated, idle workspace whose recording state holds the linked audio and
// MIDI loop groups. Writes its success line to `out`; throws the first failed sentence.
void runLegacyTakeChecks(desktop::Workspace& workspace, std::ostream& out);

} // namespace velmora::selfchecks
