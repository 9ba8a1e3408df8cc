// A MIDI controller learned for a stock effect's parameter in a shown workspace, playing
// on an output device or without one: the Mixer's insert menu and the links window's
// "A plug-in parameter..." list the slot's parameters, and a controller from the
// synthetic MIDI input then moves the parameter the engine plays and its open editor
// shows; the resting move becomes the slot's saved settings in one undo step. Menus are
// opened and chosen with clicks through the X server.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/live_editor_host.h"
#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/mixer/mixer_strip.h"
#include "desktop/workflow/midi_links_panel.h"
#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "desktop/workspace/workspace.h"
#include "engine/controls/mix_controls.h"
#include "instruments/editor/studio_editor.h"
#include "instruments/editor/studio_editor_control.h"
#include "patterns/legacy_migration.h"
#include "plugins/live_plugin_editor_window.h"
#include "plugins/plugin_identity.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

// A blank song with a stock delay on the master and a stock compressor and reverb on the
// drum kit: stock slots' keys are not their display names.
Song effectsSong()
{
    Song song = makeBlankSong("", SongSettings{});
    song.masterEffects = {makeStockEffectSlot("delay")};
    song.tracks.at(0).effects = {makeStockEffectSlot("compressor"), makeStockEffectSlot("reverb")};
    return song;
}

// The workspace shown as a window of its own, playing on a synthetic output device or none, with
// the program's stock effects and editor windows; a check's workspace takes the synthetic
// MIDI input as its controller.
struct LearnDesk {
    tests::PrivateUserFolders folders; // the program's settings and links are the test's own
    tests::DesktopWorkspace desk;
    tests::XServerInput x;
    juce::File linksFile = juce::File(folders.scratch.path.string()).getChildFile("MidiControllerLinks.json");

    explicit LearnDesk(bool outputDevice)
    {
        ws().midiLinksFileOverride = linksFile;
        ws().loadMidiLinks();
        auto& engine = ws().arrangementEngine();
        engine.useSyntheticDeviceType(
            std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Desk"}, 48000.0));
        engine.setProcessorFactory(makeArrangementProcessorFactory());
        hostLiveEditorWindows(engine);
        ws().audioDeviceInCheck = outputDevice; // else the song renders without a device
        ws().setSize(1600, 928);
        desk.show();
        ws().session().open(effectsSong(), std::nullopt, true, nullptr, nullptr);
        ws().refresh();
        ws().ensureAudioEngineReady();
    }
    ~LearnDesk() { ws().arrangementEngine().closePluginEditors(); }

    desktop::Workspace& ws() { return desk.ws(); }
    const PluginState& slot(const std::string& owner, std::size_t index)
    {
        const Song& song = ws().currentSong();
        return owner.empty() ? song.masterEffects.at(index) : song.findTrack(owner)->effects.at(index);
    }
    // The pointer rests on the open menu's item with this text a user's moment, so that
    // it lights (a submenu opens); false when no open menu shows it.
    juce::Component* pointAtMenuItem(const juce::String& text)
    {
        juce::Component* entry = nullptr;
        if (!tests::pumpUntil([&] { return (entry = tests::openMenuItemComponent(text)) != nullptr; }))
            return nullptr;
        x.moveTo(entry->getScreenBounds().getCentre());
        tests::pumpFor(300);
        return tests::openMenuItemComponent(text); // found again: the menu may have changed meanwhile
    }
    // Points at the item, then clicks it.
    bool chooseMenuItem(const juce::String& text)
    {
        juce::Component* entry = pointAtMenuItem(text);
        if (entry == nullptr)
            return false;
        x.click(*entry);
        return true;
    }
    bool menusClosed()
    {
        return tests::pumpUntil([] { return tests::openMenuItemTexts().isEmpty(); });
    }
    // The open menu's texts once it shows `expected` (or its time ran out).
    juce::StringArray menuShowing(const juce::String& expected)
    {
        tests::pumpUntil([&] { return tests::openMenuItemTexts().contains(expected); });
        return tests::openMenuItemTexts();
    }
    void controller(int value) { ws().live().sendSyntheticMidi("test-controller", 0xB0, 21, value, 0.0); }
    // The engine's current normalised value of a slot's parameter; -1 when it lists none.
    float engineValue(const std::string& owner, const std::string& slotKey, const std::string& parameter)
    {
        for (const PluginSlotParameter& p : ws().arrangementEngine().pluginSlotParameters(owner, slotKey))
            if (p.parameterId == parameter)
                return p.value;
        return -1.0f;
    }
};

// The cell of the open editor window of the slot that edits the parameter.
StudioEditor::Control* editorCell(const std::string& slotKey, const juce::String& parameter)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<arrangement_detail::LivePluginEditorWindow*>(desktop.getComponent(i)))
            if (window->slot() == slotKey && window->content() != nullptr)
                if (auto* editor = dynamic_cast<StudioEditor*>(window->content()->surface().editorComponent()))
                    for (const auto& control : editor->parameterControls())
                        if (control->editedParameter().getParameterID() == parameter)
                            return control.get();
    return nullptr;
}

TEST(PluginParameterLearn, BothMenusListAStockEffectsParametersAndALearnedControllerMovesIt)
{
    struct Case {
        const char* name;
        bool outputDevice;
        std::string owner;
        std::size_t slotIndex;
        bool fromLinksWindow;
        juce::StringArray parameters; // as the menu lists them
        juce::String chosen;
        juce::String parameterId;
        const char* label;
    };
    const Case cases[] = {
        {"the master's delay from its insert menu",
         true,
         "",
         0,
         false,
         {"Time (ms)", "Feedback", "Wet mix", "Tempo sync (off/on)"},
         "Feedback",
         "feedback",
         "Master \xc2\xb7 Velmora Delay \xc2\xb7 Feedback"},
        {"a track's reverb from the links window",
         true,
         "drum-kit",
         1,
         true,
         {"Room size", "Damping", "Wet mix", "Stereo width"},
         "Damping",
         "damping",
         "Drum kit \xc2\xb7 Velmora Reverb \xc2\xb7 Damping"},
        {"the master's delay without an output device",
         false,
         "",
         0,
         false,
         {"Time (ms)", "Feedback", "Wet mix", "Tempo sync (off/on)"},
         "Wet mix",
         "mix",
         "Master \xc2\xb7 Velmora Delay \xc2\xb7 Wet mix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LearnDesk f(c.outputDevice);
        ASSERT_TRUE(f.x.ready()) << "the display has no XTEST extension";
        desktop::Workspace& ws = f.ws();
        ASSERT_TRUE(ws.arrangementEngine().isLoaded());
        ASSERT_EQ(ws.arrangementEngine().isLiveOutputReady(), c.outputDevice);
        const PluginState before = f.slot(c.owner, c.slotIndex);
        ASSERT_NE(before.id, before.name);

        if (c.fromLinksWindow) {
            ws.showMidiControllerLinks();
            auto* panel = dynamic_cast<desktop::MidiLinksPanel*>(ws.midiControllerLinksWindow()->getContentComponent());
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(tests::pumpUntil([&] { return panel->learnControl().isShowing(); }));
            tests::pumpFor(300);
            f.x.click(panel->learnControl());
            ASSERT_TRUE(f.chooseMenuItem("A plug-in parameter..."));
            ASSERT_NE(f.pointAtMenuItem("Drum kit"), nullptr); // opens its submenu
            ASSERT_TRUE(f.chooseMenuItem(juce::String::fromUTF8(before.name.c_str())));
        } else {
            ws.setActivePanel(3); // the Mixer, expanded so that its inserts show
            ws.setEditorExpanded(true);
            juce::Component* insert = nullptr;
            ASSERT_TRUE(tests::pumpUntil([&] {
                const desktop::Mixer::Strip* master = ws.mixerPanel().master();
                insert = master != nullptr && master->insertButtons.size() > c.slotIndex
                    ? master->insertButtons[c.slotIndex].get()
                    : nullptr;
                return insert != nullptr && insert->isShowing();
            }));
            tests::pumpFor(300);
            f.x.click(*insert);
            ASSERT_TRUE(f.chooseMenuItem("Learn MIDI controller for a parameter..."));
        }
        const juce::StringArray listed = f.menuShowing(c.chosen);
        EXPECT_TRUE(listed.contains("Learn MIDI controller for a parameter")) << listed.joinIntoString(" | ");
        for (const juce::String& parameter : c.parameters)
            EXPECT_TRUE(listed.contains(parameter)) << parameter << " in " << listed.joinIntoString(" | ");
        ASSERT_TRUE(f.chooseMenuItem(c.chosen));
        ASSERT_TRUE(f.menusClosed());
        ASSERT_TRUE(ws.isMidiLearning());
        EXPECT_EQ(ws.midiLearnTargetShown().plugin, before.id);
        EXPECT_EQ(ws.midiLearnTargetShown().label, c.label);

        // The slot's editor is open, as a user watching the knob has it.
        ws.showOwnerPlugin(c.owner, before.id);
        ASSERT_TRUE(tests::pumpUntil([&] { return editorCell(before.id, c.parameterId) != nullptr; }));

        f.controller(10); // learned, not applied
        ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isMidiLearning(); })) << ws.statusLine().getText();
        ASSERT_EQ(ws.midiLinkList().size(), 1u);
        EXPECT_EQ(ws.midiLinkList()[0].target.plugin, before.id);
        EXPECT_GT(std::abs(f.engineValue(c.owner, before.id, c.parameterId.toStdString()) - 10.0f / 127.0f), 1.0e-3f)
            << "the learned event is not applied";
        const auto steps = ws.session().undoCount();

        f.controller(100);
        const float expected = 100.0f / 127.0f;
        EXPECT_TRUE(tests::pumpUntil([&] {
            return std::abs(f.engineValue(c.owner, before.id, c.parameterId.toStdString()) - expected) < 1.0e-5f;
        })) << ws.statusLine().getText();
        StudioEditor::Control* cell = editorCell(before.id, c.parameterId);
        ASSERT_NE(cell, nullptr);
        EXPECT_NEAR(static_cast<juce::AudioProcessorParameter&>(cell->editedParameter()).getValue(), expected, 1.0e-5f)
            << "the instance the engine plays";
        const double plain = cell->editedParameter().convertFrom0to1(expected);
        EXPECT_TRUE(tests::pumpUntil([&] { return std::abs(cell->knobSlider().getValue() - plain) < 1.0e-3; }))
            << "the editor shows " << cell->knobSlider().getValue() << ", not " << plain;

        // At rest, the move is saved into the slot as one undo step.
        EXPECT_TRUE(tests::pumpUntil([&] { return f.slot(c.owner, c.slotIndex).state != before.state; }));
        EXPECT_EQ(ws.session().undoCount(), steps + 1);
        EXPECT_NEAR(f.engineValue(c.owner, before.id, c.parameterId.toStdString()), expected, 1.0e-5f);
    }
}

} // namespace
} // namespace velmora
