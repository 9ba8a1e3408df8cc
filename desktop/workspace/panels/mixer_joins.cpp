// The workspace's side of the mixer panel: the committed song reaches the engine, and
// the panel's one-off values and track selection go through the workspace's own commands.

#include "desktop/panels/mixer/mixer.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::mixerUpdateEngine()
{
    updateEngine();
}

void Workspace::mixerChangeMix(const std::string& channelId, int parameter, double value)
{
    changeMix(channelId, parameter, value);
}

void Workspace::mixerSelectTrack(int index)
{
    selectTrack(index);
}

} // namespace velmora::desktop
