/*
 * Checks how the arrangement engine's plug-in instances are reached from outside: through the test
 * access that looks one up by channel and slot, and through the editor windows the engine holds.
 * Factories made by the tests supply fake plug-ins and remember what they built, so a lookup can
 * be compared with the very instance the engine received. The songs are loaded without a device,
 * except where the refusal on a hardware graph is tested. The editor test follows one slot through
 * showing, changing, committing, discarding and closing.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/engine_test_access.h"
#include "app/live_editor_host.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/engine_impl.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/engine/kit_fixtures.h"
#include "tests/engine/live_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::FakeEffectHost;
using tests::fakeEffectSlot;

// One bar with a single audio track "a" and a single effect in slot "fx-level", so that loading it
// makes exactly one plug-in.
Song levelSong()
{
    Song song;
    song.arrangementBars = 1;
    Track track = tests::audioTrack("a");
    track.effects.push_back(fakeEffectSlot("level", 0, "fx-level"));
    song.tracks.push_back(track);
    return song;
}

TEST(EnginePluginJoins, TestAccessFindsTheInstanceTheEnginePlays)
{
    tests::GuiSession gui;
    FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(levelSong(), false, 48000.0);
    ASSERT_EQ(host.made.size(), 1u);
    EXPECT_EQ(testPluginAccess(engine, "a", "fx-level"), host.made[0]);
    EXPECT_EQ(tests::refusalOf([&] { testPluginAccess(engine, "a", "fx-missing"); }),
              "The requested test plug-in is not present in this graph.");
    EXPECT_EQ(tests::refusalOf([&] { testPluginAccess(engine, "", "fx-level"); }),
              "The requested test plug-in is not present in this graph."); // the master holds no slot

    ArrangementEngine live;
    // A fake device with one output takes the place of a sound card, so the hardware case runs on
    // machines without one.
    live.useSyntheticDeviceType(std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Out"}, 48000.0));
    live.setProcessorFactory(host.factory());
    live.load(levelSong(), true, 48000.0);
    EXPECT_EQ(tests::refusalOf([&] { testPluginAccess(live, "a", "fx-level"); }),
              "Plugin test access cannot run on a hardware graph.");
}

// The access finds a slot where the engine plays it: a shared kit owner's inserts on
// the kit's mix bus, a kit member's sound in its kit's instrument, a member's own
// inserts on its own channel.
TEST(EnginePluginJoins, TestAccessFindsSlotsTheEnginePlaysOnAnotherNode)
{
    tests::GuiSession gui;
    // Maps a slot's id to the instance built for it. The factory captures the map by reference, so
    // it is declared before the engine and outlives it.
    std::map<std::string, juce::AudioProcessor*> made;
    ArrangementEngine engine;
    engine.setProcessorFactory(
        tests::builtinFactory([&made](const PluginState& state) -> std::unique_ptr<juce::AudioPluginInstance> {
            std::unique_ptr<juce::AudioPluginInstance> instance;
            // The kit's instrument needs drum pads for the snare to be played through it; other
            // slots get a plain fake effect.
            if (state.identifier == "velmora.instrument.drumsynth")
                instance = std::make_unique<tests::WithDrumPads<tests::MidiCatcher>>();
            else
                instance = std::make_unique<tests::FakeEffect>(state.identifier, 0);
            // The raw pointer is noted before ownership passes to the caller, so it is good for
            // comparison just as long as the engine keeps the instance.
            made[state.id] = instance.get();
            return instance;
        }));
    Song song;
    song.arrangementBars = 1;
    Track kit = tests::midiTrack("kit", false);
    kit.sharedKit = true;
    kit.instrument = tests::instrumentSlot("Drums", "Drums", "velmora.instrument.drumsynth");
    kit.effects = {fakeEffectSlot("level", 0, "KitFx")};
    Track snare = tests::midiTrack("snare", false);
    // The snare names the kit as its owner and a pad note in it, and has no instrument slot set
    // here. That is why "Drums" must be found from either channel.
    snare.sharedKitOwnerId = "kit";
    snare.kitPadNote = 38;
    snare.effects = {fakeEffectSlot("level", 0, "SnareFx")};
    song.tracks = {kit, snare};
    engine.load(song, false, 48000.0);

    const struct {
        const char* channel;
        const char* slot;
    } cases[] = {{"kit", "KitFx"}, {"kit", "Drums"}, {"snare", "Drums"}, {"snare", "SnareFx"}};
    for (const auto& c : cases) {
        ASSERT_EQ(made.count(c.slot), 1u) << c.slot;
        juce::AudioProcessor* found = nullptr;
        std::string refusal;
        // A refusal is caught and kept as text. The pointer then stays null, the comparison fails
        // with the reason in its message, and the remaining cases still run.
        try {
            found = testPluginAccess(engine, c.channel, c.slot);
        } catch (const std::exception& error) {
            refusal = error.what();
        }
        EXPECT_EQ(found, made[c.slot]) << c.channel << " " << c.slot << ": " << refusal;
    }
    EXPECT_EQ(tests::refusalOf([&] { testPluginAccess(engine, "snare", "KitFx"); }),
              "The requested test plug-in is not present in this graph."); // the kit's inserts are not the member's
}

TEST(EnginePluginJoins, TheEngineOwnsRealEditorWindowsThatSaveThroughItsCapture)
{
    tests::GuiSession gui;
    FakeEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    // Set before an editor is asked for, so that showPluginEditor has real windows to open.
    hostLiveEditorWindows(engine);
    engine.load(levelSong(), false, 48000.0);
    const std::string slot = levelSong().tracks[0].effects[0].id; // the slot's key, not its display name
    int saves = 0;
    ASSERT_TRUE(engine.showPluginEditor(
        "a", slot, [&](const PluginState& state) { saves += state.id == slot ? 1 : 0; }, nullptr, nullptr));
    EXPECT_TRUE(engine.showPluginEditor("a", slot, nullptr, nullptr, nullptr)); // brought forward, not doubled
    ASSERT_EQ(engine.impl().editorWindows.size(), 1u);
    EXPECT_FALSE(engine.hasPendingPluginEdits());

    // A parameter change made by the plug-in itself marks the editor as pending. Committing calls
    // the save callback once and clears the mark, while the window stays open.
    host.made[0]->level->setValueNotifyingHost(0.25f);
    EXPECT_TRUE(engine.hasPendingPluginEdits());
    EXPECT_TRUE(engine.commitPluginEditors());
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(engine.hasPendingPluginEdits());

    host.made[0]->level->setValueNotifyingHost(0.5f);
    // The one pending change is dropped: the window goes away and the save count stays at 1.
    EXPECT_EQ(engine.discardPluginEdits(), 1);
    EXPECT_TRUE(engine.impl().editorWindows.empty());
    EXPECT_EQ(saves, 1);

    // Opened again because discarding closed the window, and closePluginEditors needs one to
    // close.
    ASSERT_TRUE(engine.showPluginEditor("a", slot, nullptr, nullptr, nullptr));
    engine.closePluginEditors();
    EXPECT_TRUE(engine.impl().editorWindows.empty());
}

} // namespace
} // namespace velmora
