#pragma once

// The sections of the editing shortcuts check this folder builds, in the order the
// sequence runs them; each throws std::runtime_error with its sentence on a failure.

#include "selfchecks/workspace/shortcuts/shortcuts_support.h"

namespace velmora::selfchecks::shortcuts {

// Duplicate keys with Windows control characters, undo and redo keys, Shift+Up and the
// Ctrl-, Alt-drag and Ctrl-click copy gestures on the three fixture notes.
void pianoShortcutChecks(ShortcutsRun& run);
// The piano tool keys and buttons with their cursors, Draw and Erase.
void pianoToolChecks(ShortcutsRun& run);
// Track height drags and resets, and the timeline tools' cursors over clips.
void trackHeightChecks(ShortcutsRun& run);
// The note menu, arrow keys, locked notes and the track's instrument menu.
void noteMenuAndInstrumentChecks(ShortcutsRun& run);
// A clip dragged past the song end, the playhead drag, the key, time signature and
// tempo menus and the LCD tempo drag, on a fresh "Modern synth-pop" song.
void clipMoveAndSongSettingsChecks(ShortcutsRun& run);

} // namespace velmora::selfchecks::shortcuts
