// Listening solo of buses and returns: a set of identities the arrangement engine alone
// keeps, so the musician can hear one bus or return by itself without touching the
// song. It is never saved, adds no undo step and never reaches an export.

#include <algorithm>
#include <stdexcept>

#include "desktop/panels/mixer.h"
#include "desktop/panels/routing_editor.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::desktop {

void Workspace::joinListeningSolo()
{
    mixerHooks.toggleRoutingSolo = [this](const std::string& nodeId) { toggleRoutingSolo(nodeId); };
    mixerHooks.isRoutingSoloed = [this](const std::string& nodeId) {
        RoutingNode node;
        node.id = nodeId;
        return isRoutingSoloed(node);
    };
}

void Workspace::toggleRoutingSolo(const std::string& identity)
{
    if (jobs.isBusy())
        return; // an export or another job must render what the song says
    runGuarded([&] {
        const auto& nodes = documentSession.document().routingNodes;
        if (std::none_of(nodes.begin(), nodes.end(), [&](const RoutingNode& node) { return node.id == identity; }))
            throw std::runtime_error("That bus or return is no longer in this project.");
        ensureAudioOutput();
        std::vector<std::string> soloed = engine.soloAudition();
        const auto held = std::remove(soloed.begin(), soloed.end(), identity);
        if (held != soloed.end())
            soloed.erase(held, soloed.end());
        else
            soloed.push_back(identity);
        engine.setSoloAudition(soloed);
        showStatus(soloed.empty() ? "Bus/return listening Solo cleared."
                                  : "Bus/return Solo is for listening only; it is not saved or included in exports.");
        mixer->sync();
        routingEditor->sync();
    });
}

bool Workspace::isRoutingSoloed(const RoutingNode& node) const
{
    const auto soloed = engine.soloAudition();
    return std::find(soloed.begin(), soloed.end(), node.id) != soloed.end();
}

} // namespace velmora::desktop
