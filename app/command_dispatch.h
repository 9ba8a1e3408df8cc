#pragma once

// The one place where a main-menu command id turns into behaviour. Every surface
// that offers a command (menu bars, popup menus, buttons, keys, the start page) ends
// here through Workspace::performMainMenuCommand. Three stages, in order: a focused
// text editor takes the clipboard and undo commands; the first stage runs what must
// work while editing is refused (navigation, dialogs, cancel, stop, finishing a take)
// and the commands that test editing themselves; every other id runs only while the
// workspace may edit, guarded so that a failure reaches the status line.

#include <array>

namespace velmora {

namespace desktop {
class Workspace;
}

struct MeterPreset {
    int numerator;
    int denominator;
};

// Ids 5651-5658, in id order: 4/4, 3/4, 2/4, 5/4, 6/8, 7/8, 9/8, 12/8.
const std::array<MeterPreset, 8>& meterPresets();
// Ids 5701-5718, in id order, in BPM.
const std::array<int, 18>& commonTempos();
// The tempo rounded to a whole BPM (halves away from zero), one up or down, within 4-1000.
double nudgedTempo(double tempo, bool up);

void dispatchMainMenuCommand(desktop::Workspace& workspace, int id);

} // namespace velmora
