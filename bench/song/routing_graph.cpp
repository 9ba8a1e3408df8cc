// Building the routing graph of a full mixer: 64 tracks, 64 buses and 1,024 sends, with
// and without measured insert latencies. It runs on every routing edit and validation.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/routing/routing_graph.h"
#include "model/song.h"

namespace {

using namespace velmora;

// Buses form a tree (bus i feeds bus i / 2); every track feeds a bus and sends to eight
// buses, every bus sends to the eight buses before it, and sidechains between tracks make
// up the rest of the 1,024 sends. All routes lead to lower buses, so there is no cycle.
Song fullMixer()
{
    Song song;
    for (int b = 0; b < 64; ++b) {
        RoutingNode node;
        node.id = "bus-" + std::to_string(b);
        node.outputId = b == 0 ? "" : "bus-" + std::to_string(b / 2);
        song.routingNodes.push_back(node);
    }
    int sends = 0;
    const auto addSends = [&](std::vector<Send>& list, int firstBus) {
        for (int k = 0; k < 8 && sends < 1024; ++k) {
            const int target = firstBus - k;
            if (target < 0)
                break;
            list.push_back(Send{.id = "send-" + std::to_string(sends++),
                                .targetId = "bus-" + std::to_string(target),
                                .gain = 0.5f,
                                .preFader = false,
                                .enabled = true,
                                .sidechain = false});
        }
    };
    for (int t = 0; t < 64; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.outputId = "bus-" + std::to_string(t % 64);
        addSends(track.sends, 63 - t % 56);
        song.tracks.push_back(track);
    }
    for (int b = 0; b < 64 && sends < 1024; ++b)
        addSends(song.routingNodes[b].sends, b - 1);
    // Sidechain sends between tracks fill the rest up to 1,024.
    for (int t = 0; sends < 1024; t = (t + 1) % 63)
        song.tracks[t].sends.push_back(Send{.id = "send-" + std::to_string(sends++),
                                            .targetId = "track-" + std::to_string(t + 1),
                                            .gain = 1.0f,
                                            .preFader = false,
                                            .enabled = true,
                                            .sidechain = true});
    return song;
}

void buildFullMixer(benchmark::State& state)
{
    const Song song = fullMixer();
    std::vector<NodeLatency> latencies;
    if (state.range(0) != 0) {
        for (const Track& track : song.tracks)
            latencies.push_back({track.id, 64});
        for (const RoutingNode& node : song.routingNodes)
            latencies.push_back({node.id, 128});
    }
    std::size_t connections = 0;
    for (auto _ : state) {
        RoutingGraph graph = buildRoutingGraph(song, latencies);
        connections = graph.connections.size();
        benchmark::DoNotOptimize(graph);
    }
    state.counters["connections"] = static_cast<double>(connections);
}
BENCHMARK(buildFullMixer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
