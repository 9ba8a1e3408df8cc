// A MIDI controller learned for a stock effect's parameter in a shown workspace, playing
// on an output device or without one: the Mixer's insert menu and the links window's
// "A plug-in parameter..." list the slot's parameters, and a controller from the
// synthetic MIDI input then moves the parameter the engine plays and its open editor
// shows; the resting move becomes the slot's saved settings in one undo step. Menus are
// opened and chosen with clicks through the X server.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/live_editor_host.h"
#include "app/velmora_application.h"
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
#include "project_format/project_package_save.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/jack_test_client.h"
#include "tests/support/private_jack_server.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/setup_skip.h"
#include "tests/support/window_focus.h"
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

// The pointer rests on the open menu's item with this text a user's moment, so that it
// lights (a submenu opens); null when no open menu shows it.
juce::Component* pointAtOpenMenuItem(tests::XServerInput& x, const juce::String& text)
{
    juce::Component* entry = nullptr;
    if (!tests::pumpUntil([&] { return (entry = tests::openMenuItemComponent(text)) != nullptr; }))
        return nullptr;
    x.moveTo(entry->getScreenBounds().getCentre());
    tests::pumpFor(300);
    return tests::openMenuItemComponent(text); // found again: the menu may have changed meanwhile
}

// Points at the item, then clicks it.
bool chooseOpenMenuItem(tests::XServerInput& x, const juce::String& text)
{
    juce::Component* entry = pointAtOpenMenuItem(x, text);
    if (entry == nullptr)
        return false;
    x.click(*entry);
    return true;
}

bool openMenusClosed()
{
    return tests::pumpUntil([] { return tests::openMenuItemTexts().isEmpty(); });
}

// The open menu's texts once it shows `expected` (or its time ran out).
juce::StringArray openMenuShowing(const juce::String& expected)
{
    tests::pumpUntil([&] { return tests::openMenuItemTexts().contains(expected); });
    return tests::openMenuItemTexts();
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
    juce::Component* pointAtMenuItem(const juce::String& text) { return pointAtOpenMenuItem(x, text); }
    bool chooseMenuItem(const juce::String& text) { return chooseOpenMenuItem(x, text); }
    bool menusClosed() { return openMenusClosed(); }
    juce::StringArray menuShowing(const juce::String& expected) { return openMenuShowing(expected); }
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
            // A menu closes at once while no window of the program holds the system's focus.
            ASSERT_TRUE(tests::holdWindowFocus(*panel)) << "the window never got the window system's focus";
            tests::pumpFor(300);
            f.x.click(panel->learnControl());
            ASSERT_TRUE(f.chooseMenuItem("A plug-in parameter..."));
            ASSERT_NE(f.pointAtMenuItem("Drum kit"), nullptr); // opens its submenu
            ASSERT_TRUE(f.chooseMenuItem(juce::String::fromUTF8(before.name.c_str())));
        } else {
            ws.setActivePanel(3); // the Mixer, expanded so that its inserts show
            ws.setEditorExpanded(true);
            juce::Component* insert = nullptr;
            const auto insertShows = [&] {
                const desktop::Mixer::Strip* master = ws.mixerPanel().master();
                insert = master != nullptr && master->insertButtons.size() > c.slotIndex
                    ? master->insertButtons[c.slotIndex].get()
                    : nullptr;
                return insert != nullptr && insert->isShowing();
            };
            ASSERT_TRUE(tests::pumpUntil(insertShows));
            ASSERT_TRUE(tests::holdWindowFocus(ws)) << "the window never got the window system's focus";
            tests::pumpFor(300);
            // The mixer may have rebuilt its strips meanwhile: the button is found again.
            ASSERT_TRUE(tests::pumpUntil(insertShows));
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

// The program started as a user starts it, with a saved song on its command line: the
// output opens at the first Play, so right after the song opens no graph plays its
// effects, with no JACK server at all or with one running. The Mixer's insert menus of
// the Drum Kit's EQ and of the Shared Reverb return, and the links window's Shared Delay,
// list their parameters all the same; a controller learned for the EQ then moves what
// the engine plays once Play has opened the output, and its resting move is saved.
TEST(PluginParameterLearn,
     RightAfterTheProgramOpensASongItsEffectsListTheirParametersAndALinkActsOncePlayOpensTheOutput)
{
    // Without a server of the test's own, JACK is asked for one that does not run.
    struct NoJackServer {
        NoJackServer() { setenv("JACK_DEFAULT_SERVER", ("velmora-test-none-" + std::to_string(getpid())).c_str(), 1); }
        ~NoJackServer() { unsetenv("JACK_DEFAULT_SERVER"); }
    };
    struct Case {
        const char* name;
        bool jackServer;
    };
    const Case cases[] = {{"with no JACK server", false}, {"with a JACK server, before the first Play", true}};

    tests::ScratchFolder folder;
    Song saved = createProjectFromTemplate("trap", true, "");
    saved.tracks.at(0).effects.push_back(makeStockEffectSlot("eq")); // the Drum Kit owns the kit
    const auto package = folder.path / "Trap demo.vlmp";
    saveProjectPackage(saved, package);
    const std::string drumKit = saved.tracks.at(0).id;
    const PluginState eq = saved.tracks.at(0).effects.back();
    const auto nodeNamed = [&](const std::string& name) {
        for (const RoutingNode& node : saved.routingNodes)
            if (node.name == name)
                return node;
        throw std::logic_error("the demo has no " + name);
    };
    const RoutingNode reverb = nodeNamed("Shared Reverb");
    const RoutingNode delay = nodeNamed("Shared Delay");
    ASSERT_EQ(saved.tracks.at(0).name, "Drum Kit");
    ASSERT_TRUE(saved.tracks.at(0).sharedKit);
    ASSERT_FALSE(reverb.effects.empty());
    ASSERT_FALSE(delay.effects.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<tests::PrivateJackServer> server;
        std::unique_ptr<NoJackServer> noServer;
        if (c.jackServer) {
            if (!tests::jackdInstalled())
                VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
            server = std::make_unique<tests::PrivateJackServer>();
            ASSERT_TRUE(server->running());
            ASSERT_TRUE(tests::pumpUntil([] { return tests::JackTestClient("VelmoraProbe", 0, 0, 0).opened(); }))
                << "the JACK server did not start";
        } else {
            noServer = std::make_unique<NoJackServer>();
        }
        tests::GuiSession gui;
        tests::PrivateUserFolders user;
        tests::XServerInput x;
        ASSERT_TRUE(x.ready()) << "the display has no XTEST extension";
        Application application;
        application.initialise("\"" + juce::String(package.string()) + "\"");
        ASSERT_NE(application.mainWindow(), nullptr);
        desktop::Workspace& ws = application.mainWindow()->workspace();
        ArrangementEngine& engine = ws.arrangementEngine();
        ASSERT_TRUE(tests::pumpUntil([&] {
            return ws.session().projectPath() == package && !ws.isJobRunning() && ws.isShowing();
        })) << ws.statusLine().getText();
        ASSERT_FALSE(engine.isLoaded()) << "the output opens at the first Play";

        // The Mixer, expanded so that the inserts show, with the strip scrolled into view.
        ws.setActivePanel(3);
        ws.setEditorExpanded(true);
        const auto insertOf = [&](const std::string& channel) -> juce::Component* {
            juce::Component* insert = nullptr;
            tests::pumpUntil([&] {
                for (const auto& strip : ws.mixerPanel().trackStrips())
                    if (strip->channel() == channel && !strip->insertButtons.empty()) {
                        ws.mixerPanel().stripsView().setViewPosition(strip->getX(), 0);
                        insert = strip->insertButtons.front().get();
                    }
                return insert != nullptr && insert->isShowing();
            });
            tests::pumpFor(300);
            return insert;
        };
        const auto expectListed = [](const juce::StringArray& listed, const juce::StringArray& parameters) {
            EXPECT_TRUE(listed.contains("Learn MIDI controller for a parameter")) << listed.joinIntoString(" | ");
            for (const juce::String& parameter : parameters)
                EXPECT_TRUE(listed.contains(parameter)) << parameter << " in " << listed.joinIntoString(" | ");
        };
        const auto closeMenus = [] {
            juce::PopupMenu::dismissAllActiveMenus();
            return openMenusClosed();
        };

        // The Drum Kit's EQ: its five parameters, and one of them learned.
        juce::Component* eqInsert = insertOf(drumKit);
        ASSERT_NE(eqInsert, nullptr);
        x.click(*eqInsert);
        ASSERT_TRUE(chooseOpenMenuItem(x, "Learn MIDI controller for a parameter..."));
        expectListed(openMenuShowing("Mid gain (dB)"),
                     {"Low gain (dB)", "Mid gain (dB)", "High gain (dB)", "Mid frequency (Hz)", "Sound engine"});
        ASSERT_TRUE(chooseOpenMenuItem(x, "Mid gain (dB)"));
        ASSERT_TRUE(openMenusClosed());
        ASSERT_TRUE(ws.isMidiLearning());
        EXPECT_EQ(ws.midiLearnTargetShown().plugin, eq.id);
        desktop::injectMidiLearnEvent(ws, 21, 10, false);
        ASSERT_FALSE(ws.isMidiLearning()) << ws.statusLine().getText();
        ASSERT_EQ(ws.midiLinkList().size(), 1u);
        EXPECT_EQ(ws.midiLinkList()[0].target.owner, drumKit);
        EXPECT_EQ(ws.midiLinkList()[0].target.plugin, eq.id);
        EXPECT_EQ(ws.midiLinkList()[0].target.parameter, "mid");

        // The Shared Reverb return's insert.
        juce::Component* reverbInsert = insertOf(reverb.id);
        ASSERT_NE(reverbInsert, nullptr);
        x.click(*reverbInsert);
        ASSERT_TRUE(chooseOpenMenuItem(x, "Learn MIDI controller for a parameter..."));
        expectListed(openMenuShowing("Damping"), {"Room size", "Damping", "Wet mix", "Stereo width"});
        ASSERT_TRUE(closeMenus());

        // The links window's Shared Delay.
        ws.showMidiControllerLinks();
        auto* panel = dynamic_cast<desktop::MidiLinksPanel*>(ws.midiControllerLinksWindow()->getContentComponent());
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(tests::pumpUntil([&] { return panel->learnControl().isShowing(); }));
        tests::pumpFor(300);
        x.click(panel->learnControl());
        ASSERT_TRUE(chooseOpenMenuItem(x, "A plug-in parameter..."));
        ASSERT_NE(pointAtOpenMenuItem(x, "Shared Delay"), nullptr); // opens its submenu
        ASSERT_TRUE(chooseOpenMenuItem(x, juce::String::fromUTF8(delay.effects.front().name.c_str())));
        expectListed(openMenuShowing("Feedback"), {"Time (ms)", "Feedback", "Wet mix", "Tempo sync (off/on)"});
        ASSERT_TRUE(closeMenus());
        ws.midiControllerLinksWindow()->userTriedToCloseWindow();
        EXPECT_FALSE(engine.isLoaded()) << "listing opened no output";

        if (c.jackServer) {
            // Play opens the output; the learned controller then moves the EQ the engine plays.
            ws.performMainMenuCommand(5001);
            ASSERT_TRUE(tests::pumpUntil([&] { return engine.isPlaying() && engine.isLiveOutputReady(); }))
                << ws.statusLine().getText();
            desktop::injectMidiLearnEvent(ws, 21, 100, false);
            const float expected = 100.0f / 127.0f;
            const auto engineValue = [&] {
                for (const PluginSlotParameter& p : engine.pluginSlotParameters(drumKit, eq.id))
                    if (p.parameterId == "mid")
                        return p.value;
                return -1.0f;
            };
            EXPECT_TRUE(tests::pumpUntil([&] { return std::abs(engineValue() - expected) < 1.0e-5f; }))
                << engineValue() << ": " << ws.statusLine().getText();
            // At rest, the move is saved into the Drum Kit's EQ.
            EXPECT_TRUE(tests::pumpUntil([&] {
                const PluginState* now = ws.currentSong().findPluginSlot(drumKit, eq.id);
                return now != nullptr && now->state != eq.state;
            }));
            ws.performMainMenuCommand(5002);
        }
        application.shutdown();
    }
}

} // namespace
} // namespace velmora
