#pragma once

// The piano roll toolbar's note actions on a small pattern with a locked note and a
// note with expression: Snap to Scale moves only the selected unlocked note as one
// undo step; Random Velocity refuses invalid amounts, changes nothing on zero or
// Cancel, keeps its bounds, locked notes and every other field, and refuses to apply
// once the project, the selection or the piano window changed under its dialog.

namespace velmora::selfchecks {

void pianoActionsSmokeTest();

} // namespace velmora::selfchecks
