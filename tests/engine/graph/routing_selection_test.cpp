/*
 * Checks which plug-in slots of a song are chosen for loading, first by calling the selection
 * directly and then through the engine's load and reload. A fake host supplies the factory whose
 * callbacks say whether a module exists, create an instance and give the catalogue's refusal, and
 * its counters show what was really created. Small builders make the slots and tracks, so a test
 * sets just the flags that matter to it. The callbacks point back into the host, so the host has
 * to outlive the factories and engines that use them.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/graph/plugin_slot.h"
#include "engine/graph/routing_selection.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using arrangement_detail::EngineProcessorFactory;
using arrangement_detail::RoutingSelection;
using arrangement_detail::selectLoadableSlots;
using tests::refusalOf;

// Used by the fake catalogue and by the expectations alike, so a test compares the text that came
// out of the selection or the loader with the one the host gave.
std::string refusalFor(const std::string& name)
{
    return name + " was not loaded: its module is not catalogued.";
}

// Fake effects for built-in slots and for hosted modules the host finds; the catalogue
// refuses the modules in `refused`. Counts the hosted instances it creates.
struct CataloguedHost {
    tests::FakeEffectHost effects;
    // Looked up by the file named in a slot's description, while `refused` is looked up by the
    // slot's own identifier. The two agree for slots that hostedEffect builds without its third
    // argument.
    std::set<std::string> installed;
    std::set<std::string> refused;
    int hostedCreated = 0;

    EngineProcessorFactory factory()
    {
        // Starts from the fake effects' factory and replaces three callbacks. They capture `this`,
        // so the host must stay at its address while a factory is in use; a later change to its
        // sets shows at the next call, and several factories share one counter.
        EngineProcessorFactory f = effects.factory();
        f.pluginStillExists = [this](const juce::PluginDescription& d) {
            return installed.count(d.fileOrIdentifier.toStdString()) != 0;
        };
        f.createInstance = [this](const juce::PluginDescription& d, double, int,
                                  juce::String&) -> std::unique_ptr<juce::AudioPluginInstance> {
            // Counts calls apart from `effects.made`, so a test can tell hosted modules from
            // built-in effects. Whatever the description names, the result is the same fake gain
            // effect.
            ++hostedCreated;
            return std::make_unique<tests::FakeEffect>("gain.0.5", 0);
        };
        f.catalogRefusal = [this](const PluginState& slot) {
            // An empty text means that the catalogue does not object.
            return refused.count(slot.identifier) != 0 ? refusalFor(slot.name) : std::string();
        };
        return f;
    }
};

// Builds a VST3 slot whose stored description normally names the same file as its identifier.
// Passing `describes` makes the two differ, which is how a malformed identity is produced.
PluginState hostedEffect(const std::string& identifier, const std::string& name, const std::string& describes = {})
{
    juce::PluginDescription description;
    description.name = name;
    description.fileOrIdentifier = describes.empty() ? identifier : describes;
    description.pluginFormatName = "VST3";
    PluginState slot;
    slot.id = "fx-" + name;
    slot.name = name;
    slot.format = "VST3";
    slot.identifier = identifier;
    slot.descriptionXml =
        description.createXml()->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    return slot;
}

// Names a module its description does not: the identity is malformed.
PluginState malformedEffect(const std::string& name)
{
    // The name must not be "Other", or identifier and description would match and the slot would
    // be well formed.
    return hostedEffect("/usr/lib/vst3/" + name + ".vst3", name, "/usr/lib/vst3/Other.vst3");
}

Track trackWith(const std::string& id, std::vector<PluginState> effects)
{
    Track track = tests::audioTrack(id);
    // The id doubles as the track's name, which is the prefix the engine puts before a playback
    // warning, as in "Keys: ...".
    track.name = id;
    track.effects = std::move(effects);
    return track;
}

std::vector<std::string> identifiersOf(const std::vector<PluginState>& slots)
{
    std::vector<std::string> identifiers;
    for (const PluginState& slot : slots)
        identifiers.push_back(slot.identifier);
    return identifiers;
}

TEST(RoutingSelection, FrozenAndSilencedChannelsLoadNothingAndTheCatalogueRefusesWithItsWarning)
{
    CataloguedHost host;
    // "/gone.vst3" is left out on purpose: its slot must end up neither loadable nor refused, as a
    // module that is simply not there.
    host.installed = {"/lead.vst3", "/bypassed.vst3", "/pad.vst3", "/muted.vst3",
                      "/kit.vst3",  "/refused.vst3",  "/bus.vst3"};
    host.refused = {"/refused.vst3"};
    const EngineProcessorFactory factory = host.factory();

    Song song;
    PluginState bypassed = hostedEffect("/bypassed.vst3", "Bypassed");
    bypassed.bypassed = true;
    Track lead = trackWith("lead",
                           {hostedEffect("/lead.vst3", "Lead"), hostedEffect("/gone.vst3", "Gone"), bypassed,
                            tests::fakeEffectSlot("gain.2")});
    // A solo on any song track brings the solo rule into play offline, which is what silences
    // "pad" although it is not muted itself.
    lead.soloed = true;
    Track muted = trackWith("muted", {hostedEffect("/muted.vst3", "Muted")});
    muted.muted = true;
    Track kitMember = trackWith("kit", {hostedEffect("/kit.vst3", "Kit")});
    kitMember.muted = true;
    // Muted and outside the solo, yet expected to stay loadable offline because it belongs to the
    // kit owned by "lead".
    kitMember.sharedKitOwnerId = "lead";
    Track refused = trackWith("refused", {hostedEffect("/refused.vst3", "Refused")});
    // Soloed so that the offline case still reaches this slot; otherwise the track would be silent
    // there and no refusal would be recorded.
    refused.soloed = true;
    song.tracks = {lead,      trackWith("pad", {hostedEffect("/pad.vst3", "Pad")}), muted,
                   kitMember, trackWith("frozen", {malformedEffect("Frozen")}), // never looked at
                   refused};
    FrozenTrackPair pair;
    pair.sourceTrackId = "frozen";
    song.frozenTracks.push_back(pair);
    // The flag vectors of the selection follow this order: lead, pad, muted, kit, frozen, refused,
    // bus. The bus exists here but not in `song.tracks`, so it has index 6 and no song track
    // behind it.
    std::vector<Track> channelTracks = song.tracks;
    channelTracks.push_back(trackWith("bus", {hostedEffect("/bus.vst3", "Bus")})); // a routing node's channel

    struct Case {
        bool offlineExport;
        std::vector<bool> silenced;
        std::vector<std::string> loadable;
    };
    const std::vector<Case> cases{
        // Live mute and solo change at any time: nothing is silenced.
        {false,
         {false, false, false, false, false, false, false},
         {"/lead.vst3", "/pad.vst3", "/muted.vst3", "/kit.vst3", "/bus.vst3"}},
        // Offline, muted tracks and song tracks outside the solo are silent; kit members
        // and routing nodes are not left out by the solo.
        {true, {false, true, true, false, true, false, false}, {"/lead.vst3", "/kit.vst3", "/bus.vst3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offlineExport ? "offline" : "live");
        const RoutingSelection selection = selectLoadableSlots(factory, song, channelTracks, c.offlineExport);
        // Freezing does not depend on the mode: index 4 is set both live and offline, and its
        // malformed slot never raises an error.
        EXPECT_EQ(selection.frozen, (std::vector<bool>{false, false, false, false, true, false, false}));
        EXPECT_EQ(selection.pluginsSilenced, c.silenced);
        EXPECT_EQ(identifiersOf(selection.loadable), c.loadable);
        // An assertion that stops the test, since the next line reads element 0.
        ASSERT_EQ(selection.refused.size(), 1u);
        EXPECT_EQ(selection.refused[0].first.identifier, "/refused.vst3");
        // Track 5 is "refused" and track 0 is "lead", whose first slot is loadable and so has an
        // empty refusal.
        EXPECT_EQ(selection.refusalOf(song.tracks[5].effects[0]), refusalFor("Refused"));
        EXPECT_EQ(selection.refusalOf(song.tracks[0].effects[0]), "");
        EXPECT_FALSE(selection.contains(song.tracks[5].effects[0]));
    }
    EXPECT_EQ(host.hostedCreated, 0); // choosing loads nothing
}

TEST(RoutingSelection, AMalformedIdentityRefusesTheLoadWhileTheOldGraphKeepsPlaying)
{
    // Declaration order matters for teardown: the engine goes first, then the host its factory
    // points into, and the session last.
    tests::GuiSession gui;
    CataloguedHost host;
    host.installed = {"/fx.vst3"};
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    Song song;
    song.arrangementBars = 1;
    song.tracks.push_back(trackWith("a", {tests::fakeEffectSlot("dc.0.25"), hostedEffect("/fx.vst3", "Fx")}));
    engine.load(song, false, 48000.0);
    engine.play();
    std::vector<float> left(512), right(512);
    engine.processDeterministic(left.data(), right.data(), 512);
    const std::vector<float> before = left;
    // A silent reference block would make the later comparisons pass even if the old graph had
    // stopped sounding.
    ASSERT_NE(before[100], 0.0f);
    // Both counts are taken after the good load, so any growth later on comes from a refused one.
    const std::size_t made = host.effects.made.size();
    const int hosted = host.hostedCreated;

    // The malformed slot sits after slots that could load: nothing of the new song is made.
    Song broken = song;
    broken.tracks.push_back(trackWith("b", {tests::fakeEffectSlot("gain.3"), malformedEffect("Echo")}));
    // Load and reload must both refuse and leave the engine loaded, playing and unchanged.
    for (const bool reload : {false, true}) {
        EXPECT_EQ(refusalOf<std::runtime_error>(
                      [&] { reload ? engine.reload(broken, false, 48000.0) : engine.load(broken, false, 48000.0); },
                      "(loaded)"),
                  "Invalid plug-in identity: Echo");
        EXPECT_TRUE(engine.isLoaded());
        EXPECT_TRUE(engine.isPlaying());
        EXPECT_EQ(host.effects.made.size(), made);
        EXPECT_EQ(host.hostedCreated, hosted);
        // Overwrites `left` with a fresh block from the graph that is still in place, so the
        // comparison does not look at old samples.
        engine.processDeterministic(left.data(), right.data(), 512);
        EXPECT_EQ(left, before); // the same constant through the same channel
    }

    // Frozen, the same track is not looked at and the song loads.
    FrozenTrackPair pair;
    pair.sourceTrackId = "b";
    broken.frozenTracks.push_back(pair);
    engine.load(broken, false, 48000.0);
    EXPECT_TRUE(engine.isLoaded());
}

TEST(RoutingSelection, ASlotTheCatalogueRefusesIsSkippedWithItsWarningAndNeverCreated)
{
    tests::GuiSession gui;
    CataloguedHost host;
    host.installed = {"/good.vst3", "/refused.vst3"};
    // The module is installed as well, so its refusal can only come from the catalogue and not
    // from a missing file.
    host.refused = {"/refused.vst3"};
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    Song song;
    song.arrangementBars = 1;
    song.tracks.push_back(
        trackWith("Keys", {hostedEffect("/refused.vst3", "Refused"), hostedEffect("/good.vst3", "Good")}));
    engine.load(song, false, 48000.0);
    EXPECT_EQ(engine.playbackWarnings(), std::vector<std::string>{"Keys: " + refusalFor("Refused")});
    // One instance for two slots: the good one behind the refused slot was still created.
    EXPECT_EQ(host.hostedCreated, 1);

    // The loader asks the catalogue again right before it creates the instance.
    const EngineProcessorFactory factory = host.factory();
    // Calls the loader directly, without a selection before it. The refusal arrives as an
    // exception whose text has no track name in front, and the unchanged count below shows that it
    // came before the creation.
    EXPECT_EQ(refusalOf<std::runtime_error>([&] {
                  arrangement_detail::loadArrangementPluginSlot(factory, hostedEffect("/refused.vst3", "Refused"),
                                                                false, 48000.0, false, false);
              }),
              refusalFor("Refused"));
    EXPECT_EQ(host.hostedCreated, 1);
}

} // namespace
} // namespace velmora
