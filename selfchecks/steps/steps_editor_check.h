#pragma once

// The Steps editor check: the real Steps editor of an isolated test workspace, driven
// through cell clicks, drags, its buttons, choosers and keys over fixtures for bar
// navigation, stacked cells, velocity gestures, hit chance, locks, stale actions,
// bar commands and row controls. Message thread only; the first difference throws a
// std::runtime_error with its sentence.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// Runs on `workspace` (built with Workspace(true); the caller owns it) and leaves the
// last fixture open in it.
void stepsEditorSmokeTest(desktop::Workspace& workspace);

} // namespace velmora::selfchecks
