/*
 * Turns a channel and a slot into a plug-in pointer by refusing the wrong thread or a live graph
 * first, then searching the nodes in order.
 */
#include "plugins/plugin_test_access.h"

#include <juce_events/juce_events.h>

#include <stdexcept>

namespace velmora {

juce::AudioProcessor*
findTestPluginInstance(const TestAccessGraph& graph, const std::string& channelId, const std::string& slotId,
                       const std::function<std::string(const std::string&, const std::string&)>& resolveNodeKey)
{
    // Asking without creating keeps this check from bringing a message manager into being; having
    // none counts as being on the wrong thread.
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || !messages->isThisTheMessageThread())
        throw std::logic_error("Arrangement controls must run on the main thread.");
    if (graph.onAudioDevice)
        throw std::logic_error("Plugin test access cannot run on a hardware graph.");
    // Without a resolver the channel id itself serves as the node key.
    const auto key = resolveNodeKey ? resolveNodeKey(channelId, slotId) : channelId;
    for (const auto& node : graph.nodes)
        if (node.key == key)
            for (const auto& slot : node.slots)
                if (slot.slotId == slotId && slot.instance != nullptr)
                    return slot.instance;
    throw std::invalid_argument("The requested test plug-in is not present in this graph.");
}

} // namespace velmora
