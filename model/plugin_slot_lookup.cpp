/*
 * Looks up a slot by scanning the song; the returned pointer refers into the song and owns
 * nothing.
 */
#include "model/plugin_slot_lookup.h"

#include <utility>

namespace velmora {

const PluginState* findPluginSlot(const Song& song, std::string_view ownerId, std::string_view slotId)
{
    // An empty owner skips the track search and goes straight to channelEffects.
    if (const Track* track = ownerId.empty() ? nullptr : song.findTrack(ownerId))
        if (track->instrument.has_value() && track->instrument->id == slotId)
            return &*track->instrument;
    if (const std::vector<PluginState>* chain = song.channelEffects(ownerId))
        for (const PluginState& slot : *chain)
            if (slot.id == slotId)
                return &slot;
    return nullptr;
}

PluginState* findPluginSlot(Song& song, std::string_view ownerId, std::string_view slotId)
{
    // The caller passed a non-const song, so removing const here is allowed.
    return const_cast<PluginState*>(findPluginSlot(std::as_const(song), ownerId, slotId));
}

} // namespace velmora
