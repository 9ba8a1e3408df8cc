#pragma once

// The lookup behind the engine's test access to a live slot's instance (for the
// built-in self-checks only): which instance of a loaded graph hosts a slot. The
// engine describes its loaded graph through this narrow view, so the rule lives
// in one place and can be checked without an engine.

#include <functional>
#include <string>
#include <vector>

namespace juce {
class AudioProcessor;
}

namespace velmora {

struct TestAccessGraph {
    struct Slot {
        std::string slotId;
        juce::AudioProcessor* instance = nullptr; // null when the slot failed to load
    };
    struct ChannelNode {
        std::string key; // the node's key in the loaded graph
        std::vector<Slot> slots;
    };

    bool onAudioDevice = false; // loaded for live playback rather than for processing without a device
    std::vector<ChannelNode> nodes;
};

// The instance of slot `slotId` of channel `channelId` (an empty id is the
// master). `resolveNodeKey` is the engine's node resolution: given the channel
// and the slot, the key of the node that hosts them (a shared kit's owner plays
// its inserts on the kit's mix bus, a kit member's sound is its kit's). Throws std::logic_error "Arrangement controls
// must run on the main thread." off the message thread, std::logic_error "Plugin
// test access cannot run on a hardware graph." for a graph on the audio device,
// and std::invalid_argument "The requested test plug-in is not present in this
// graph." when no loaded slot matches. The instance stays owned by the engine.
juce::AudioProcessor*
findTestPluginInstance(const TestAccessGraph& graph, const std::string& channelId, const std::string& slotId,
                       const std::function<std::string(const std::string&, const std::string&)>& resolveNodeKey);

} // namespace velmora
