#pragma once

// Reachability in a routing graph: a set of channel ids grown along the connections
// that a predicate accepts, until a pass over the graph adds nothing.

#include <set>
#include <string>

#include "model/routing/routing_graph.h"

namespace velmora {

// Adds the source of every accepted connection whose destination is in the set.
template <class Take>
void closeOverSources(const RoutingGraph& graph, std::set<std::string>& set, Take take)
{
    for (bool grew = true; grew;) {
        grew = false;
        for (const RoutingConnection& edge : graph.connections)
            if (set.count(edge.destinationId) && take(edge) && set.insert(edge.sourceId).second)
                grew = true;
    }
}

// Adds the destination of every accepted connection whose source is in the set.
template <class Take>
void closeOverDestinations(const RoutingGraph& graph, std::set<std::string>& set, Take take)
{
    for (bool grew = true; grew;) {
        grew = false;
        for (const RoutingConnection& edge : graph.connections)
            if (set.count(edge.sourceId) && take(edge) && set.insert(edge.destinationId).second)
                grew = true;
    }
}

// A connection that carries audio, not a sidechain detector feed.
inline bool carriesAudio(const RoutingConnection& edge)
{
    return !edge.sidechain;
}

} // namespace velmora
