#pragma once

namespace velmora::selfchecks {

// Drives one workspace through the keys, drags, cursors and menus a user reaches for
// while editing; each must act exactly, as one Undo step, and undo back to the exact
// notes and song. Throws std::runtime_error with one sentence on the first failure.
void editingShortcutsSmokeTest();

} // namespace velmora::selfchecks
