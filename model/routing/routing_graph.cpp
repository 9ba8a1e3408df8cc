/*
 * Turns a song into a checked routing graph. Tracks, routing nodes and the master are first
 * registered under indexes, then main outputs, sends and pad outputs become connections between
 * them. Kahn's method next orders the nodes and carries latency along that order, and a last pass
 * derives the delay of each connection. The builder is shared by the helpers and lives for one
 * call; the first broken rule ends the work with an exception, so a partly built graph never
 * leaves.
 */
#include "model/routing/routing_graph.h"

#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

#include "model/song.h"

namespace velmora {
namespace {

constexpr std::size_t maxBusesAndReturns = 64;
constexpr std::size_t maxSends = 1024;

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// The graph while it is being built: nodes by identity with their index.
struct GraphBuilder {
    // The two vectors share one index, handed out in registration order: tracks, then routing
    // nodes, then the master last. Later passes use the same index for degrees and latencies.
    RoutingGraph graph;
    std::vector<std::string> nodeIds;
    std::map<std::string, std::size_t, std::less<>> indexOf;
    // True for nodes that may take ordinary audio; the others accept only sidechain connections.
    std::vector<bool> audioDestination;
    // One set for the whole song, so two channels cannot use the same send ID either.
    std::set<std::string, std::less<>> sendIds;
    std::size_t sendCount = 0;
};

// An empty ID is refused because the empty text is the master's key in indexOf.
std::size_t registerRoutingNode(GraphBuilder& builder, const std::string& id)
{
    if (id.empty() || builder.indexOf.count(id) != 0)
        refuse("Track and routing node IDs must be nonempty and unique.");
    const std::size_t index = builder.nodeIds.size();
    builder.indexOf.emplace(id, index);
    builder.nodeIds.push_back(id);
    builder.audioDestination.push_back(false);
    return index;
}

// Needs every node registered beforehand, because a destination that is not yet in indexOf counts
// as missing. Only a direct self-connection is caught here; longer loops show up when the nodes
// are ordered.
void addRoutingConnection(GraphBuilder& builder, const std::string& source, const std::string& destination,
                          std::string sendId, float gain, bool preFader, bool sidechain, std::int32_t sourceOutput)
{
    const auto found = builder.indexOf.find(destination);
    if (found == builder.indexOf.end())
        refuse("A routing connection references a missing destination.");
    if (destination == source)
        refuse("A routing connection cannot feed its own source.");
    if (!destination.empty() && !builder.audioDestination[found->second] && !sidechain)
        refuse("Audio outputs must route to a bus, return or master; use a sidechain send to "
               "feed a track detector.");
    builder.graph.connections.push_back(RoutingConnection{
        .sourceId = source,
        .destinationId = destination,
        .sendId = std::move(sendId),
        .gain = gain,
        .preFader = preFader,
        .sidechain = sidechain,
        .compensation = 0,
        .sourceOutput = sourceOutput,
    });
}

// Each channel gets exactly one main output, at unity gain and after the fader. Disabled sends
// pass the same ID, gain, target and count checks but add no connection, so they affect neither
// the order nor the latency.
void addChannelConnections(GraphBuilder& builder, const std::string& channel, const std::string& output,
                           const std::vector<Send>& sends)
{
    addRoutingConnection(builder, channel, output, {}, 1.0f, false, false, -1);
    for (const Send& send : sends) {
        if (send.id.empty() || !builder.sendIds.insert(send.id).second)
            refuse("Send IDs must be nonempty and unique.");
        // The finite test is needed because NaN compares false against both bounds and would pass
        // the range checks.
        if (!std::isfinite(send.gain) || send.gain < 0.0f || send.gain > 2.0f)
            refuse("Send gain must be between 0 and 2.");
        if (builder.indexOf.count(send.targetId) == 0)
            refuse("A send references a missing destination.");
        // Disabled sends count too: enabling one must never break the limit.
        if (++builder.sendCount > maxSends)
            refuse("The project exceeds 1024 sends.");
        if (send.enabled)
            addRoutingConnection(builder, channel, send.targetId, send.id, send.gain, send.preFader, send.sidechain,
                                 -1);
    }
}

std::string padSendId(std::int32_t note)
{
    return "pad-" + std::to_string(note);
}

} // namespace

// Registers all nodes before any connection, so an output may name a channel that stands later in
// the song.
RoutingGraph buildRoutingGraph(const Song& song, const std::vector<NodeLatency>& latencies)
{
    // Engine-only copies carry one kit mix bus per shared kit and maybe the explicit master.
    const std::size_t allowedNodes =
        maxBusesAndReturns + song.kitMixBuses.size() + (song.engineMasterId.empty() ? 0 : 1);
    // With two kit mix buses and an engine master ID, for example, 64 + 2 + 1 = 67 nodes are
    // allowed.
    if (song.routingNodes.size() > allowedNodes)
        refuse("The project supports at most 64 buses/returns.");

    GraphBuilder builder;
    const std::size_t nodeCount = song.tracks.size() + song.routingNodes.size() + 1;
    builder.nodeIds.reserve(nodeCount);
    builder.audioDestination.reserve(nodeCount);
    // An upper bound for one reservation: a main output per node plus every send and pad. Disabled
    // sends and empty pad outputs make it larger than needed, which does no harm.
    std::size_t connectionBound = nodeCount;
    for (const Track& track : song.tracks)
        connectionBound +=
            track.sends.size() + track.padOutputs.size() + (track.sampler ? 1 + track.sampler->pads.size() : 0);
    for (const RoutingNode& node : song.routingNodes)
        connectionBound += node.sends.size();
    builder.graph.connections.reserve(connectionBound);

    for (const Track& track : song.tracks) {
        const std::size_t index = registerRoutingNode(builder, track.id);
        // These tracks take ordinary audio like a bus; other tracks can be reached only through a
        // sidechain.
        if (track.sharedKit || track.padOutputTrack)
            builder.audioDestination[index] = true;
    }
    for (const RoutingNode& node : song.routingNodes) {
        const std::size_t index = registerRoutingNode(builder, node.id);
        builder.audioDestination[index] = true;
        if (node.kind != static_cast<std::int32_t>(RoutingNodeKind::Bus)
            && node.kind != static_cast<std::int32_t>(RoutingNodeKind::Return))
            refuse("Unknown bus/return type.");
        if (!std::isfinite(node.gain) || node.gain < 0.0f || node.gain > 2.0f || !std::isfinite(node.pan)
            || node.pan < -1.0f || node.pan > 1.0f)
            refuse("Bus/return gain and pan are invalid.");
    }
    // The master: registered directly, since its identity is the empty text.
    builder.indexOf.emplace(std::string(), builder.nodeIds.size());
    // Being registered last gives the master index n - 1, which the latency result relies on.
    builder.nodeIds.emplace_back();
    builder.audioDestination.push_back(true);

    for (const Track& track : song.tracks) {
        addChannelConnections(builder, track.id, track.outputId, track.sends);
        if (!track.sampler)
            continue;
        if (!track.sampler->source.output.empty())
            addRoutingConnection(builder, track.id, track.sampler->source.output, "sampler-output", 1.0f, true, false,
                                 128);
        for (const SamplerPad& pad : track.sampler->pads)
            if (!pad.source.output.empty())
                addRoutingConnection(builder, track.id, pad.source.output, padSendId(pad.note), 1.0f, true, false,
                                     pad.note);
    }
    // Tracks with a sampler were handled through their pads' own outputs above, so their
    // padOutputs list is not read.
    for (const Track& track : song.tracks) {
        if (track.sampler)
            continue;
        for (const PadOutput& pad : track.padOutputs)
            addRoutingConnection(builder, track.id, pad.trackId, padSendId(pad.padNote), 1.0f, true, false,
                                 pad.padNote);
    }
    for (const RoutingNode& node : song.routingNodes)
        addChannelConnections(builder, node.id, node.outputId, node.sends);

    const std::size_t n = builder.nodeIds.size();
    // Two connections between the same pair of nodes count twice here and are listed twice in
    // outgoing, so the countdown below still ends at zero.
    std::vector<std::size_t> inDegree(n, 0);
    std::vector<std::vector<std::size_t>> outgoing(n);
    std::vector<std::size_t> sourceIndex, destinationIndex;
    sourceIndex.reserve(builder.graph.connections.size());
    destinationIndex.reserve(builder.graph.connections.size());
    for (std::size_t c = 0; c < builder.graph.connections.size(); ++c) {
        const RoutingConnection& connection = builder.graph.connections[c];
        const std::size_t from = builder.indexOf.find(connection.sourceId)->second;
        const std::size_t to = builder.indexOf.find(connection.destinationId)->second;
        sourceIndex.push_back(from);
        destinationIndex.push_back(to);
        ++inDegree[to];
        outgoing[from].push_back(c);
    }

    // In samples: insert is a node's own latency, arrival the latest time one of its inputs comes
    // in, and output the sum of both. Nodes that the latency list does not name keep zero.
    std::vector<std::uint64_t> insert(n, 0), arrival(n, 0), output(n, 0);
    std::vector<bool> latencyGiven(n, false);
    for (const NodeLatency& latency : latencies) {
        const auto found = builder.indexOf.find(latency.nodeId);
        if (found == builder.indexOf.end() || latencyGiven[found->second])
            refuse("Runtime latency names a missing or repeated routing node.");
        if (latency.latency > maxCompensationSamples)
            refuse("An insert chain exceeds ten seconds of compensation latency.");
        latencyGiven[found->second] = true;
        insert[found->second] = latency.latency;
    }

    // Kahn's method with a first-in first-out queue, so the order is stable for a song.
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < n; ++i)
        if (inDegree[i] == 0)
            queue.push_back(i);
    builder.graph.processingOrder.reserve(n);
    while (!queue.empty()) {
        const std::size_t k = queue.front();
        queue.pop_front();
        builder.graph.processingOrder.push_back(builder.nodeIds[k]);
        // A node is queued only after all its sources are done, so its arrival is final here.
        // Sources with outputs 100 and 400 give arrival 400; an insert latency of 50 makes the
        // output 450.
        output[k] = arrival[k] + insert[k];
        // This bound also keeps every arrival within it, so the later casts to 32 bits lose
        // nothing.
        if (output[k] > maxCompensationSamples)
            refuse("The routing path exceeds ten seconds of latency compensation.");
        for (const std::size_t c : outgoing[k]) {
            const std::size_t d = destinationIndex[c];
            arrival[d] = std::max(arrival[d], output[k]);
            if (--inDegree[d] == 0)
                queue.push_back(d);
        }
    }
    // Nodes on a cycle, and those fed by one, never reach in-degree zero and so are absent from
    // the order.
    if (builder.graph.processingOrder.size() < n)
        refuse("Routing would create an audio or sidechain feedback cycle.");

    // Each connection waits for the latest input of its destination. In the example above the
    // delays are 400 - 100 = 300 and 400 - 400 = 0. The difference cannot be negative, since
    // arrival is the maximum over these same outputs.
    for (std::size_t c = 0; c < builder.graph.connections.size(); ++c) {
        const auto late = static_cast<std::uint32_t>(arrival[destinationIndex[c]]);
        const auto early = static_cast<std::uint32_t>(output[sourceIndex[c]]);
        builder.graph.connections[c].compensation = static_cast<std::int32_t>(late - early);
    }
    // Includes the master's own insert latency.
    builder.graph.masterLatency = static_cast<std::uint32_t>(output[n - 1]);
    // The graph is a member of a local object, so without the move it would be copied.
    return std::move(builder.graph);
}

void validateRouting(const Song& song)
{
    (void)buildRoutingGraph(song, {});
}

} // namespace velmora
