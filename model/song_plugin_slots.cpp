#include <utility>

#include "model/song.h"

namespace velmora {

const PluginState* Song::findPluginSlot(std::string_view ownerId, std::string_view slotId) const
{
    const PluginState* found = nullptr;
    const auto search = [&](const std::vector<PluginState>& chain) {
        for (const PluginState& slot : chain)
            if (slot.id == slotId)
                found = &slot;
    };
    if (ownerId.empty()) {
        search(masterEffects);
        return found;
    }
    // A bus that repeats a track's identity is searched too: the owner names a channel,
    // and the later match wins as everywhere in this lookup.
    for (const Track& track : tracks) {
        if (track.id != ownerId)
            continue;
        if (track.instrument.has_value() && track.instrument->id == slotId)
            found = &*track.instrument;
        search(track.effects);
    }
    for (const RoutingNode& node : routingNodes)
        if (node.id == ownerId)
            search(node.effects);
    return found;
}

PluginState* Song::findPluginSlot(std::string_view ownerId, std::string_view slotId)
{
    return const_cast<PluginState*>(std::as_const(*this).findPluginSlot(ownerId, slotId));
}

bool Song::hasChannel(std::string_view channelId) const
{
    if (channelId.empty() || findTrack(channelId) != nullptr)
        return true;
    for (const RoutingNode& node : routingNodes)
        if (node.id == channelId)
            return true;
    return false;
}

} // namespace velmora
