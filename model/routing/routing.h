#pragma once

// Sends, buses and returns.

#include <cstdint>
#include <string>
#include <vector>

#include "model/routing/plugin_state.h"

namespace velmora {

// Stored as int32 in RoutingNode::kind.
enum class RoutingNodeKind : std::int32_t { Bus = 0, Return = 1 };

struct Send {
    std::string id;
    std::string targetId; // routing node, or a track for a sidechain send
    float gain = 1.0f;
    bool preFader = false;
    bool enabled = true; // a new send is active
    bool sidechain = false;

    bool operator==(const Send&) const = default;
};

struct RoutingNode {
    std::string id;
    std::string name;
    std::int32_t kind = static_cast<std::int32_t>(RoutingNodeKind::Bus);
    std::string outputId; // empty = the master
    float gain = 1.0f; // a new bus or return sits at unity
    float pan = 0.0f;
    bool muted = false;
    std::vector<PluginState> effects;
    std::vector<Send> sends;
    bool kitMix = false; // engine-only
    bool kitMixSoloed = false; // engine-only

    bool operator==(const RoutingNode&) const = default;
};

} // namespace velmora
