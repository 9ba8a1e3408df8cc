/*
 * Gives side panels their name and shell, with a sync() that just repaints.
 */
#include "desktop/panels/side_panels.h"

namespace velmora::desktop {

SidePanel::SidePanel(WorkspaceShell& shell_, const juce::String& name) : shell(shell_)
{
    setName(name);
}

void SidePanel::sync()
{
    repaint();
}

} // namespace velmora::desktop
