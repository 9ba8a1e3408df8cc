/*
 * Checks which channels and connections stay active when channels are soloed, and how a mixer
 * channel is found by its identity. Most solo tests build a Song, turn it into a RoutingGraph with
 * buildRoutingGraph and hand that to resolveSoloRouting. The flags that come back follow the order
 * of the graph's own lists, and audible() turns them into sets of names. Small songs pin single
 * rules, hand-written graphs pin the refusals, and random songs compare the result with a slower
 * second computation. The empty identity stands for the stereo master.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/routing/solo_routing.h"
#include "model/song.h"
#include "tests/model/routing/routing_samples.h"

namespace velmora {
namespace {

using tests::refusalOf;
using tests::routedBus;
using tests::routedSend;
using tests::routedTrack;

// The active node identities and "source>destination" connections, for readable checks.
struct Audible {
    std::set<std::string> nodes;
    std::set<std::string> connections;
    bool operator==(const Audible&) const = default;
};

Audible audible(const RoutingGraph& graph, const SoloRouting& solo)
{
    Audible a;
    // The flags carry no identity, so index i has to mean the same entry in nodeActive and
    // processingOrder, and likewise in connectionActive and connections below.
    for (std::size_t i = 0; i < solo.nodeActive.size(); ++i)
        if (solo.nodeActive[i])
            a.nodes.insert(graph.processingOrder[i]);
    // Two connections between the same pair of channels, such as an output and a send, share one
    // key here. The set then shows that at least one of them is active, but not which.
    for (std::size_t i = 0; i < solo.connectionActive.size(); ++i)
        if (solo.connectionActive[i])
            a.connections.insert(graph.connections[i].sourceId + ">" + graph.connections[i].destinationId);
    return a;
}

Audible soloed(const Song& song, const std::vector<std::string>& solos)
{
    const RoutingGraph graph = buildRoutingGraph(song);
    return audible(graph, resolveSoloRouting(graph, solos));
}

TEST(SoloRouting, NoSoloLeavesEverythingActive)
{
    Song song;
    song.tracks = {routedTrack("a", "bus"), routedTrack("b")};
    song.routingNodes = {routedBus("bus")};
    const RoutingGraph graph = buildRoutingGraph(song);
    const SoloRouting solo = resolveSoloRouting(graph, {});
    EXPECT_FALSE(solo.soloActive);
    // The four nodes are a, b, the bus and the master. The three connections are a to bus, bus to
    // master and b to master.
    EXPECT_EQ(solo.nodeActive, std::vector<bool>(4, true));
    EXPECT_EQ(solo.connectionActive, std::vector<bool>(3, true));
}

TEST(SoloRouting, SoloedTrackKeepsItsPathToTheMaster)
{
    Song song;
    song.tracks = {routedTrack("a", "bus"), routedTrack("b", "bus")};
    song.routingNodes = {routedBus("bus")};
    const RoutingGraph graph = buildRoutingGraph(song);
    const SoloRouting solo = resolveSoloRouting(graph, {"a"});
    EXPECT_TRUE(solo.soloActive);
    // Track b feeds the same bus but must be missing. The bus runs only because a passes through
    // it, and that does not pull in its other inputs.
    EXPECT_EQ(audible(graph, solo), (Audible{{"a", "bus", ""}, {"a>bus", "bus>"}}));
}

TEST(SoloRouting, SoloedBusKeepsEverythingFeedingIt)
{
    Song song;
    song.tracks = {routedTrack("a", "inner"), routedTrack("b", "outer"), routedTrack("c")};
    song.routingNodes = {routedBus("inner", "outer"), routedBus("outer"),
                         routedBus("reverb", "", RoutingNodeKind::Return)};
    // Track c reaches the master directly and through the return, but not through outer, so c,
    // reverb and their connections must all be absent below.
    song.tracks[2].sends = {routedSend("to-reverb", "reverb")};
    // Track a reaches outer only by way of inner, so this also shows that the upstream walk
    // follows more than one step.
    EXPECT_EQ(soloed(song, {"outer"}),
              (Audible{{"a", "b", "inner", "outer", ""}, {"a>inner", "b>outer", "inner>outer", "outer>"}}));
}

TEST(SoloRouting, SidechainSourcesRunButStaySilent)
{
    Song song;
    song.tracks = {routedTrack("kick", "drums"), routedTrack("bass"), routedTrack("hat", "drums"),
                   routedTrack("loop", "kick-in")};
    song.tracks[0].sends = {routedSend("duck", "bass", 1.0f, true)};
    song.tracks[1].sends = {routedSend("key", "hat", 1.0f, true)};
    // The bus kick-in feeds drums here and not the kick, so running the kick gives no reason to
    // run loop or kick-in.
    song.routingNodes = {routedBus("kick-in", "drums"), routedBus("drums")};
    // Soloing the bass runs the kick for the bass's detector, but not the kick's output,
    // the drums bus or the loop and bus that play beside it.
    const Audible bass = soloed(song, {"bass"});
    EXPECT_EQ(bass.nodes, (std::set<std::string>{"bass", "kick", ""}));
    // The connection from kick to drums is missing although the kick runs: being a detector source
    // lets a channel supply the detector without opening its own audible output.
    EXPECT_EQ(bass.connections, (std::set<std::string>{"bass>", "kick>bass"}));
    // A sidechain send from the soloed track does not wake its target.
    EXPECT_EQ(bass.nodes.count("hat"), 0u);
}

TEST(SoloRouting, DetectorSourceBringsItsOwnInputs)
{
    Song song;
    song.tracks = {routedTrack("kick", "kick-in"), routedTrack("bass")};
    song.routingNodes = {routedBus("kick-in")};
    // The detector source is a bus: its audio inputs must run so the detector hears them.
    song.routingNodes[0].sends = {routedSend("duck", "bass", 1.0f, true)};
    const Audible bass = soloed(song, {"bass"});
    EXPECT_EQ(bass.nodes, (std::set<std::string>{"bass", "kick-in", "kick", ""}));
    // The bus's output to the master must stay out of this set, since its audio is wanted only by
    // the detector.
    EXPECT_EQ(bass.connections, (std::set<std::string>{"bass>", "kick-in>bass", "kick>kick-in"}));
}

TEST(SoloRouting, RefusesMalformedGraphsAndSolos)
{
    // A valid connection, shared by the last two cases so that only their solo list can cause the
    // refusal.
    RoutingConnection main{.sourceId = "a", .destinationId = "", .sendId = ""};
    struct Case {
        const char* name;
        RoutingGraph graph;
        std::vector<std::string> solos;
        std::string message;
    };
    // The graphs are written by hand, without buildRoutingGraph, so that they can break its
    // ordering and identity rules. The first list is the processing order: in the backward case b
    // at index 1 feeds a at index 0, which would need a to run after b.
    const std::vector<Case> cases = {
        {"sink not last",
         {{"", "a"}, {}, 0},
         {},
         "Solo requires unique routing IDs and an optional final stereo sink."},
        {"repeated id",
         {{"a", "a", ""}, {}, 0},
         {},
         "Solo requires unique routing IDs and an optional final stereo sink."},
        {"sink as source",
         {{"a", ""}, {RoutingConnection{.sourceId = "", .destinationId = "a"}}, 0},
         {},
         "The stereo sink cannot supply a solo route."},
        {"missing source",
         {{"a", ""}, {RoutingConnection{.sourceId = "x", .destinationId = ""}}, 0},
         {},
         "Solo routing references a missing channel."},
        {"missing destination",
         {{"a", ""}, {RoutingConnection{.sourceId = "a", .destinationId = "x"}}, 0},
         {},
         "Solo routing references a missing channel."},
        {"backward connection",
         {{"a", "b", ""}, {RoutingConnection{.sourceId = "b", .destinationId = "a"}}, 0},
         {},
         "Solo routing must be in acyclic processing order."},
        {"sidechain to the sink",
         {{"a", ""}, {RoutingConnection{.sourceId = "a", .destinationId = "", .sidechain = true}}, 0},
         {},
         "A sidechain cannot target the stereo sink."},
        {"solo the sink", {{"a", ""}, {main}, 0}, {""}, "Select a channel to solo, not the stereo sink."},
        {"solo a missing channel", {{"a", ""}, {main}, 0}, {"b"}, "Solo routing references a missing channel."},
    };
    // refusalOf gives an empty string when nothing is thrown, so a graph that is wrongly accepted
    // fails the comparison too.
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf([&] { resolveSoloRouting(c.graph, c.solos); }), c.message) << c.name;
    // Without a sink a graph is fine as long as it is ordered.
    EXPECT_EQ(
        refusalOf([] {
            resolveSoloRouting({{"a", "b"}, {RoutingConnection{.sourceId = "a", .destinationId = "b"}}, 0}, {"b"});
        }),
        "");
}

// Brute force: the audible set as a fixpoint of its definition, over random songs.
Audible bruteForce(const RoutingGraph& graph, const std::vector<std::string>& solos)
{
    const auto& cs = graph.connections;
    // up holds the channels that must supply audio, either to a solo or to an active detector.
    // down holds the solos and the channels their audio passes through. They are kept apart
    // because a channel in up needs all its audio inputs, while one that is only in down does not.
    std::set<std::string> up, down;
    // Nodes that feed (through audio) any node in `targets`, the targets included.
    const auto upstreamClosure = [&](std::set<std::string> nodes) {
        // Passes repeat until one adds nothing, so the result does not depend on the order of the
        // connections. The set can only grow and the channels are finite, so the loop ends.
        for (bool grew = true; grew;) {
            grew = false;
            for (const RoutingConnection& c : cs)
                if (!c.sidechain && !c.destinationId.empty() && nodes.count(c.destinationId)
                    && nodes.insert(c.sourceId).second)
                    grew = true;
        }
        return nodes;
    };
    up = upstreamClosure({solos.begin(), solos.end()});
    down = {solos.begin(), solos.end()};
    // The same fixpoint in the other direction. The master is left out here and added at the end,
    // once it is known that a channel in down reaches it.
    for (bool grew = true; grew;) {
        grew = false;
        for (const RoutingConnection& c : cs)
            if (!c.sidechain && !c.destinationId.empty() && down.count(c.sourceId)
                && down.insert(c.destinationId).second)
                grew = true;
    }
    std::set<std::string> sidechainSources;
    // A detector source can have a detector of its own. If x keys y and y keys the soloed z, one
    // pass adds y, and a later pass finds y active and adds x.
    for (bool grew = true; grew;) {
        grew = false;
        std::set<std::string> active = up;
        active.insert(down.begin(), down.end());
        // The test asks about up alone. A bus that is already in down behind a soloed track still
        // needs its remaining inputs once an active detector listens to it.
        for (const RoutingConnection& c : cs)
            if (c.sidechain && active.count(c.destinationId) && !up.count(c.sourceId)) {
                const std::set<std::string> more = upstreamClosure({c.sourceId});
                up.insert(more.begin(), more.end());
                grew = true;
            }
    }
    Audible a;
    a.nodes = up;
    a.nodes.insert(down.begin(), down.end());
    for (const RoutingConnection& c : cs) {
        const std::string key = c.sourceId + ">" + c.destinationId;
        // A sidechain runs whenever its target does. An audio connection runs if its source
        // carries soloed sound or its destination must supply audio. With a soloed and both a and
        // b feeding a bus, a>bus passes because a is in down, and b>bus fails because the bus is
        // not in up.
        if (c.sidechain ? a.nodes.count(c.destinationId) != 0
                        : (down.count(c.sourceId) || (!c.destinationId.empty() && up.count(c.destinationId))))
            a.connections.insert(key);
        if (!c.sidechain && c.destinationId.empty() && down.count(c.sourceId))
            a.nodes.insert("");
    }
    return a;
}

TEST(SoloRouting, RandomGraphsAgreeWithBruteForceReachability)
{
    // The fixed seed repeats the same songs on each run with one standard library. Distributions
    // may map the same numbers differently in another, so the songs can differ there.
    std::mt19937 random(1401);
    int checked = 0;
    for (int round = 0; round < 2000; ++round) {
        Song song;
        const int tracks = std::uniform_int_distribution<int>(1, 7)(random);
        const int buses = std::uniform_int_distribution<int>(0, 5)(random);
        const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
        // Outputs and sends only point forward (later buses, later tracks for sidechains),
        // so the random song has no cycle.
        for (int b = 0; b < buses; ++b) {
            // A draw equal to buses means the master. With three buses, b1 draws 2 or 3 and so
            // feeds b2 or the master.
            const int target = std::uniform_int_distribution<int>(b + 1, buses)(random);
            song.routingNodes.push_back(
                routedBus("b" + std::to_string(b), target < buses ? "b" + std::to_string(target) : ""));
        }
        // One counter serves the whole song, so no two sends share an identity.
        int sendNumber = 0;
        for (int t = 0; t < tracks; ++t) {
            const int target = std::uniform_int_distribution<int>(0, buses)(random);
            song.tracks.push_back(
                routedTrack("t" + std::to_string(t), target < buses ? "b" + std::to_string(target) : ""));
            // Each round may add one audio send and one sidechain, so a track has at most four
            // sends. The checks on buses and t keep the ranges drawn from non-empty.
            for (int s = 0; s < 2; ++s) {
                if (buses > 0 && chance(30))
                    song.tracks.back().sends.push_back(
                        routedSend("s" + std::to_string(sendNumber++),
                                   "b" + std::to_string(std::uniform_int_distribution<int>(0, buses - 1)(random))));
                if (t + 1 < tracks && chance(25))
                    song.tracks.back().sends.push_back(
                        routedSend("s" + std::to_string(sendNumber++),
                                   "t" + std::to_string(std::uniform_int_distribution<int>(t + 1, tracks - 1)(random)),
                                   1.0f, true));
            }
        }
        // These sends may point backward. If t0 feeds b0 and b0 keys t0, the song has a loop and
        // buildRoutingGraph throws below.
        for (int b = 0; b + 1 < buses; ++b)
            if (chance(20))
                song.routingNodes[b].sends.push_back(routedSend(
                    "s" + std::to_string(sendNumber++),
                    "t" + std::to_string(std::uniform_int_distribution<int>(0, tracks - 1)(random)), 1.0f, true));
        RoutingGraph graph;
        try {
            graph = buildRoutingGraph(song);
        } catch (const std::invalid_argument&) {
            continue; // a bus sidechaining a track that feeds it
        }
        std::vector<std::string> solos;
        // The master is skipped because soloing it is refused.
        for (const std::string& id : graph.processingOrder)
            if (!id.empty() && chance(20))
                solos.push_back(id);
        // Without a solo everything stays active, whereas bruteForce would return empty sets, so
        // such rounds cannot be compared.
        if (solos.empty())
            continue;
        EXPECT_EQ(audible(graph, resolveSoloRouting(graph, solos)), bruteForce(graph, solos)) << round;
        ++checked;
    }
    // Skipped rounds must not hollow out the test: more than half of the 2000 have to reach the
    // comparison.
    EXPECT_GT(checked, 1000);
}

TEST(MixerChannel, FindsTracksNodesAndTheMaster)
{
    Song song;
    song.tracks = {routedTrack("a"), routedTrack("b")};
    song.tracks[1].revision = 7;
    song.tracks[1].effects.push_back(PluginState{.id = "eq"});
    song.routingNodes = {routedBus("bus")};
    song.masterRevision = 3;

    // kind is 0 for a track, 1 for a routing node and 2 for the master, and index counts within
    // the channel's own list. Comparing addresses shows that the reference points into the song
    // itself, so changes to those lists can leave it dangling.
    MixerChannelRef track = mixerChannelById(song, "b");
    EXPECT_EQ(track.kind, 0);
    EXPECT_EQ(track.index, 1u);
    EXPECT_EQ(track.track, &song.tracks[1]);
    EXPECT_EQ(track.effects, &song.tracks[1].effects);
    EXPECT_EQ(track.revision, 7u);
    MixerChannelRef bus = mixerChannelById(song, "bus");
    EXPECT_EQ(bus.kind, 1);
    EXPECT_EQ(bus.index, 0u);
    EXPECT_EQ(bus.track, nullptr);
    EXPECT_EQ(bus.effects, &song.routingNodes[0].effects);
    EXPECT_EQ(bus.revision, 0u);
    MixerChannelRef master = mixerChannelById(song, "");
    EXPECT_EQ(master.kind, 2);
    EXPECT_EQ(master.effects, &song.masterEffects);
    EXPECT_EQ(master.revision, 3u);
    EXPECT_EQ(&mixerChannelEffects(song, "b"), &song.tracks[1].effects);

    Song empty;
    empty.tracks.clear();
    EXPECT_EQ(mixerChannelById(empty, "").kind, 2);
    EXPECT_EQ(refusalOf([&] { mixerChannelById(song, "gone"); }),
              "This mixer channel no longer exists. Open the mixer again.");
    // The bus now repeats the identity of track a. This lookup must refuse instead of choosing one
    // of the two.
    song.routingNodes[0].id = "a";
    EXPECT_EQ(refusalOf([&] { mixerChannelById(song, "a"); }),
              "Mixer channel IDs are duplicated. Repair the project before moving effects.");
}

} // namespace
} // namespace velmora
