#pragma once

// Small builders for routing and automation tests: channels by identity, sends, and a
// reader of the sentence an edit refuses with.

#include <functional>
#include <stdexcept>
#include <string>

#include "model/song.h"
#include "tests/support/refusal.h"

namespace velmora::tests {

inline Track routedTrack(std::string id, std::string output = {})
{
    Track track;
    track.id = std::move(id);
    track.name = "Track " + track.id;
    track.outputId = std::move(output);
    return track;
}

inline RoutingNode routedBus(std::string id, std::string output = {}, RoutingNodeKind kind = RoutingNodeKind::Bus)
{
    RoutingNode node;
    node.id = std::move(id);
    node.name = "Bus " + node.id;
    node.kind = static_cast<std::int32_t>(kind);
    node.outputId = std::move(output);
    return node;
}

inline Send routedSend(std::string id, std::string target, float gain = 0.5f, bool sidechain = false,
                       bool enabled = true)
{
    return Send{.id = std::move(id),
                .targetId = std::move(target),
                .gain = gain,
                .preFader = false,
                .enabled = enabled,
                .sidechain = sidechain};
}

// The message of the std::invalid_argument the call throws, or "" when it returns.
inline std::string refusalOf(const std::function<void()>& call)
{
    return refusalOf<std::invalid_argument>(call, "");
}

} // namespace velmora::tests
