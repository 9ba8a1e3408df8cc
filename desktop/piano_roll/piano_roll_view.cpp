#include "desktop/piano_roll/piano_roll_view.h"

namespace velmora::desktop {

PianoRollView::PianoRollView(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Piano roll");
    // Takes the focus so that the note tool keys reach the workspace through it.
    setWantsKeyboardFocus(true);
}

void PianoRollView::syncFromPattern()
{
    repaint();
}

} // namespace velmora::desktop
