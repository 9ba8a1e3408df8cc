#pragma once

// The one place where a main-menu command id turns into behaviour. Every surface
// that offers a command (menu bars, popup menus, buttons, keys, the start page) ends
// here through Workspace::performMainMenuCommand. Three stages, in order: a focused
// text editor takes the clipboard and undo commands; the first stage runs what must
// work while editing is refused (navigation, dialogs, cancel, stop, finishing a take)
// and the commands that test editing themselves; every other id runs only while the
// workspace may edit, guarded so that a failure reaches the status line.

namespace velmora {

namespace desktop {
class Workspace;
}

// The tempo rounded to a whole BPM (halves away from zero), one up or down, within 4-1000.
double nudgedTempo(double tempo, bool up);

// Whether a command reached its action: `handled` when a stage names the id (its own
// precondition may still refuse it quietly), `refused` when editing is refused before
// the guarded stage looks at it, `unknown` when no stage names it. Every id a menu,
// button or key offers must be handled; `unknown` is a fault the tests catch.
enum class CommandReach { handled, refused, unknown };

CommandReach dispatchMainMenuCommand(desktop::Workspace& workspace, int id);

} // namespace velmora
