#pragma once

// Which slots of a song's channels may load, decided before a load touches the
// running graph: a malformed plug-in identity, or anything else that refuses here,
// leaves the previous graph loaded and playing.

#include <string>
#include <utility>
#include <vector>

#include "engine/graph/plugin_slot.h"
#include "model/routing/plugin_state.h"
#include "model/song.h"
#include "model/track.h"

namespace velmora::arrangement_detail {

struct RoutingSelection {
    std::vector<bool> frozen; // per channel: the track is in the song's frozen-track list
    std::vector<bool> pluginsSilenced; // per channel: an offline render does not hear its slots
    std::vector<PluginState> loadable; // hosted slots whose plug-ins may load
    // Hosted slots the host found but the plug-in catalogue refuses, with the warning.
    std::vector<std::pair<PluginState, std::string>> refused;

    bool contains(const PluginState& slot) const;
    // The catalogue's warning for the slot; empty when it was not refused.
    std::string refusalOf(const PluginState& slot) const;
};

// The selection for the channel tracks of `song` (its tracks first, then one per
// routing node: streamingTracks). Slots of frozen or silenced channels are not looked
// at; every other hosted slot is checked with slotCanLoad, which throws
// "Invalid plug-in identity: <name>" for a malformed identity, and then against the
// factory's catalogue. Message thread.
RoutingSelection selectLoadableSlots(const EngineProcessorFactory& factory, const Song& song,
                                     const std::vector<Track>& channelTracks, bool offlineExport);

} // namespace velmora::arrangement_detail
