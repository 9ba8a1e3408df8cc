/*
 * Works out which nodes and connections run under a set of solos, and finds a mixer channel by
 * identity. The solo part turns connections into index-based edges and checks them, then walks
 * from each soloed node up to its sources and down towards the master. A final backward pass adds
 * what the sidechain detectors of active nodes need. The lookup is independent of this and scans
 * the song directly.
 */
#include "model/routing/solo_routing.h"

#include <map>
#include <stdexcept>

#include "model/song.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// A connection with its IDs resolved to indexes. Edges keep the connections' order, so one index
// serves both lists and connectionActive.
struct Edge {
    std::size_t source = 0;
    std::size_t destination = 0; // the node count for the stereo sink
    bool toSink = false;
    bool sidechain = false;
};

// The walks, with explicit stacks so that a long chain of buses cannot exhaust the
// thread's stack.
struct SoloWalker {
    // The references point at locals of resolveSoloRouting, so a walker must not outlive that
    // call.
    const std::vector<Edge>& edges;
    const std::vector<std::vector<std::size_t>>& incoming;
    const std::vector<std::vector<std::size_t>>& outgoing;
    SoloRouting& result;
    // Kept apart from nodeActive and from each other: a node reached in one direction may still
    // need the walk in the other. They persist across solos, so shared paths are walked once.
    std::vector<bool> upstreamVisited;
    std::vector<bool> downstreamVisited;
    std::vector<std::size_t> stack;
    std::size_t sinkNode; // index of the master node, or the node count when there is none

    void walkUpstream(std::size_t start)
    {
        stack.assign(1, start);
        while (!stack.empty()) {
            const std::size_t v = stack.back();
            stack.pop_back();
            result.nodeActive[v] = true;
            if (upstreamVisited[v])
                continue;
            upstreamVisited[v] = true;
            // Pushed in reverse so that sources are visited in connection order.
            for (auto it = incoming[v].rbegin(); it != incoming[v].rend(); ++it) {
                if (edges[*it].sidechain)
                    continue;
                result.connectionActive[*it] = true;
                stack.push_back(edges[*it].source);
            }
        }
    }

    // Does not go back up from the nodes it reaches. If tracks A and B both feed one bus and A is
    // soloed, then A, the bus and the master run, while B and its connection stay silent.
    void walkDownstream(std::size_t start)
    {
        stack.assign(1, start);
        while (!stack.empty()) {
            const std::size_t v = stack.back();
            stack.pop_back();
            result.nodeActive[v] = true;
            if (downstreamVisited[v])
                continue;
            downstreamVisited[v] = true;
            for (auto it = outgoing[v].rbegin(); it != outgoing[v].rend(); ++it) {
                if (edges[*it].sidechain)
                    continue;
                result.connectionActive[*it] = true;
                // A sink edge carries the node count as its destination, which is outside the
                // per-node lists, so it is never pushed.
                if (edges[*it].toSink) {
                    // The master sums what reaches the output, so it must run too.
                    if (sinkNode < result.nodeActive.size())
                        result.nodeActive[sinkNode] = true;
                } else {
                    stack.push_back(edges[*it].destination);
                }
            }
        }
    }
};

} // namespace

// The graph is checked in full even without solos; only the checks on the solo IDs themselves
// depend on there being some.
SoloRouting resolveSoloRouting(const RoutingGraph& graph, const std::vector<std::string>& solos)
{
    const std::vector<std::string>& order = graph.processingOrder;
    const std::size_t n = order.size();
    const std::size_t m = graph.connections.size();
    SoloRouting result;
    result.soloActive = !solos.empty();
    result.nodeActive.assign(n, !result.soloActive);
    result.connectionActive.assign(m, !result.soloActive);

    std::map<std::string, std::size_t, std::less<>> indexOf;
    for (std::size_t i = 0; i < n; ++i) {
        // An empty ID is accepted only in the last place; a failed emplace means a repeated ID.
        const bool misplacedSink = order[i].empty() && i + 1 != n;
        if (misplacedSink || !indexOf.emplace(order[i], i).second)
            refuse("Solo requires unique routing IDs and an optional final stereo sink.");
    }
    const std::size_t sinkNode = (n > 0 && order[n - 1].empty()) ? n - 1 : n;

    std::vector<Edge> edges;
    edges.reserve(m);
    std::vector<std::vector<std::size_t>> incoming(n), outgoing(n);
    for (std::size_t c = 0; c < m; ++c) {
        const RoutingConnection& connection = graph.connections[c];
        if (connection.sourceId.empty())
            refuse("The stereo sink cannot supply a solo route.");
        const auto source = indexOf.find(connection.sourceId);
        if (source == indexOf.end())
            refuse("Solo routing references a missing channel.");
        // Starts as an edge to the sink and is redirected when the connection names a destination.
        Edge edge{.source = source->second, .destination = n, .toSink = true, .sidechain = connection.sidechain};
        if (!connection.destinationId.empty()) {
            const auto destination = indexOf.find(connection.destinationId);
            if (destination == indexOf.end())
                refuse("Solo routing references a missing channel.");
            // Every edge must lead to a higher index, which also rules out self-connections. The
            // backward detector pass depends on this.
            if (destination->second <= source->second)
                refuse("Solo routing must be in acyclic processing order.");
            edge.destination = destination->second;
            edge.toSink = false;
        } else if (connection.sidechain) {
            refuse("A sidechain cannot target the stereo sink.");
        }
        edges.push_back(edge);
        outgoing[edge.source].push_back(c);
        if (!edge.toSink)
            incoming[edge.destination].push_back(c);
    }
    if (!result.soloActive)
        return result;

    SoloWalker walker{edges, incoming, outgoing, result, std::vector<bool>(n, false), std::vector<bool>(n, false),
                      {},    sinkNode};
    for (const std::string& id : solos) {
        if (id.empty())
            refuse("Select a channel to solo, not the stereo sink.");
        const auto found = indexOf.find(id);
        if (found == indexOf.end())
            refuse("Solo routing references a missing channel.");
        walker.walkUpstream(found->second);
        walker.walkDownstream(found->second);
    }

    // Detectors: a node that runs needs the sources of its sidechains. Sources come
    // earlier in the order, so walking down the indexes also follows chains of detectors.
    for (std::size_t i = n; i-- > 0;) {
        if (!result.nodeActive[i])
            continue;
        for (const std::size_t c : incoming[i]) {
            if (!edges[c].sidechain)
                continue;
            result.connectionActive[c] = true;
            const std::size_t source = edges[c].source;
            result.nodeActive[source] = true;
            // Tests the walk rather than nodeActive, since a node activated from above may not
            // have had its own sources followed yet.
            if (!walker.upstreamVisited[source])
                walker.walkUpstream(source);
        }
    }
    return result;
}

// Scans all tracks and routing nodes instead of stopping at the first match, so that a repeated ID
// is refused rather than resolved to one of them. The empty ID counts the master as a match, so a
// track with an empty ID would make two.
MixerChannelRef mixerChannelById(Song& song, const std::string& id)
{
    MixerChannelRef found;
    std::size_t count = 0;
    if (id.empty()) {
        found = MixerChannelRef{.kind = static_cast<std::int32_t>(MixerChannelKind::Master),
                                .index = 0,
                                .effects = &song.masterEffects,
                                .track = nullptr,
                                .revision = song.masterRevision};
        ++count;
    }
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        Track& track = song.tracks[i];
        if (track.id != id)
            continue;
        found = MixerChannelRef{.kind = static_cast<std::int32_t>(MixerChannelKind::Track),
                                .index = i,
                                .effects = &track.effects,
                                .track = &track,
                                .revision = track.revision};
        ++count;
    }
    for (std::size_t i = 0; i < song.routingNodes.size(); ++i) {
        RoutingNode& node = song.routingNodes[i];
        if (node.id != id)
            continue;
        found = MixerChannelRef{.kind = static_cast<std::int32_t>(MixerChannelKind::RoutingNode),
                                .index = i,
                                .effects = &node.effects,
                                .track = nullptr,
                                .revision = 0};
        ++count;
    }
    if (count == 0)
        refuse("This mixer channel no longer exists. Open the mixer again.");
    if (count > 1)
        refuse("Mixer channel IDs are duplicated. Repair the project before moving effects.");
    return found;
}

std::vector<PluginState>& mixerChannelEffects(Song& song, const std::string& id)
{
    // Every kind of match sets effects and a failed lookup throws, so the pointer is not null
    // here.
    return *mixerChannelById(song, id).effects;
}

} // namespace velmora
