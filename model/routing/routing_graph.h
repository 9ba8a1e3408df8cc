#pragma once

// The checked audio routing of a song: every channel a node, every main output,
// enabled send, sampler output and pad output a connection, in an order where each
// node follows all of its sources, with the delays that line up every input of a
// node (latency compensation). Pure value code; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct Song;

struct RoutingConnection {
    std::string sourceId;
    std::string destinationId; // empty = the master
    // Empty for a main output, "sampler-output" for a sampler's main output, "pad-<note>"
    // for a pad output, otherwise the send's identity.
    std::string sendId;
    float gain = 1.0f;
    bool preFader = false;
    bool sidechain = false;
    std::int32_t compensation = 0; // samples of delay on this connection
    std::int32_t sourceOutput = -1; // -1 main output or send, 128 sampler output, else the pad note

    bool operator==(const RoutingConnection&) const = default;
};

struct RoutingGraph {
    std::vector<std::string> processingOrder; // the master (empty identity) last
    std::vector<RoutingConnection> connections;
    std::uint32_t masterLatency = 0;

    bool operator==(const RoutingGraph&) const = default;
};

// The latency of one node's insert chain as the engine measured it.
struct NodeLatency {
    std::string nodeId;
    std::uint32_t latency = 0; // samples

    bool operator==(const NodeLatency&) const = default;
};

// The longest compensation a chain or a path may need: ten seconds at 192 kHz,
// the same number of samples at every rate.
inline constexpr std::uint32_t maxCompensationSamples = 1'920'000;

// Builds the graph; throws std::invalid_argument with the sentence of the first
// broken rule. Never changes the song.
RoutingGraph buildRoutingGraph(const Song& song, const std::vector<NodeLatency>& latencies = {});

// buildRoutingGraph without latencies, for the routing checks of edits and saves.
void validateRouting(const Song& song);

} // namespace velmora
