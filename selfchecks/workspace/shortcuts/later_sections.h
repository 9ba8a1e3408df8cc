#pragma once

// The later sections of the editing shortcuts check: each starts from the state the
// check's sequence leaves before it, builds the fixtures of its own, and throws
// std::runtime_error with its sentence at the first unmet expectation.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// New projects and templates hide no clip; clip drags move; presets load.
void templateChecks(desktop::Workspace& workspace);
// The Edit menu's repair of empty clips hidden under others.
void hiddenDuplicateChecks(desktop::Workspace& workspace);
// The Export menus, then arranging clips of two tracks.
void exportMenuAndArrangingChecks(desktop::Workspace& workspace);
// Duplicating at a pattern's end, copying clips, deleting tracks under MIDI monitoring.
void boundaryDuplicationChecks(desktop::Workspace& workspace);
// The piano keys' audition, transposed clips and the browser's preview engines.
void keyAuditionChecks(desktop::Workspace& workspace);

} // namespace velmora::selfchecks
