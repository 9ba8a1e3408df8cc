/*
 * Plays small songs through ArrangementEngine and checks the graph that load() builds: delay
 * compensation, latency and memory limits, warnings, transport commands, automation and plug-in
 * identity. Where fake inserts are needed, the factory of a FakeEffectHost is set before load().
 * Sound is pulled with renderLeft(), which calls the engine directly, so frames can be compared
 * with computed values. A refused load shows as an exception, a failure while playing as text in
 * playbackError().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/arrangement/engine_impl.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::FakeEffectHost;
using tests::fakeEffectSlot;
using tests::refusalOf;

// The share of a centred track that reaches each side under equal-power panning, about 0.7071.
const float centre = static_cast<float>(std::cos(M_PI / 4.0));

// Pulls the frames block by block and returns the left side; the right one is rendered and
// dropped. The last block takes what remains: 4000 frames in blocks of 300 are thirteen full
// blocks and one of 100. The engine keeps its position, so a second call goes on where the first
// one stopped.
std::vector<float> renderLeft(ArrangementEngine& engine, int frames, int block = 512)
{
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (int done = 0; done < frames; done += block) {
        const int n = std::min(block, frames - done);
        engine.processDeterministic(left.data() + done, right.data() + done, n);
    }
    return left;
}

RoutingNode bus(const std::string& id)
{
    RoutingNode node;
    node.id = id;
    node.name = id;
    return node;
}

TEST(ArrangementGraph, ParallelPathsIntoABusArriveAligned)
{
    // Track "dry" plays a ramp straight into the bus; track "slow" has a 512-frame insert.
    Song song;
    song.arrangementBars = 2;
    song.routingNodes.push_back(bus("bus"));
    Track dry = tests::audioTrack("dry");
    dry.outputId = "bus";
    // 192000 frames fill both bars at 48 kHz, so the clip does not end while the test listens.
    dry.audioClips.push_back(tests::audioClip("ramp", tests::rampAsset("ramp", 192000), 0, 192000));
    Track slow = tests::audioTrack("slow");
    slow.outputId = "bus";
    slow.effects.push_back(fakeEffectSlot("pass", 512));
    song.tracks = {dry, slow};

    // Declared before the engine and so destroyed after it, because the engine uses processors
    // that came from this host's factory.
    FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(song, false, 48000.0);
    EXPECT_EQ(engine.compensationLatencyFrames(), 512);
    const ArrangementEngine::Impl& d = engine.impl();
    ASSERT_EQ(d.routes.size(), 4u); // dry, slow, bus and master outputs
    for (const PreparedRoute& route : d.routes) {
        const std::string& source = d.channels[static_cast<std::size_t>(route.source)]->track.id;
        // The bus has to wait for its latest input. "slow" is already 512 frames late through its
        // insert, so only the route from "dry" is delayed, and after the bus nothing is left to
        // align.
        EXPECT_EQ(route.delay.length, source == "dry" ? 512 : 0) << source;
    }
    // 512 frames times two channels times four bytes a float: 4096 bytes for the one delayed
    // route.
    EXPECT_EQ(engine.audioStatistics().delayMemoryBytes, 512u * 2u * 4u);

    engine.play();
    // With blocks of 300 the delay runs out at frame 512, inside the second block and not on a
    // block edge.
    const std::vector<float> left = renderLeft(engine, 4000, 300);
    for (int k = 0; k < 4000; ++k) {
        // Equal power on the track, balance (unity) on the bus and the master.
        const float expected = k < 512 ? 0.0f : static_cast<float>(((k - 512) * 2) % 30000) / 32768.0f * centre;
        ASSERT_NEAR(left[static_cast<std::size_t>(k)], expected, 1e-6f) << k;
    }
}

TEST(ArrangementGraph, LatencyLimitsRefuseTheLoadOrStopPlayback)
{
    FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());

    // Two inserts one frame over ten seconds at 8 kHz.
    Song chain;
    chain.arrangementBars = 1;
    Track track = tests::audioTrack("a");
    // Ten seconds at 8 kHz are 80000 frames. Each insert alone takes about half of that, and only
    // the sum of 80001 is over, so the limit must hold for the whole chain.
    track.effects.push_back(fakeEffectSlot("pass", 40000, "fx-1"));
    track.effects.push_back(fakeEffectSlot("pass", 40001, "fx-2"));
    chain.tracks.push_back(track);
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { engine.load(chain, false, 8000.0); }, "(loaded)"),
              "The track's streaming plug-in latency exceeds 10 seconds.");
    EXPECT_FALSE(engine.isLoaded());

    // Three routes delayed by 1,500,000 frames each need more than the 32 MiB pool.
    Song wide;
    wide.arrangementBars = 1;
    wide.routingNodes.push_back(bus("bus"));
    Track slow = tests::audioTrack("slow");
    slow.outputId = "bus";
    slow.effects.push_back(fakeEffectSlot("pass", 1500000));
    wide.tracks.push_back(slow);
    for (const char* id : {"a", "b", "c"}) {
        Track fast = tests::audioTrack(id);
        fast.outputId = "bus";
        wide.tracks.push_back(fast);
    }
    // At 192 kHz ten seconds are 1920000 frames, so a latency of 1500000 passes that limit and the
    // memory limit decides. A route takes 1500000 * 2 * 4 = 12000000 bytes; two would fit in
    // 33554432, three do not.
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { engine.load(wide, false, 192000.0); }, "(loaded)"),
              "Plug-in delay compensation exceeds the 32 MiB limit. Bypass high-latency inserts and reload playback.");
    EXPECT_FALSE(engine.isLoaded());

    // A slot that reports a negative latency while playing: failure 3 naming its track.
    Song live;
    live.arrangementBars = 1;
    Track lead = tests::audioTrack("lead");
    lead.name = "Lead";
    lead.effects.push_back(fakeEffectSlot("dc.0.5"));
    live.tracks.push_back(lead);
    engine.load(live, false, 48000.0);
    engine.play();
    // One good block comes first, so that the bad latency meets a graph that is already playing.
    renderLeft(engine, 512);
    host.made.back()->setLatencySamples(-4);
    const std::vector<float> left = renderLeft(engine, 512);
    EXPECT_EQ(
        engine.playbackError(),
        "Lead: A plug-in reports invalid latency or a routing path exceeds 10 seconds. Lower its latency settings "
        "and reload playback.");
    // The insert's constant 0.5 would be heard here if the block were still played; after the
    // failure it is silent.
    EXPECT_EQ(left[0], 0.0f);
}

TEST(ArrangementGraph, AnUnusableSidechainIsAWarningNotAFailure)
{
    Song song;
    song.arrangementBars = 1;
    Track kick = tests::audioTrack("kick");
    Track bass = tests::audioTrack("bass");
    bass.name = "Bass";
    Send detector;
    detector.id = "duck";
    // "bass" has no insert that could take the detector signal. The load still succeeds, and the
    // warning names the receiving track, not the sender.
    detector.targetId = "bass";
    detector.sidechain = true;
    kick.sends.push_back(detector);
    song.tracks = {kick, bass};
    ArrangementEngine engine;
    engine.load(song, false, 48000.0);
    const std::vector<std::string> warnings = engine.playbackWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Bass: no loaded insert exposes a sidechain input; its detector connection is inactive.");
}

TEST(ArrangementGraph, TheNewestTransportCommandWinsAndAFullMailboxStopsPlayback)
{
    Song song;
    song.arrangementBars = 2;
    Track track = tests::audioTrack("a");
    song.tracks.push_back(track);
    ArrangementEngine engine;
    engine.load(song, false, 48000.0);
    engine.seek(1.0);
    engine.seek(2.0);
    engine.seek(0.5); // three commands wait; the newest is applied
    // A seek only posts its command, and the next processing call applies it. Since play() was not
    // called, these 64 frames leave the position at exactly 0.5 seconds.
    renderLeft(engine, 64);
    EXPECT_DOUBLE_EQ(engine.positionSeconds(), 0.5);
    EXPECT_EQ(engine.impl().appliedTransportSerial, 3u);

    ArrangementEngine::Impl& d = engine.impl();
    // With each slot marked as being written there is none left to post into. The next seek must
    // then stop playback with an error and not get lost unnoticed.
    for (TransportSlot& slot : d.transportSlots)
        slot.state.store(static_cast<std::int32_t>(MailboxSlotState::Writing));
    engine.seek(1.5);
    EXPECT_EQ(engine.playbackError(), "Invalid transport state; reload playback.");
    EXPECT_FALSE(engine.isPlaying());
}

TEST(ArrangementGraph, AVolumeLaneDrivesTheFaderFrameByFrame)
{
    Song song;
    song.arrangementBars = 2;
    Track track = tests::audioTrack("a");
    track.effects.push_back(fakeEffectSlot("dc.0.5"));
    song.tracks.push_back(track);
    AutomationLane lane;
    lane.id = "volume";
    lane.targetId = "a";
    lane.target = static_cast<std::int32_t>(AutomationTarget::Volume);
    // The fader falls from 1 to 0 within one beat, which is 24000 frames at 120 BPM and 48 kHz,
    // the exact stretch rendered below.
    lane.points = {AutomationPoint{.tick = 0, .value = 1.0}, AutomationPoint{.tick = 960, .value = 0.0}};
    song.automationLanes.push_back(lane);

    FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(song, false, 48000.0);
    engine.play();
    const std::vector<float> left = renderLeft(engine, 24000, 1000);
    for (int f = 0; f < 24000; f += 250) {
        const double tick = std::floor(f / 25.0 + 0.5); // 25 frames a tick at 120 BPM and 48 kHz
        // Frame 250 is tick 10, so the volume is 1 - 10 / 960 = 0.9896 and the output 0.5 * 0.9896
        // * 0.7071, about 0.3499.
        const double volume = 1.0 - tick / 960.0;
        EXPECT_NEAR(left[static_cast<std::size_t>(f)], 0.5 * volume * std::cos(M_PI / 4.0), 1e-6) << f;
    }
    EXPECT_EQ(engine.trackMixState(0).flags & 1u, 1u);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(ArrangementGraph, ParameterAutomationChangesOnlyOnTheSlotsThirtyTwoFrameGrid)
{
    Song song;
    song.arrangementBars = 2;
    Track track = tests::audioTrack("a");
    const PluginState slot = fakeEffectSlot("level");
    track.effects.push_back(slot);
    song.tracks.push_back(track);
    AutomationLane lane;
    lane.id = "amount";
    lane.targetId = "a";
    lane.target = static_cast<std::int32_t>(AutomationTarget::PluginParameter);
    // The track alone does not settle which parameter is meant; the lane also names the slot and
    // the parameter within it.
    lane.slotId = slot.id;
    lane.parameterId = "amount";
    lane.points = {AutomationPoint{.tick = 0, .value = 0.0}, AutomationPoint{.tick = 960, .value = 1.0}};
    song.automationLanes.push_back(lane);

    FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(song, false, 48000.0);
    EXPECT_TRUE(engine.playbackWarnings().empty());
    engine.play();
    const std::vector<float> left = renderLeft(engine, 24000, 100); // blocks do not follow the grid
    for (int f = 0; f < 24000; ++f) {
        // The value is fixed at the start of each 32-frame step. Frame 120 belongs to the step
        // from 96, where 3.84 rounds to tick 4, although frame 120 by itself would be tick 5. The
        // block that starts at frame 100 must therefore keep the old value until frame 128.
        const int gridStart = f - f % 32;
        const double tick = std::floor(gridStart / 25.0 + 0.5);
        ASSERT_NEAR(left[static_cast<std::size_t>(f)], tick / 960.0 * centre, 1e-6) << f;
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(ArrangementGraph, AMalformedPluginIdentityIsRefusedBeforeTheRunningGraphIsTouched)
{
    Song song;
    song.arrangementBars = 1;
    song.tracks.push_back(tests::audioTrack("a"));
    ArrangementEngine engine;
    engine.load(song, false, 48000.0);
    engine.play();

    Song broken = song;
    PluginState slot;
    slot.id = "fx";
    slot.name = "Echo";
    slot.format = "VST3";
    slot.identifier = "/usr/lib/vst3/Echo.vst3";
    juce::PluginDescription description;
    description.name = "Echo";
    description.fileOrIdentifier = "/usr/lib/vst3/Other.vst3"; // names another module
    description.pluginFormatName = "VST3";
    slot.descriptionXml =
        description.createXml()->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    broken.tracks[0].effects.push_back(slot);
    // The slot's identifier and the file in its description must agree, and this is checked before
    // the old graph is taken down, so the refused song does not interrupt the one that is playing.
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { engine.load(broken, false, 48000.0); }, "(loaded)"),
              "Invalid plug-in identity: Echo");
    EXPECT_TRUE(engine.isLoaded());
    EXPECT_TRUE(engine.isPlaying());
}

} // namespace
} // namespace velmora
