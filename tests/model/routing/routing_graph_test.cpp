/*
 * These tests pin down how a song's tracks, buses and sends become a routing graph: which
 * connections exist, in which order nodes are processed, what is refused and with which message,
 * and how much delay each connection gets. Small hand-built songs cover the rules one at a time. A
 * final test generates random songs and compares the graph with one worked out by walking every
 * path. The master has no record in these songs except where engineMasterId is set; it appears as
 * the node with the empty id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/routing/routing_graph.h"
#include "model/song.h"
#include "tests/model/routing/routing_samples.h"

namespace velmora {
namespace {

using tests::refusalOf;
using tests::routedBus;
using tests::routedSend;
using tests::routedTrack;

// Builds the graph only for its refusal and drops the result. A song that is accepted gives an
// empty string, so comparing with "" is the check for a valid song.
std::string graphRefusal(const Song& song, const std::vector<NodeLatency>& latencies = {})
{
    return refusalOf([&] { buildRoutingGraph(song, latencies); });
}

// A refusal is not caught here, so a song that cannot be routed fails the calling test with the
// exception.
std::vector<std::string> orderOf(const Song& song)
{
    return buildRoutingGraph(song).processingOrder;
}

TEST(RoutingGraph, EmptySongIsTheMasterAlone)
{
    Song song;
    const RoutingGraph graph = buildRoutingGraph(song);
    EXPECT_EQ(graph.processingOrder, std::vector<std::string>{""});
    EXPECT_TRUE(graph.connections.empty());
    EXPECT_EQ(graph.masterLatency, 0u);
    EXPECT_NO_THROW(validateRouting(song));
}

// Three tracks and two buses give five main connections; the master is a destination only and has
// none of its own. The ids in the song are listed so that bus-a, which feeds bus-b, can keep its
// song order.
TEST(RoutingGraph, EveryChannelHasOneMainOutputAndTheMasterComesLast)
{
    Song song;
    song.tracks = {routedTrack("t1", "bus-b"), routedTrack("t2"), routedTrack("t3", "bus-a")};
    song.routingNodes = {routedBus("bus-a", "bus-b"), routedBus("bus-b")};
    const RoutingGraph graph = buildRoutingGraph(song);
    EXPECT_EQ(graph.processingOrder, (std::vector<std::string>{"t1", "t2", "t3", "bus-a", "bus-b", ""}));
    // This has to be an ASSERT: the loop below indexes the connections by position and would read
    // past the end of a shorter list.
    ASSERT_EQ(graph.connections.size(), 5u);
    // Construction order: tracks first, then routing nodes, each in song order.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"t1", "bus-b"}, {"t2", ""}, {"t3", "bus-a"}, {"bus-a", "bus-b"}, {"bus-b", ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RoutingConnection& c = graph.connections[i];
        EXPECT_EQ(c.sourceId, expected[i].first);
        EXPECT_EQ(c.destinationId, expected[i].second);
        EXPECT_EQ(c.sendId, "");
        EXPECT_EQ(c.gain, 1.0f);
        EXPECT_FALSE(c.preFader);
        EXPECT_FALSE(c.sidechain);
        EXPECT_EQ(c.sourceOutput, -1);
        EXPECT_EQ(c.compensation, 0);
    }
}

TEST(RoutingGraph, OrderFollowsSourcesEvenAgainstSongOrder)
{
    // A bus listed first that is fed by a later bus must be processed after it.
    Song song;
    song.routingNodes = {routedBus("late"), routedBus("early", "late")};
    song.tracks = {routedTrack("t", "early")};
    // Only one order is possible, as each node feeds the next one: t, early, late, master.
    EXPECT_EQ(orderOf(song), (std::vector<std::string>{"t", "early", "late", ""}));
}

// Each case makes one change to the same small valid song and expects the exact message, so
// rewording a message means editing the table. Some changes break more than one rule, and there
// the expected text also fixes which check comes first.
TEST(RoutingGraph, RefusesBrokenRouting)
{
    struct Case {
        const char* name;
        // Edits the song in place. It can rely on tracks t1 and t2 and on the bus bus-a, each at a
        // known index.
        std::function<void(Song&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty track id", [](Song& s) { s.tracks[0].id = ""; },
         "Track and routing node IDs must be nonempty and unique."},
        {"track and bus share an id", [](Song& s) { s.routingNodes[0].id = "t1"; },
         "Track and routing node IDs must be nonempty and unique."},
        {"unknown bus kind", [](Song& s) { s.routingNodes[0].kind = 2; }, "Unknown bus/return type."},
        {"bus gain above two", [](Song& s) { s.routingNodes[0].gain = 2.01f; }, "Bus/return gain and pan are invalid."},
        {"bus pan not finite", [](Song& s) { s.routingNodes[0].pan = NAN; }, "Bus/return gain and pan are invalid."},
        {"track output to itself", [](Song& s) { s.tracks[0].outputId = "t1"; },
         "A routing connection cannot feed its own source."},
        {"bus output missing", [](Song& s) { s.routingNodes[0].outputId = "nowhere"; },
         "A routing connection references a missing destination."},
        {"audio to a plain track", [](Song& s) { s.tracks[0].outputId = "t2"; },
         "Audio outputs must route to a bus, return or master; use a sidechain send to feed a "
         "track detector."},
        {"audio send to a plain track", [](Song& s) { s.tracks[0].sends = {routedSend("s1", "t2")}; },
         "Audio outputs must route to a bus, return or master; use a sidechain send to feed a "
         "track detector."},
        {"buses feeding each other",
         [](Song& s) {
             // The second bus is added before the first is pointed at it, which closes the loop
             // bus-a, bus-b, bus-a. Both destinations exist, so the missing-destination check does
             // not answer first.
             s.routingNodes.push_back(routedBus("bus-b", "bus-a"));
             s.routingNodes[0].outputId = "bus-b";
         },
         "Routing would create an audio or sidechain feedback cycle."},
        {"sidechain closing a loop",
         [](Song& s) {
             // The audio goes from t2 to bus-a and the sidechain goes back from bus-a to t2. A
             // sidechain send to a plain track is allowed in itself, so it is the loop that is
             // refused: detector inputs count as dependencies just as audio does.
             s.tracks[1].outputId = "bus-a";
             s.routingNodes[0].sends = {routedSend("sc", "t2", 1.0f, true)};
         },
         "Routing would create an audio or sidechain feedback cycle."},
        {"disabled send to a missing target",
         [](Song& s) { s.tracks[0].sends = {routedSend("s1", "gone", 1.0f, false, false)}; },
         "A send references a missing destination."},
        {"send id repeated on another channel",
         [](Song& s) {
             // The ids must be unique over the whole song, not just within one channel. These two
             // sends also form a loop, t1 to bus-a and back, so the expected message shows that
             // ids are checked before cycles.
             s.tracks[0].sends = {routedSend("s1", "bus-a")};
             s.routingNodes[0].sends = {routedSend("s1", "t1", 1.0f, true)};
         },
         "Send IDs must be nonempty and unique."},
        {"empty send id", [](Song& s) { s.tracks[0].sends = {routedSend("", "bus-a")}; },
         "Send IDs must be nonempty and unique."},
        {"send gain above two", [](Song& s) { s.tracks[0].sends = {routedSend("s1", "bus-a", 2.5f)}; },
         "Send gain must be between 0 and 2."},
        {"negative send gain", [](Song& s) { s.tracks[0].sends = {routedSend("s1", "bus-a", -0.1f)}; },
         "Send gain must be between 0 and 2."},
        {"sampler output to a plain track",
         [](Song& s) {
             // The sampler is optional and has to be created before its output can be set. The
             // output then obeys the same rule as a main output: a plain track cannot receive
             // audio.
             s.tracks[0].sampler.emplace();
             s.tracks[0].sampler->source.output = "t2";
         },
         "Audio outputs must route to a bus, return or master; use a sidechain send to feed a "
         "track detector."},
    };
    for (const Case& c : cases) {
        // A fresh song for each case keeps one change from leaking into the next.
        Song song;
        song.tracks = {routedTrack("t1"), routedTrack("t2")};
        song.routingNodes = {routedBus("bus-a")};
        c.change(song);
        EXPECT_EQ(graphRefusal(song), c.message) << c.name;
    }
}

// The sidechain adds a third connection to the two main ones. It stands at index 1 because a
// track's sends follow its own main output and come before the next track.
TEST(RoutingGraph, SidechainSendMayFeedAPlainTrack)
{
    Song song;
    song.tracks = {routedTrack("kick"), routedTrack("bass")};
    song.tracks[0].sends = {routedSend("sc", "bass", 1.0f, true)};
    const RoutingGraph graph = buildRoutingGraph(song);
    ASSERT_EQ(graph.connections.size(), 3u);
    const RoutingConnection& sidechain = graph.connections[1];
    EXPECT_EQ(sidechain.sourceId, "kick");
    EXPECT_EQ(sidechain.destinationId, "bass");
    EXPECT_EQ(sidechain.sendId, "sc");
    EXPECT_TRUE(sidechain.sidechain);
    EXPECT_EQ(graph.processingOrder, (std::vector<std::string>{"kick", "bass", ""}));
}

// One song is changed step by step, so the order of the lines matters. A track accepts audio from
// another one only once it is marked as a shared kit or as a pad output; the first refusal is
// lifted by the flag on the kit, the second by the flag on the pad.
TEST(RoutingGraph, KitOwnersAndPadTracksReceiveAudio)
{
    Song song;
    song.tracks = {routedTrack("part", "kit"), routedTrack("kit"), routedTrack("pad", "")};
    EXPECT_NE(graphRefusal(song), "");
    song.tracks[1].sharedKit = true;
    EXPECT_EQ(graphRefusal(song), "");
    song.tracks[0].outputId = "pad";
    EXPECT_NE(graphRefusal(song), "");
    song.tracks[2].padOutputTrack = true;
    EXPECT_EQ(graphRefusal(song), "");
}

// The limit is 64 nodes, plus one if an explicit master is named, plus one for each kit mix bus.
// The song grows through it: 64 pass, 65 fail, 65 with a master pass, 66 fail, and 66 with a kit
// bus pass. The message names 64 in both refusals, even where the allowance is larger.
TEST(RoutingGraph, BusAndReturnLimit)
{
    Song song;
    for (int i = 0; i < 64; ++i)
        song.routingNodes.push_back(routedBus("bus-" + std::to_string(i)));
    EXPECT_EQ(graphRefusal(song), "");
    song.routingNodes.push_back(routedBus("bus-64"));
    EXPECT_EQ(graphRefusal(song), "The project supports at most 64 buses/returns.");
    // Engine-only copies carry one node per shared kit and the explicit master.
    song.engineMasterId = "bus-64";
    EXPECT_EQ(graphRefusal(song), "");
    song.routingNodes.push_back(routedBus("kit-mix"));
    EXPECT_EQ(graphRefusal(song), "The project supports at most 64 buses/returns.");
    song.kitMixBuses["kit"] = "kit-mix";
    EXPECT_EQ(graphRefusal(song), "");
}

// Fills the song to exactly 32 x 32 = 1024 sends, half of them disabled, and then adds one more on
// the bus. The count therefore covers tracks and routing nodes together.
TEST(RoutingGraph, SendLimitCountsDisabledSends)
{
    Song song;
    song.routingNodes = {routedBus("bus")};
    for (int t = 0; t < 32; ++t) {
        song.tracks.push_back(routedTrack("t" + std::to_string(t)));
        for (int s = 0; s < 32; ++s)
            song.tracks.back().sends.push_back(
                routedSend("s" + std::to_string(t) + "-" + std::to_string(s), "bus", 1.0f, false, s % 2 == 0));
    }
    EXPECT_EQ(graphRefusal(song), "");
    // One main output for the bus, 32 for the tracks, and 16 enabled sends on each track make 545
    // connections. The disabled sends count towards the limit but make no connection.
    EXPECT_EQ(buildRoutingGraph(song).connections.size(), 1u + 32u + 32u * 16u);
    // The extra send is disabled, so it closes no loop through t0, which already feeds the bus.
    // That leaves the number of sends as the reason for the refusal.
    song.routingNodes[0].sends = {routedSend("extra", "t0", 1.0f, true, false)};
    EXPECT_EQ(graphRefusal(song), "The project exceeds 1024 sends.");
}

// Checks the implied connections that come from sampler settings and pad outputs. They are
// pre-fader with gain 1, and they carry a generated send id and the number of the output they tap.
TEST(RoutingGraph, SamplerAndPadOutputs)
{
    Song song;
    song.routingNodes = {routedBus("drums")};
    Track kit = routedTrack("kit");
    kit.sampler.emplace();
    // The output of the sampler as a whole is expected as source output 128, while a pad uses its
    // own note number and a main output uses -1.
    kit.sampler->source.output = "drums";
    SamplerPad kick;
    kick.note = 36;
    kick.source.output = "drums";
    SamplerPad silent;
    silent.note = 38; // no output of its own: no connection
    // A negative note is kept as it is: the id is built from the prefix and the number, which
    // gives "pad--5", and the source output is -5.
    SamplerPad low;
    low.note = -5;
    low.source.output = "drums";
    kit.sampler->pads = {kick, silent, low};
    song.tracks = {kit};
    // Engine-only pad outputs only count for tracks without sampler settings.
    song.tracks[0].padOutputs = {PadOutput{.padNote = 40, .trackId = "nowhere"}};
    // This track has no sampler, so its pad output does count, and hat must be marked as a pad
    // output track to be allowed to receive it.
    Track owner = routedTrack("owner");
    owner.padOutputs = {PadOutput{.padNote = 42, .trackId = "hat"}};
    Track hat = routedTrack("hat");
    hat.padOutputTrack = true;
    song.tracks.push_back(owner);
    song.tracks.push_back(hat);

    const RoutingGraph graph = buildRoutingGraph(song);
    struct Expect {
        std::string source, destination, sendId;
        bool preFader;
        std::int32_t sourceOutput;
    };
    // The order is part of the check. The kit's sampler connections directly follow its main
    // output, but the owner's pad output comes after the main outputs of all tracks, hat included,
    // and before the buses. The entry for pad 40 is absent; had it been used, its missing target
    // would have refused the song.
    const std::vector<Expect> expected = {
        {"kit", "", "", false, -1},           {"kit", "drums", "sampler-output", true, 128},
        {"kit", "drums", "pad-36", true, 36}, {"kit", "drums", "pad--5", true, -5},
        {"owner", "", "", false, -1},         {"hat", "", "", false, -1},
        {"owner", "hat", "pad-42", true, 42}, {"drums", "", "", false, -1},
    };
    ASSERT_EQ(graph.connections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RoutingConnection& c = graph.connections[i];
        EXPECT_EQ(c.sourceId, expected[i].source) << i;
        EXPECT_EQ(c.destinationId, expected[i].destination) << i;
        EXPECT_EQ(c.sendId, expected[i].sendId) << i;
        EXPECT_EQ(c.gain, 1.0f) << i;
        EXPECT_EQ(c.preFader, expected[i].preFader) << i;
        EXPECT_EQ(c.sourceOutput, expected[i].sourceOutput) << i;
    }
}

// Two limits are tested at their edge: one node may have up to 1'920'000, and so may the sum along
// a path. For example t2 with 1'000'000 and the master with 920'000 just fit, and one more is
// refused. In the case with t2 and its bus each node is within the limit, but the sum of 2'000'000
// is not.
TEST(RoutingGraph, LatencyLimitsAndNames)
{
    Song song;
    song.tracks = {routedTrack("t1"), routedTrack("t2", "bus")};
    song.routingNodes = {routedBus("bus")};
    struct Case {
        std::vector<NodeLatency> latencies;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"t1", 1'920'000}}, ""},
        {{{"", 1'920'000}}, ""},
        {{{"t1", 1'920'001}}, "An insert chain exceeds ten seconds of compensation latency."},
        {{{"t1", 10}, {"t1", 20}}, "Runtime latency names a missing or repeated routing node."},
        {{{"ghost", 10}}, "Runtime latency names a missing or repeated routing node."},
        {{{"t2", 1'000'000}, {"bus", 1'000'000}}, "The routing path exceeds ten seconds of latency compensation."},
        {{{"t2", 1'000'000}, {"", 920'000}}, ""},
        {{{"t2", 1'000'000}, {"", 920'001}}, "The routing path exceeds ten seconds of latency compensation."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(graphRefusal(song, c.latencies), c.message)
            << (c.latencies.empty() ? "" : c.latencies.front().nodeId);
}

TEST(RoutingGraph, CompensationLinesUpTheInputsOfEachNode)
{
    Song song;
    song.tracks = {routedTrack("slow"), routedTrack("fast")};
    // Both tracks go straight to the master. The slow one arrives 100 late, so the fast one is
    // held back by 100 and the master's total is 100.
    RoutingGraph graph = buildRoutingGraph(song, {{"slow", 100}});
    ASSERT_EQ(graph.connections.size(), 2u);
    EXPECT_EQ(graph.connections[0].compensation, 0);
    EXPECT_EQ(graph.connections[1].compensation, 100);
    EXPECT_EQ(graph.masterLatency, 100u);

    // Through a bus: the direct track waits for the bus path; the master adds its own.
    song.tracks = {routedTrack("direct"), routedTrack("grouped", "bus")};
    song.routingNodes = {routedBus("bus")};
    // The path through the bus takes 30 + 50 = 80 to reach the master, so the direct track waits
    // 80. The master's own 7 delays both alike and needs no compensation; it only raises the total
    // to 87.
    graph = buildRoutingGraph(song, {{"grouped", 30}, {"bus", 50}, {"", 7}});
    EXPECT_EQ(graph.connections[0].compensation, 80); // direct -> master
    EXPECT_EQ(graph.connections[1].compensation, 0); // grouped -> bus
    EXPECT_EQ(graph.connections[2].compensation, 0); // bus -> master
    EXPECT_EQ(graph.masterLatency, 87u);
}

// Random songs: tracks and buses with random outputs (cycles possible), audio sends to
// buses, sidechain sends to tracks, random latencies.
struct RandomRouting {
    Song song;
    std::vector<NodeLatency> latencies;
};

// All choices are drawn from the caller's generator, so adding, removing or reordering a draw
// changes every later song of the run. Some results contain cycles or nodes that feed themselves,
// and the caller has to sort those out.
RandomRouting randomRouting(std::mt19937& random)
{
    RandomRouting r;
    const int tracks = std::uniform_int_distribution<int>(0, 5)(random);
    const int buses = std::uniform_int_distribution<int>(0, 4)(random);
    std::vector<std::string> trackIds, busIds;
    for (int i = 0; i < tracks; ++i)
        trackIds.push_back("t" + std::to_string(i));
    for (int i = 0; i < buses; ++i)
        busIds.push_back("b" + std::to_string(i));
    // The list must not be empty, as size() - 1 would wrap around to a huge index. The callers
    // below check this before they pick.
    const auto pick = [&](const std::vector<std::string>& ids) {
        return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
    };
    // Draws a number from 0 to 99, so chance(30) is true for 30 of the 100 values.
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    // Counted over all channels and not per call, since send ids must be unique in the whole song.
    int sendNumber = 0;
    const auto addSends = [&](std::vector<Send>& sends) {
        const int count = std::uniform_int_distribution<int>(0, 2)(random);
        for (int s = 0; s < count; ++s) {
            // Without tracks there is no target for a sidechain, so the send falls back to a bus;
            // if there is no bus either, it is left out.
            const bool sidechain = !trackIds.empty() && chance(30);
            if (!sidechain && busIds.empty())
                continue;
            sends.push_back(routedSend("s" + std::to_string(sendNumber++), sidechain ? pick(trackIds) : pick(busIds),
                                       0.5f, sidechain, chance(80)));
        }
    };
    for (const std::string& id : trackIds) {
        r.song.tracks.push_back(routedTrack(id, !busIds.empty() && chance(50) ? pick(busIds) : ""));
        addSends(r.song.tracks.back().sends);
    }
    for (const std::string& id : busIds) {
        // The bus may pick itself here, which selfFeeding detects later.
        r.song.routingNodes.push_back(routedBus(id, chance(50) ? pick(busIds) : ""));
        addSends(r.song.routingNodes.back().sends);
    }
    std::vector<std::string> all = trackIds;
    all.insert(all.end(), busIds.begin(), busIds.end());
    // The master takes part under its empty id, so it can get a latency too. Each id is visited
    // once, so none is repeated, and at most ten nodes with up to 5000 each stay far below the
    // latency limit.
    all.push_back("");
    for (const std::string& id : all)
        if (chance(40))
            r.latencies.push_back({id, std::uniform_int_distribution<std::uint32_t>(0, 5000)(random)});
    return r;
}

// Finds the songs that are refused for feeding a node into itself, which has a message of its own
// and would not match the cycle message expected below. Disabled sends are passed over because
// they make no edge. The main outputs of tracks need no check, as randomRouting points them only
// at buses or the master.
bool selfFeeding(const Song& song)
{
    for (const Track& t : song.tracks)
        for (const Send& s : t.sends)
            if (s.enabled && s.targetId == t.id)
                return true;
    for (const RoutingNode& n : song.routingNodes) {
        if (n.outputId == n.id)
            return true;
        for (const Send& s : n.sends)
            if (s.enabled && s.targetId == n.id)
                return true;
    }
    return false;
}

// Works out the edges, cycles and latest arrivals for each random song by enumerating paths,
// without using the graph under test, and then compares. This is affordable because a song has at
// most nine nodes besides the master.
TEST(RoutingGraph, RandomGraphsAgreeWithBruteForce)
{
    // The fixed seed makes a failure repeatable with the same build. The standard leaves the
    // algorithm of uniform_int_distribution and the order of argument evaluation open, so another
    // toolchain may produce other songs.
    std::mt19937 random(20261214);
    int built = 0, cycles = 0;
    for (int round = 0; round < 3000; ++round) {
        const RandomRouting r = randomRouting(random);
        if (selfFeeding(r.song))
            continue;
        // The expected edges, straight from the song.
        std::multimap<std::string, std::string> edges;
        // The edges go into a multimap because a node has several, and two of them may run to the
        // same bus, such as a main output and a send.
        for (const Track& t : r.song.tracks) {
            edges.emplace(t.id, t.outputId);
            for (const Send& s : t.sends)
                if (s.enabled)
                    edges.emplace(t.id, s.targetId);
        }
        for (const RoutingNode& n : r.song.routingNodes) {
            edges.emplace(n.id, n.outputId);
            for (const Send& s : n.sends)
                if (s.enabled)
                    edges.emplace(n.id, s.targetId);
        }
        // Nodes without an entry read as 0 through operator[], which matches a node with no
        // latency.
        std::map<std::string, std::uint64_t> insert;
        for (const NodeLatency& l : r.latencies)
            insert[l.nodeId] = l.latency;

        // Every path from a node to the master, by depth-first enumeration; a path that
        // meets one of its own nodes is a cycle.
        bool cycle = false;
        std::vector<std::vector<std::string>> paths;
        std::vector<std::string> path;
        // It is a std::function and not a plain lambda because it calls itself by name. The path
        // variable holds the nodes from the start to the current one.
        std::function<void(const std::string&)> walk = [&](const std::string& node) {
            if (std::find(path.begin(), path.end(), node) != path.end()) {
                cycle = true;
                return;
            }
            path.push_back(node);
            // The master has the empty id and no outgoing edges, so a path is complete here and
            // the loop below does nothing.
            if (node.empty())
                paths.push_back(path);
            const auto [from, to] = edges.equal_range(node);
            for (auto it = from; it != to && !cycle; ++it)
                walk(it->second);
            // Undoes the push so that the next branch starts from the same prefix. The early
            // return for a cycle happens before the push, so the two stay balanced.
            path.pop_back();
        };
        std::vector<std::string> nodes;
        for (const Track& t : r.song.tracks)
            nodes.push_back(t.id);
        for (const RoutingNode& n : r.song.routingNodes)
            nodes.push_back(n.id);
        // Starts at every node and not only at tracks, because a bus that nothing feeds can still
        // be part of a cycle and must be placed in the order.
        for (const std::string& node : nodes)
            if (!cycle)
                walk(node);

        if (cycle) {
            EXPECT_EQ(graphRefusal(r.song, r.latencies), "Routing would create an audio or sidechain feedback cycle.");
            ++cycles;
            continue;
        }
        const RoutingGraph graph = buildRoutingGraph(r.song, r.latencies);
        ++built;
        // The master is added only now, since the walk must not start from it, while the
        // processing order does include it.
        nodes.push_back("");
        ASSERT_EQ(graph.processingOrder.size(), nodes.size());
        EXPECT_EQ(graph.processingOrder.back(), "");
        std::map<std::string, std::size_t> position;
        for (std::size_t i = 0; i < graph.processingOrder.size(); ++i)
            position[graph.processingOrder[i]] = i;
        // The order already has the right length, so the same number of distinct ids means that no
        // node is listed twice.
        EXPECT_EQ(position.size(), nodes.size());
        ASSERT_EQ(graph.connections.size(), edges.size());
        std::map<std::pair<std::string, std::string>, std::int32_t> compensation;
        for (const RoutingConnection& c : graph.connections) {
            // Every source must come before its destination, sidechain sources included, because
            // the edges were built without telling the two apart.
            EXPECT_LT(position.at(c.sourceId), position.at(c.destinationId));
            EXPECT_GE(c.compensation, 0);
            compensation[{c.sourceId, c.destinationId}] = c.compensation; // parallel edges agree
        }
        // The latest any signal reaches each node's input, over all paths from any node.
        std::map<std::string, std::uint64_t> arrival;
        for (const auto& p : paths) {
            // The time is recorded before the node's own latency is added, so it is the arrival at
            // the input. In a song with no nodes there are no paths, arrival reads as 0, and the
            // master's total is just its own latency.
            std::uint64_t t = 0;
            for (const std::string& node : p) {
                arrival[node] = std::max(arrival[node], t);
                t += insert[node];
            }
        }
        EXPECT_EQ(graph.masterLatency, arrival[""] + insert[""]);
        // Every path from a node's input to the master output is delayed to the same total.
        for (const auto& p : paths) {
            // With grouped 30, bus 50, master 7 and a direct track held back by 80, the direct
            // path gives 80 + 7 = 87 and the grouped one 30 + 50 + 7 = 87. A path that starts at
            // the bus gives 57, and the 30 that its input is already late makes up the rest.
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < p.size(); ++i) {
                total += insert[p[i]];
                // The last node is the master, which has no connection to look up.
                if (i + 1 < p.size())
                    total += static_cast<std::uint64_t>(compensation.at({p[i], p[i + 1]}));
            }
            EXPECT_EQ(total + arrival[p.front()], graph.masterLatency);
        }
    }
    // Guards against a test that passes without testing: if a change to the generator made nearly
    // every song cyclic, or almost none, the comparisons above would hardly run. The bounds are
    // lower limits and not exact counts, which leaves room for differences between toolchains.
    EXPECT_GT(built, 500);
    EXPECT_GT(cycles, 100);
}

} // namespace
} // namespace velmora
