#include "desktop/steps/racks.h"

namespace velmora::desktop {

ChannelRack::ChannelRack(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Steps");
}

void ChannelRack::sync()
{
    repaint();
}

TrackRack::TrackRack(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Rack");
}

void TrackRack::sync()
{
    repaint();
}

} // namespace velmora::desktop
