// The listening Solo of buses and returns: a set the engine keeps, so the song, its
// saved file and its exports never see it.

#include <algorithm>
#include <stdexcept>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/mixer/routing_editor.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

bool Workspace::isRoutingSoloed(const std::string& nodeId) const
{
    const auto ids = engine.soloAudition();
    return std::find(ids.begin(), ids.end(), nodeId) != ids.end();
}

void Workspace::toggleRoutingSolo(const std::string& nodeId)
{
    if (isJobRunning())
        return;
    runGuarded([&] {
        const Song& song = documentSession.document();
        const bool exists = std::any_of(song.routingNodes.begin(), song.routingNodes.end(),
                                        [&](const RoutingNode& node) { return node.id == nodeId; });
        if (!exists)
            throw std::invalid_argument("That bus or return is no longer in this project.");
        // Only the output is needed: listening changes no preview and no input routing.
        ensureAudioOutput();
        auto ids = engine.soloAudition();
        if (const auto found = std::find(ids.begin(), ids.end(), nodeId); found != ids.end())
            ids.erase(found);
        else
            ids.push_back(nodeId);
        engine.setSoloAudition(ids);
        showStatus(ids.empty() ? "Bus/return listening Solo cleared."
                               : "Bus/return Solo is for listening only; it is not saved or included in exports.");
        mixer->sync();
        routingEditor->sync();
    });
}

void Workspace::joinRoutingSolo()
{
    mixerHooks.isRoutingSoloed = [this](const std::string& nodeId) { return isRoutingSoloed(nodeId); };
    mixerHooks.toggleRoutingSolo = [this](const std::string& nodeId) { toggleRoutingSolo(nodeId); };
}

} // namespace velmora::desktop
