#pragma once

// What stays audible when channels are soloed, and the lookup of a mixer channel by
// identity. Both read routing without changing the song.

#include <cstdint>
#include <string>
#include <vector>

#include "model/routing/plugin_state.h"
#include "model/routing/routing_graph.h"

namespace velmora {

struct Song;
struct Track;

struct SoloRouting {
    bool soloActive = false;
    std::vector<bool> nodeActive; // per node of the processing order: process it
    std::vector<bool> connectionActive; // per connection: it carries its signal

    bool operator==(const SoloRouting&) const = default;
};

// Reads the graph's processing order (the master, if present, last with the empty
// identity) and its connections' source, destination and sidechain flag. Active are the
// soloed channels, the audio that feeds them, their path to the master, and the sources
// of every sidechain detector on that path (processed, not heard through their own
// outputs). An empty solo set leaves everything active. Throws std::invalid_argument.
SoloRouting resolveSoloRouting(const RoutingGraph& graph, const std::vector<std::string>& solos);

enum class MixerChannelKind : std::int32_t { Track = 0, RoutingNode = 1, Master = 2 };

// Where one mixer channel lives in a song. The pointers stay valid while the song's
// tracks and routing nodes are not resized.
struct MixerChannelRef {
    std::int32_t kind = static_cast<std::int32_t>(MixerChannelKind::Master);
    std::uint64_t index = 0; // in the tracks or the routing nodes; 0 for the master
    std::vector<PluginState>* effects = nullptr;
    Track* track = nullptr; // tracks only
    std::uint64_t revision = 0; // the track's or the master's; 0 for a routing node
};

// The one track, routing node or master (empty identity) with the identity; throws
// std::invalid_argument when there is none or more than one.
MixerChannelRef mixerChannelById(Song& song, const std::string& id);
std::vector<PluginState>& mixerChannelEffects(Song& song, const std::string& id);

} // namespace velmora
