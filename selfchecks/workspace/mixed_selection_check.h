#pragma once

// A timeline clip selection that spans a MIDI and an audio track, driven on a hidden
// self-check workspace: Shift- and Ctrl-clicks extend it without confusing an audio
// clip and a MIDI clip that share one identity, Split and Erase only select while
// Shift is held, a one-track edit refuses it, delete removes it as one Undo step, a
// loop covers it, the clip menu offers bounce and export, and stale menus, rectangles
// and projects change nothing.

namespace velmora::selfchecks {

// Returns when every expectation held; otherwise throws std::runtime_error with the
// sentence of the first that failed.
void bounceSelectionSmokeTest();

} // namespace velmora::selfchecks
