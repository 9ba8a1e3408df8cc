#include "desktop/piano_roll/piano_roll_view.h"

namespace velmora::desktop {

PianoRollView::PianoRollView(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Piano roll");
}

void PianoRollView::syncFromPattern()
{
    repaint();
}

} // namespace velmora::desktop
