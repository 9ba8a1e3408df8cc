/*
 * Groups the engine's loaded slot instances by channel into a graph and leaves the choice, and the
 * refusals, to findTestPluginInstance.
 */
#include "app/engine_test_access.h"

#include "engine/arrangement/arrangement_engine.h"
#include "plugins/plugin_test_access.h"

namespace velmora {

juce::AudioProcessor* testPluginAccess(ArrangementEngine& engine, const std::string& channelId,
                                       const std::string& slotId)
{
    TestAccessGraph graph;
    graph.onAudioDevice = engine.loadedOnAudioDevice();
    for (const LoadedSlotInstance& loaded : engine.loadedSlotInstances()) {
        // Only the last node is compared, so a channel's instances share a node when they are
        // adjacent: keys A, A, B make two nodes, A, B, A three.
        if (graph.nodes.empty() || graph.nodes.back().key != loaded.channelKey)
            graph.nodes.push_back({loaded.channelKey, {}});
        graph.nodes.back().slots.push_back({loaded.slotId, loaded.instance});
    }
    return findTestPluginInstance(
        graph, channelId, slotId,
        [&engine](const std::string& channel, const std::string& slot) { return engine.slotHostKey(channel, slot); });
}

} // namespace velmora
