/*
 * Drives a loaded engine with fake effects that emit constants, so a control's effect on the sound
 * can be predicted as a product of gains and compared sample by sample. A small song with a bus, a
 * return and a send is loaded, blocks are rendered by hand on the calling thread, and state is
 * read back between renders. Controls answer in two ways: an illegal value or a wrong thread
 * raises a refusal whose text is compared, while an unknown identity gives false or an empty or
 * invalid result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/controls/mix_controls.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::refusalOf;

constexpr double rate = 48000.0;
// The gain of either channel at pan 0, about 0.7071. Pan -1 gives the left channel cos(0) = 1, so
// moving a track from centre to hard left raises its left output by a factor of about 1.414.
const float centre = static_cast<float>(std::cos(M_PI / 4.0));

// Track "a" plays its "amount" parameter (1.0) as a constant at gain 0.5 into bus "bus",
// with a send "s" of 0.5 to return "ret"; track "b" plays 0.25 straight to the master.
Song mixSong(bool sendLane = false)
{
    Song song;
    song.arrangementBars = 2;
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    // Copied from the bus and then changed, so the two nodes differ only in identity, name and
    // kind. The bus keeps the default kind.
    RoutingNode ret = bus;
    ret.id = "ret";
    ret.name = "Return";
    ret.kind = static_cast<std::int32_t>(RoutingNodeKind::Return);
    song.routingNodes = {bus, ret};
    Track a = tests::audioTrack("a");
    a.name = "Lead";
    a.outputId = "bus";
    a.gain = 0.5f;
    // The slot has three names that the tests keep apart: the identifier "level" picks the fake's
    // behaviour, "fx-level" is the key that controls look up, and "Level" is only for display.
    PluginState level = tests::fakeEffectSlot("level", 0, "fx-level");
    level.name = "Level";
    a.effects.push_back(level);
    // With the track gain of 0.5, a send of 0.5 delivers 1.0 * 0.5 * 0.5 = 0.25 to the return,
    // beside the 0.5 that goes to the bus.
    Send send;
    send.id = "s";
    send.targetId = "ret";
    send.gain = 0.5f;
    a.sends.push_back(send);
    Track b = tests::audioTrack("b");
    b.effects.push_back(tests::fakeEffectSlot("dc.0.25", 0, "fx-b"));
    song.tracks = {a, b};
    // The lane names the track as its target and the send as its parameter. Its one point, 0.25,
    // differs from the send's own gain of 0.5, so a reading shows which of the two it came from.
    if (sendLane) {
        AutomationLane lane;
        lane.id = "send";
        lane.targetId = "a";
        lane.target = static_cast<std::int32_t>(AutomationTarget::Send);
        lane.parameterId = "s";
        lane.points = {AutomationPoint{.tick = 0, .value = 0.25}};
        song.automationLanes.push_back(lane);
    }
    return song;
}

struct Loaded : tests::FakeEffectEngine {
    explicit Loaded(const Song& song) : FakeEffectEngine(song, rate) {}
    // Advances the engine by the given number of frames and returns the left channel only. The
    // engine is called in blocks of at most 512 frames, the last one shortened to fit, so 1024
    // frames make two calls. Successive calls continue from where the last one stopped.
    std::vector<float> render(int frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        for (int i = 0; i < frames; i += 512)
            engine.processDeterministic(left.data() + i, right.data() + i, std::min(512, frames - i));
        return left;
    }
};

TEST(MixControls, RefuseValuesOutsideTheirLimitsWhateverTheIdentity)
{
    Loaded loaded(mixSong());
    ArrangementEngine& engine = loaded.engine;
    // NaN compares false with everything, so a check written as "below the minimum or above the
    // maximum" would let it through. The table therefore has a case of its own for it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string mix = "Invalid streaming gain or pan.";
    struct Case {
        float gain, pan;
        std::string expected;
    };
    // The first case sits exactly on the upper gain limit and the lower pan limit, and both are
    // accepted. Each case also runs with an unknown track: the refusal must still come, so values
    // are checked whether or not the identity is found.
    for (const Case& c : std::vector<Case>{{2.0f, -1.0f, "(no refusal)"},
                                           {2.01f, 0.0f, mix},
                                           {-0.01f, 0.0f, mix},
                                           {1.0f, nan, mix},
                                           {1.0f, 1.01f, mix}})
        for (const char* id : {"a", "nobody"})
            EXPECT_EQ(refusalOf([&] { engine.setTrackMix(id, c.gain, c.pan, false, false); }), c.expected)
                << c.gain << " " << c.pan << " " << id;
    EXPECT_EQ(refusalOf([&] { engine.setSendGain("a", "s", 2.5f); }), "Send gain must be between 0 and 2.");
    EXPECT_EQ(refusalOf([&] { engine.setSendPreview("a", "s", -0.5f); }), "Send preview must be between 0 and 2.");
    // The gain and pan are legal here, so the refusal comes from the solo flag alone. The same
    // call without solo succeeds on the next line.
    EXPECT_EQ(refusalOf([&] { engine.setTrackMix("bus", 1.0f, 0.0f, false, true); }),
              "Bus and return solo is not supported; solo the source tracks instead.");
    EXPECT_TRUE(engine.setTrackMix("bus", 1.0f, 0.0f, false, false));

    // An identity that matches nothing: false from setters, invalid records from readers.
    EXPECT_FALSE(engine.setTrackMix("nobody", 1.0f, 0.0f, false, false));
    EXPECT_FALSE(engine.setSendGain("nobody", "s", 1.0f));
    EXPECT_FALSE(engine.setSendGain("a", "nothing", 1.0f));
    // An empty optional ends a preview. It carries no level to check, so only the unknown track
    // decides the result.
    EXPECT_FALSE(engine.setSendPreview("nobody", "s", std::nullopt));
    EXPECT_FALSE(engine.setPluginParameter("nobody", "fx-level", "amount", 0.5f));
    EXPECT_FALSE(engine.trackMeter("nobody").valid);
    EXPECT_FALSE(engine.trackMixState("nobody").valid);
    EXPECT_FALSE(engine.sendState("nobody", "s").valid);
    EXPECT_FALSE(engine.findAutomationBinding("nobody", "fx-level", "amount").has_value());
    EXPECT_TRUE(engine.pluginSlotParameters("nobody", "fx-level").empty());
}

TEST(MixControls, GainPanMuteAndSoloReachTheAudioWithinFiveMilliseconds)
{
    Loaded loaded(mixSong());
    ArrangementEngine& engine = loaded.engine;
    engine.play();
    // Lets playback settle before anything is measured; these samples are dropped.
    loaded.render(1024);
    // The master hears a through the bus and the return (0.5 + 0.25) and b at 0.25.
    const float a = 0.75f * centre;
    std::vector<float> left = loaded.render(512);
    // 0.75 * 0.7071 + 0.25 * 0.7071 = 0.7071. Both tracks are at centre pan.
    EXPECT_NEAR(left.back(), a + 0.25f * centre, 1e-6f);

    ASSERT_TRUE(engine.setTrackMix("b", 1.0f, -1.0f, false, false)); // hard left: gain cos(0) = 1
    left = loaded.render(1024);
    // The left gain of b climbs from 0.7071 to 1, which adds about 0.073 to the output. Spread
    // evenly over 240 frames that is about 0.0003 a frame, so one frame before the end the output
    // is still further off than 1e-4, and at index 239 it has arrived. A longer or shorter ramp
    // breaks one of the two checks.
    EXPECT_GT(std::abs(left[238] - (a + 0.25f)), 1e-4f); // 240 frames of ramp at 48 kHz
    EXPECT_NEAR(left[239], a + 0.25f, 1e-6f);
    // Each call sets gain, pan, mute and solo together, so this one also brings b back to centre
    // while muting it.
    ASSERT_TRUE(engine.setTrackMix("b", 1.0f, 0.0f, true, false));
    left = loaded.render(1024);
    EXPECT_NEAR(left.back(), a, 1e-6f);
    // Read after a render, so that the audio side has had blocks in which to take up the change.
    // The mute flag is what was asked for, and sounding is the outcome.
    const TrackMixReading muted = engine.trackMixState("b");
    EXPECT_TRUE(muted.valid && muted.published && muted.muted);
    EXPECT_FALSE(muted.sounding);
    // Clears the mute in the same call that sets the solo. With b soloed, the bus and return paths
    // of a both drop out, leaving 0.25 * 0.7071 = 0.1768.
    ASSERT_TRUE(engine.setTrackMix("b", 1.0f, 0.0f, false, true)); // soloed: a falls silent
    left = loaded.render(1024);
    EXPECT_NEAR(left.back(), 0.25f * centre, 1e-6f);
    const TrackMixReading soloed = engine.trackMixState("b");
    EXPECT_TRUE(soloed.soloed && soloed.sounding);
    EXPECT_NEAR(soloed.leftGain, centre, 1e-6f);

    const TrackMeterLevels meter = engine.trackMeter("b");
    EXPECT_TRUE(meter.valid);
    // The meter may still be falling from the hard-left passage, so it is held between the present
    // level of 0.1768 and the earlier peak of 0.25 instead of being compared with one number.
    EXPECT_GE(meter.outputLeft, 0.25f * centre - 1e-6f); // the decaying peak of the louder hard-left
    EXPECT_LE(meter.outputLeft, 0.25f);
    // With an applied schedule the empty identity names the master.
    EXPECT_TRUE(engine.trackMixState("").valid);
    EXPECT_TRUE(engine.setTrackMix("", 1.0f, 0.0f, false, false));
}

TEST(MixControls, SendLevelsAndPreviewsFollowTheirLanes)
{
    {
        Loaded loaded(mixSong());
        ArrangementEngine& engine = loaded.engine;
        engine.play();
        loaded.render(512);
        SendState state = engine.sendState("a", "s");
        EXPECT_TRUE(state.valid && state.active);
        EXPECT_FALSE(state.automated || state.hasAutomation || state.previewing);
        EXPECT_FLOAT_EQ(state.setLevel, 0.5f);
        // The set level and the preview get different values, 1.5 and 0.75, so the reading after
        // the next block shows that a preview overrides what is heard without replacing the stored
        // level.
        EXPECT_TRUE(engine.setSendGain("a", "s", 1.5f));
        EXPECT_TRUE(engine.setSendPreview("a", "s", 0.75f));
        loaded.render(512);
        state = engine.sendState("a", "s");
        EXPECT_FLOAT_EQ(state.setLevel, 1.5f);
        EXPECT_TRUE(state.previewing);
        // The audio side applies the preview within the block; the set level stays reported as level.
        EXPECT_NEAR(state.appliedLevel, 0.75f, 1e-6f);
        EXPECT_FLOAT_EQ(state.level, 1.5f);
        EXPECT_TRUE(engine.setSendPreview("a", "s", std::nullopt));
        // No block is rendered in between: ending a preview shows in the state at once.
        EXPECT_FALSE(engine.sendState("a", "s").previewing);
    }
    Loaded loaded(mixSong(true));
    ArrangementEngine& engine = loaded.engine;
    engine.play();
    loaded.render(512);
    // On a send driven by a lane, ending a preview is accepted even though none is running, but
    // starting one is turned down with false, not with a refusal, since 1.0 is a legal level.
    EXPECT_TRUE(engine.setSendPreview("a", "s", std::nullopt));
    EXPECT_FALSE(engine.setSendPreview("a", "s", 1.0f));
    const SendState state = engine.sendState("a", "s");
    EXPECT_TRUE(state.automated && state.hasAutomation);
    // The lane's 0.25 is both the reported and the applied level, while the send's own 0.5 is kept
    // as the set level.
    EXPECT_FLOAT_EQ(state.level, 0.25f);
    EXPECT_FLOAT_EQ(state.appliedLevel, 0.25f);
    EXPECT_FLOAT_EQ(state.setLevel, 0.5f);
}

TEST(MixControls, PluginParametersAreClampedAndRefusedOnBypassedSlots)
{
    Loaded loaded(mixSong());
    ArrangementEngine& engine = loaded.engine;
    // Unlike track and send gains, a parameter value above the range is not refused: 1.5 becomes
    // 1.0 and the call succeeds.
    EXPECT_TRUE(engine.setPluginParameter("a", "fx-level", "amount", 1.5f));
    // Effects are recorded in the order the factory made them, and the entry used here must be the
    // slot of track a: the parameter pointer is null on a fake with any other identifier. The
    // value is read without rendering, so a change reaches the processor during the call.
    EXPECT_FLOAT_EQ(loaded.host.made[0]->level->getValue(), 1.0f);
    EXPECT_TRUE(engine.setPluginParameter("a", "fx-level", "amount", 0.25f));
    // NaN cannot be clamped into the range, so it gives false. The 0.25 set just before must
    // survive this call and the one with an unknown parameter.
    EXPECT_FALSE(engine.setPluginParameter("a", "fx-level", "amount", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(engine.setPluginParameter("a", "fx-level", "missing", 0.5f));
    EXPECT_FLOAT_EQ(loaded.host.made[0]->level->getValue(), 0.25f);
    const std::vector<PluginSlotParameter> parameters = engine.pluginSlotParameters("a", "fx-level");
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0].parameterId, "amount");
    EXPECT_EQ(parameters[0].parameterName, "Amount");
    EXPECT_FLOAT_EQ(parameters[0].value, 0.25f);
    // The binding still reports 1.0 although the live value is now 0.25, so it is not the current
    // setting.
    EXPECT_EQ(engine.findAutomationBinding("a", "fx-level", "amount"), std::optional<float>(1.0f));
    // A slot is named by its key, as the song, its lanes and MIDI links name it; its
    // display name is no key (two inserts may share one).
    EXPECT_TRUE(engine.pluginSlotParameters("a", "Level").empty());
    EXPECT_FALSE(engine.setPluginParameter("a", "Level", "amount", 0.5f));
    EXPECT_FALSE(engine.findAutomationBinding("a", "Level", "amount").has_value());
    EXPECT_FLOAT_EQ(loaded.host.made[0]->level->getValue(), 0.25f);

    Song bypassed = mixSong();
    bypassed.tracks[0].effects[0].bypassed = true;
    Loaded second(bypassed);
    EXPECT_FALSE(second.engine.setPluginParameter("a", "fx-level", "amount", 0.5f));
}

// Before any graph plays the song (the output opens at the first Play, or there is none)
// a slot's parameters are those a processor made from the saved slot offers: the
// identities the graph binds once it plays the slot, with their saved values.
TEST(MixControls, ASlotsParametersAreListedBeforeAnyGraphPlaysIt)
{
    const Song song = mixSong();
    // Declared before the engine because the factory keeps a pointer to the host; destroyed in
    // reverse order, the host outlives the engine that may call it.
    tests::FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    const std::vector<PluginSlotParameter> listed = engine.pluginSlotParameters(song, "a", "fx-level");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].parameterId, "amount");
    EXPECT_EQ(listed[0].parameterName, "Amount");
    EXPECT_FLOAT_EQ(listed[0].value, 1.0f);
    EXPECT_FALSE(engine.isLoaded()) << "listing loads no graph";
    EXPECT_TRUE(engine.pluginSlotParameters("a", "fx-level").empty()) << "no graph binds it yet";

    // Each variant starts from the untouched song and changes one thing, so an empty list can be
    // put down to that change alone.
    Song bypassed = song;
    bypassed.tracks[0].effects[0].bypassed = true;
    Song frozen = song;
    frozen.frozenTracks.push_back(FrozenTrackPair{.id = "freeze", .sourceTrackId = "a", .audioTrackId = "b"});
    const struct {
        const char* name;
        const Song& song;
        const char* slot;
    } none[] = {{"a bypassed slot", bypassed, "fx-level"},
                {"a frozen track's slot", frozen, "fx-level"},
                {"a display name, which is no key", song, "Level"},
                {"a missing slot", song, "fx-none"}};
    for (const auto& c : none)
        EXPECT_TRUE(engine.pluginSlotParameters(c.song, "a", c.slot).empty()) << c.name;

    // Once a graph plays the song, it lists what it binds, and a listed identity is bound.
    engine.load(song, false, rate);
    const std::vector<PluginSlotParameter> bound = engine.pluginSlotParameters(song, "a", "fx-level");
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].parameterId, listed[0].parameterId);
    EXPECT_TRUE(engine.setPluginParameter("a", "fx-level", listed[0].parameterId, 0.5f));
    // The song still holds the saved value, but with a graph playing the slot the list gives the
    // live 0.5.
    EXPECT_FLOAT_EQ(engine.pluginSlotParameters(song, "a", "fx-level")[0].value, 0.5f);
}

TEST(MixControls, EveryControlRunsOnlyOnTheMessageThread)
{
    Loaded loaded(mixSong());
    ArrangementEngine& engine = loaded.engine;
    // Filled by the second thread and read only after the join, so it needs no lock.
    std::vector<std::string> refusals;
    std::thread other([&] {
        // The arguments in these calls are valid for the loaded song, so the calling thread is the
        // only ground for a refusal. Readers are held to the same rule as setters.
        refusals.push_back(refusalOf([&] { engine.setTrackMix("a", 1.0f, 0.0f, false, false); }));
        refusals.push_back(refusalOf([&] { engine.setSendGain("a", "s", 1.0f); }));
        refusals.push_back(refusalOf([&] { engine.setSendPreview("a", "s", std::nullopt); }));
        refusals.push_back(refusalOf([&] { engine.setPluginParameter("a", "fx-level", "amount", 0.5f); }));
        refusals.push_back(refusalOf([&] { engine.trackMeter("a"); }));
        refusals.push_back(refusalOf([&] { engine.trackMixState("a"); }));
        refusals.push_back(refusalOf([&] { engine.sendState("a", "s"); }));
        refusals.push_back(refusalOf([&] { engine.findAutomationBinding("a", "fx-level", "amount"); }));
        refusals.push_back(refusalOf([&] { engine.pluginSlotParameters("a", "fx-level"); }));
        refusals.push_back(refusalOf([&] { engine.pluginSlotParameters(mixSong(), "a", "fx-level"); }));
    });
    other.join();
    for (const std::string& refusal : refusals)
        EXPECT_EQ(refusal, "Arrangement controls must run on the main thread.");
}

} // namespace
} // namespace velmora
