#include "desktop/steps/racks.h"

namespace velmora::desktop {

TrackRack::TrackRack(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Rack");
}

void TrackRack::sync()
{
    repaint();
}

} // namespace velmora::desktop
