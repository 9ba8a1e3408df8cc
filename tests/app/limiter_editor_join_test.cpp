/*
 * Loads a one-track song into a real arrangement engine, opens the engine's own editor window on a
 * limiter slot and drives the studio editor found inside it. The first round has the limiter
 * alone, so the editor shows a setup cell whose button must reach the callback given to
 * showPluginEditor. The second round adds the input gain to the slots first, so the editor has a
 * linked knob instead, and moving it must change the processor the engine is playing.
 */
#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "app/engine_test_access.h"
#include "app/live_editor_host.h"
#include "engine/arrangement/arrangement_engine.h"
#include "instruments/editor/studio_editor.h"
#include "instruments/editor/studio_editor_control.h"
#include "plugins/limiter_input_gain.h"
#include "plugins/live_plugin_editor_window.h"
#include "plugins/plugin_identity.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/gui_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

Song songWithEffects(std::vector<PluginState> effects)
{
    Song song;
    song.arrangementBars = 1;
    Track track = tests::audioTrack("a");
    track.effects = std::move(effects);
    song.tracks.push_back(track);
    return song;
}

// The studio editor of the engine's one open editor window.
StudioEditor* openStudioEditor()
{
    // Windows are found through the desktop, and the first one with content decides: if its
    // surface holds another kind of editor, the result is null and no later window is tried.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<arrangement_detail::LivePluginEditorWindow*>(desktop.getComponent(i)))
            if (window->content() != nullptr)
                return dynamic_cast<StudioEditor*>(window->content()->surface().editorComponent());
    return nullptr;
}

// The engine's own window of a stock limiter, from the song's slots to the editor's cells.
TEST(LimiterEditorJoin, TheEnginesLimiterWindowOffersOrEditsItsInputGain)
{
    tests::GuiSession gui;
    const PluginState limiter = makeStockEffectSlot("limiter");
    ASSERT_NE(limiter.id, limiter.name); // the engine and the link name the slot's id, not its display name
    // Declared outside both rounds because each engine's callback holds a reference to it.
    int adds = 0;
    {
        ArrangementEngine engine;
        engine.setProcessorFactory(makeArrangementProcessorFactory());
        hostLiveEditorWindows(engine);
        engine.load(songWithEffects({limiter}), false, 48000.0);
        ASSERT_TRUE(engine.showPluginEditor(
            "a", limiter.id, nullptr, [&adds] { ++adds; }, nullptr));
        auto* editor = openStudioEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->linkedInputGainControl(), nullptr);
        ASSERT_TRUE(editor->inputGainSetupCell().isVisible());
        editor->inputGainSetupCell().addButton.triggerClick();
        // triggerClick posts the click as a message, so adds stays 0 until the message loop has
        // run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
        EXPECT_EQ(adds, 1);
        // openStudioEditor takes the first window it finds, so this one has to be gone before the
        // second engine opens its own.
        engine.closePluginEditors();
    }

    std::vector<PluginState> effects{limiter};
    addLimiterInputGain(effects, limiter.id);
    ArrangementEngine engine;
    engine.setProcessorFactory(makeArrangementProcessorFactory());
    hostLiveEditorWindows(engine);
    engine.load(songWithEffects(effects), false, 48000.0);
    ASSERT_TRUE(engine.showPluginEditor(
        "a", limiter.id, nullptr, [&adds] { ++adds; }, nullptr));
    auto* editor = openStudioEditor();
    ASSERT_NE(editor, nullptr);
    auto* linked = editor->linkedInputGainControl();
    ASSERT_NE(linked, nullptr);
    // The front slot after addLimiterInputGain is the one the knob is expected to drive, not the
    // limiter whose window is open.
    auto* playing = testPluginAccess(engine, "a", effects.front().id);
    ASSERT_NE(playing, nullptr);
    // Synchronous notification runs the slider's listeners before setValue returns, so the
    // parameter can be read next without running the message loop.
    linked->knobSlider().setValue(4.5, juce::sendNotificationSync);
    const auto& parameters = playing->getParameters();
    const auto makeup = std::find_if(parameters.begin(), parameters.end(), [](auto* parameter) {
        return dynamic_cast<juce::AudioParameterFloat*>(parameter)->getParameterID() == "makeup";
    });
    ASSERT_NE(makeup, parameters.end());
    EXPECT_FLOAT_EQ(dynamic_cast<juce::AudioParameterFloat*>(*makeup)->get(), 4.5f);
    EXPECT_TRUE(engine.hasPendingPluginEdits());
    engine.closePluginEditors();
}

} // namespace
} // namespace velmora
