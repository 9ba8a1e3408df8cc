#pragma once

// A plug-in slot of a song by its owner and slot key, as the plug-in editors name it.

#include <string_view>

#include "model/song.h"

namespace velmora {

// The instrument or an effect of the first track with the owner identity, else an effect
// of the first bus or return with it; the master's effects for the empty owner; null when
// nothing matches.
const PluginState* findPluginSlot(const Song& song, std::string_view ownerId, std::string_view slotId);
PluginState* findPluginSlot(Song& song, std::string_view ownerId, std::string_view slotId);

} // namespace velmora
