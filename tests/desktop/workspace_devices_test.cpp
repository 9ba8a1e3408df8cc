/*
 * Drives the workspace's audio and MIDI settings on fake output devices and checks what the user
 * is then told in the status line, the setup summary, the settings menu, the studio panel and the
 * toolbar. A menu choice is played by passing its item id to performAudioSettingsResult with the
 * lists read beforehand; it reaches the arrangement engine or the recorder, and the tests read the
 * outcome back from there and from the texts. Tests with fake devices install them before opening
 * a song. Further tests cover the plug-in count, the MIDI input chooser and notes from the
 * on-screen keyboard.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/plugins/plugin_setup_counts.h"
#include "desktop/workspace/home/start_page.h"
#include "tests/desktop/open_workspace.h"
#include "tests/engine/engine_fixtures.h"

namespace velmora::tests {
namespace {

// What the tests compare of a menu entry: its text and its tick.
struct MenuItem {
    juce::String text;
    bool ticked = false;
};

// Flattens a menu into a map by item id, so a test can look an entry up without knowing which
// submenu holds it. If two entries shared an id, the later one would remain.
std::map<int, MenuItem> itemsOf(const juce::PopupMenu& menu)
{
    std::map<int, MenuItem> items;
    // The `true` makes the iterator go into submenus. Entries with id 0, such as separators and
    // the entries that open a submenu, cannot be chosen and are left out.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();) {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            items[item.itemID] = {item.text, item.isTicked};
    }
    return items;
}

// A workspace whose engine plays on two synthetic outputs at 44.1 and 48 kHz.
struct SyntheticOutputs : DesktopWorkspace {
    SyntheticOutputs(std::vector<std::string> outputs)
    {
        // The fake type is filled in before it is handed over, because the engine owns it after
        // the move. 48000 is the rate the devices have by default.
        auto type = std::make_unique<FakeDeviceType>(std::move(outputs), 48000.0);
        type->rates = {44100.0, 48000.0};
        type->buffers = {256, 512};
        ws().arrangementEngine().useSyntheticDeviceType(std::move(type));
        ws().audioDeviceInCheck = true;
        // The song is opened last, when the engine already has the fake devices and no real output
        // is looked for.
        openBlankSong();
    }
};

TEST(WorkspaceDevices, TheMenuChangesTheSyntheticDeviceAndTheSummaryFollows)
{
    SyntheticOutputs rig({"Out A", "Out B"});
    auto& ws = rig.ws();
    ws.ensureAudioEngineReady();
    auto lists = ws.readAudioSettingsLists();
    ASSERT_EQ(lists.outputs.size(), 2u);
    EXPECT_TRUE(ws.midiDeviceList().empty());

    // The id stands for a menu entry; the table below shows which text belongs to which id.
    ws.performAudioSettingsResult(2002, lists); // 512 samples
    const auto summary = ws.describeAudioSetup();
    EXPECT_EQ(summary.output, juce::String("Out A"));
    // The delay follows from the two values: 512 / 48000 s is 10.67 ms, shown as 10.7.
    EXPECT_EQ(summary.format, juce::String("48 kHz, 512 samples  (10.7 ms)"));
    EXPECT_EQ(summary.midi, juce::String("Computer keyboard"));
    EXPECT_EQ(summary.plugins, juce::String("Not scanned yet"));

    auto items = itemsOf(ws.createAudioSettingsMenu(lists));
    struct Expected {
        int id;
        const char* text;
        bool ticked;
    };
    // The ids come in groups: outputs from 1000, buffer sizes from 2000, recording inputs from
    // 3000, channels from 4001 and sample rates from 5000. The menu also lists values that the
    // fake device lacks, such as 2048 samples and 96000 Hz; these are refused only when chosen.
    const Expected expected[] = {
        {100, "Computer keyboard only", true},
        {3000, "System default input", true},
        {4001, "Mono \xe2\x80\x94 first input channel", true},
        {4002, "Stereo \xe2\x80\x94 first two input channels", false},
        {1000, "Out A", true},
        {1001, "Out B", false},
        {2000, "128 samples", false},
        {2002, "512 samples", true},
        {2004, "2048 samples", false},
        {5000, "Device default", false},
        {5001, "44100 Hz", false},
        {5002, "48000 Hz", true},
        {5003, "96000 Hz", false},
        {1, "Scan VST3 plug-ins", false},
        {4, "Reconnect audio", false},
        {5, "User guide", false},
    };
    for (const auto& e : expected) {
        // The test must stop here if the id is missing, since `items[e.id]` below would quietly
        // insert an empty entry and compare that.
        ASSERT_TRUE(items.count(e.id)) << e.id;
        // The dash in the channel texts is written as UTF-8 bytes, so the expected text has to be
        // decoded as UTF-8 before comparing.
        EXPECT_EQ(items[e.id].text, juce::String::fromUTF8(e.text)) << e.id;
        EXPECT_EQ(items[e.id].ticked, e.ticked) << e.id;
    }
    EXPECT_FALSE(items.count(101)); // no MIDI port without a sequencer or in a check

    // A buffer the output does not offer is refused and the device stays as it was.
    ws.performAudioSettingsResult(2004, lists);
    EXPECT_EQ(rig.status(), juce::String("The selected output does not support this buffer size."));
    // The size set earlier is still in use: a refused choice changes neither the device nor the
    // stored setting.
    EXPECT_EQ(ws.arrangementEngine().audioDeviceSettings().bufferSize, 512);

    // Another output starts again from the device's own rate.
    ws.performAudioSettingsResult(5001, lists);
    // The rate is moved away from the default first. Otherwise the return to 48000 with the next
    // output could not be told from a rate that was simply kept.
    EXPECT_EQ(ws.arrangementEngine().audioDeviceSettings().sampleRate, 44100.0);
    ws.performAudioSettingsResult(1001, lists);
    EXPECT_EQ(ws.describeAudioSetup().output, juce::String("Out B"));
    EXPECT_EQ(ws.arrangementEngine().audioDeviceSettings().sampleRate, 48000.0);

    ws.performAudioSettingsResult(4002, lists);
    // The channel choice goes to the recorder, not to the output device, so the output is still
    // ready two steps later.
    EXPECT_EQ(ws.quickRecorder().input().channels, 2);
    ws.performAudioSettingsResult(3000, lists);
    EXPECT_EQ(rig.status(), juce::String("Recording input: System default"));
    EXPECT_TRUE(ws.arrangementEngine().isLiveOutputReady());

    // Results that arrive while editing is blocked are ignored.
    const auto released = rig.holdJob();
    ws.performAudioSettingsResult(4001, lists);
    released->store(true);
    pumpUntil([&ws] { return !ws.isJobRunning(); });
    // Checked after the job has ended, so a choice that was merely put off would show up as well.
    // Mono was asked for and the recorder still has two channels.
    EXPECT_EQ(ws.quickRecorder().input().channels, 2);
}

TEST(WorkspaceDevices, PlayWithoutAnOutputSaysWhatToDo)
{
    // An empty list: the device type exists but offers no output.
    SyntheticOutputs rig({});
    auto& ws = rig.ws();
    // Play reports the missing output by throwing; runGuarded turns that into the status line
    // instead of letting it leave the test.
    ws.runGuarded([&ws] { ws.togglePlayback(); });
    EXPECT_EQ(rig.status(),
              juce::String("Audio output is unavailable. Choose a connected output in Audio / MIDI settings."));
    EXPECT_FALSE(ws.arrangementEngine().isPlaying());
    // The summary adds the engine's own reason, while the status line tells the user what to do.
    EXPECT_EQ(ws.describeAudioSetup().output, juce::String("No audio output: No stereo output device is available."));
}

TEST(WorkspaceDevices, TheStudioPanelTellsTheOutputTheEngineHasAndFollowsIt)
{
    auto type = std::make_unique<FakeDeviceType>(std::vector<std::string>{}, 48000.0);
    // A reference kept before the move lets the test plug devices in or make them fail while the
    // engine owns the object. This is why the test does the setup itself instead of using
    // SyntheticOutputs.
    FakeDeviceType& devices = *type;
    DesktopWorkspace rig;
    auto& ws = rig.ws();
    ws.arrangementEngine().useSyntheticDeviceType(std::move(type));
    ws.audioDeviceInCheck = true;
    rig.openBlankSong();
    ws.setSize(1440, 900);
    // The workspace is put on screen because the test also asks whether the value is really
    // showing.
    rig.show();
    ws.showStartPage(true);
    auto& playback = ws.startPage->content().studioValues[0];
    // The panel follows the engine with a delay, so this pumps until the text is there instead of
    // comparing once. Text and tooltip must both match, as the tooltip carries the full wording.
    const auto shows = [&playback](const juce::String& text) {
        return pumpUntil([&] { return playback.getText() == text && playback.getTooltip() == text; });
    };
    // Nothing tried yet: the chosen output.
    EXPECT_TRUE(shows("System default output")) << playback.getText();

    // Play finds no output: the panel says so with the engine's reason, as Play does.
    ws.runGuarded([&ws] { ws.togglePlayback(); });
    EXPECT_EQ(rig.status(),
              juce::String("Audio output is unavailable. Choose a connected output in Audio / MIDI settings."));
    EXPECT_TRUE(shows("No audio output: No stereo output device is available.")) << playback.getText();
    EXPECT_TRUE(playback.isShowing());

    // An output is connected and audio reconnected: the panel names the open device.
    devices.names = {"Desk Speakers"};
    // Item 4 is "Reconnect audio". The device lists are read again first, so that they contain the
    // output just added.
    ws.performAudioSettingsResult(4, ws.readAudioSettingsLists());
    ASSERT_TRUE(ws.arrangementEngine().isLiveOutputReady()) << rig.status();
    EXPECT_TRUE(shows("Desk Speakers")) << playback.getText();

    // The device refuses to open after a change: the panel tells why.
    devices.failing = {"Desk Speakers"};
    // The same output is still listed but refuses to open, so the reason changes from "no device"
    // to "busy".
    ws.performAudioSettingsResult(4, ws.readAudioSettingsLists());
    EXPECT_TRUE(shows("No audio output: The device is busy.")) << playback.getText();
}

TEST(WorkspaceDevices, ThePluginLineCountsOnlyVst3Classes)
{
    // Builds a catalogue entry with only the two fields that these checks vary, the format and the
    // status.
    const auto entry = [](const char* format, std::int32_t status) {
        PluginCatalogEntry e;
        e.format = format;
        e.status = status;
        return e;
    };
    PluginScanStatus scan;
    scan.entryCount = 5;
    const std::vector<PluginCatalogEntry> failing{
        entry("VST3", PluginCatalogStatus::scanFailed), entry("VST3", PluginCatalogStatus::wrongArchitecture),
        entry("VST3", PluginCatalogStatus::scanFailed), entry("Velmora", PluginCatalogStatus::ready),
        entry("VST3", PluginCatalogStatus::missing)};
    // Of the four VST3 entries, two failed the scan and one has the wrong architecture, which
    // makes 3. The missing one is not counted as a failed load, and the ready entry of the other
    // format does not count as ready.
    EXPECT_EQ(desktop::pluginSetupText(desktop::pluginSetupCounts(scan, failing)),
              juce::String("None ready (3 could not load)"));
    auto ready = failing;
    ready.push_back(entry("VST3", PluginCatalogStatus::ready));
    // One ready plug-in is enough to change the line: it then gives the ready count and no longer
    // mentions the three failures.
    EXPECT_EQ(desktop::pluginSetupText(desktop::pluginSetupCounts(scan, ready)), juce::String("1 ready"));
}

TEST(WorkspaceDevices, AnUnpluggedMidiInputStaysChosenAsDisconnected)
{
    GuiSession gui;
    desktop::Workspace ws(false); // the desktop's own workspace polls its MIDI inputs
    ws.midiInputName = "Old keys";
    // An identifier that matches no connected device, as after unplugging. The name set above is
    // all that is left to show for it.
    ws.live().setPreferredMidiInput("gone:keys");
    ws.refreshMidiInputStatus(false);
    // Two entries more than there are devices: the computer keyboard and the disconnected input.
    // Counting from the list keeps the test independent of what is plugged into the machine.
    ASSERT_EQ(ws.toolbar().midiInputBox.getNumItems(), static_cast<int>(ws.midiDeviceList().size()) + 2);
    EXPECT_EQ(ws.toolbar().midiInputBox.getItemText(0), juce::String("Computer keyboard only"));
    EXPECT_EQ(ws.toolbar().midiInputBox.getText(), juce::String("Disconnected: Old keys"));
    EXPECT_EQ(
        ws.toolbar().midiStatusLabel.getText(),
        juce::String("Choose MIDI inputs on the track Monitor menus; computer keys play the selected instrument."));
    EXPECT_EQ(ws.toolbar().shortcutHintLabel.getText(),
              juce::String("F1 Shortcuts   F6 Timeline   F7 Editor   F8 Browser"));

    // Choosing the computer keyboard is remembered as the user's own choice.
    bool saved = false;
    ws.joins.saveWorkspaceLayout = [&saved] { saved = true; };
    // An empty identifier and name stand for the computer keyboard. The choice drops the preferred
    // input, so the "Disconnected" entry is no longer the one shown.
    ws.chooseMidiInput({}, {});
    EXPECT_TRUE(ws.live().midiInputIdentifier().empty());
    EXPECT_TRUE(ws.midiInputExplicit);
    EXPECT_TRUE(saved);
    EXPECT_EQ(ws.toolbar().midiInputBox.getText(), juce::String("Computer keyboard only"));
    // The hook refers to the local `saved`, which is destroyed before the workspace. Clearing it
    // keeps a save during teardown from writing to a variable that is gone.
    ws.joins = {};
}

TEST(WorkspaceDevices, TheKeyboardPanelsPortChooserAndRefreshReachTheMidiInput)
{
    GuiSession gui;
    desktop::Workspace ws(false); // the desktop's own workspace polls its MIDI inputs
    bool saved = false;
    ws.joins.saveWorkspaceLayout = [&saved] { saved = true; };
    auto& panel = ws.toolbar();
    // The controls must sit in the keyboard panel itself, so what is tested below is what the user
    // can reach there.
    ASSERT_EQ(panel.midiInputBox.getParentComponent(), &panel.keyboardPanel);
    ASSERT_EQ(panel.refreshMidiButton.getParentComponent(), &panel.keyboardPanel);

    // "Refresh MIDI" lists the inputs again in the chooser the panel shows.
    ws.midiInputName = "Old keys";
    ws.live().setPreferredMidiInput("gone:keys");
    // triggerClick only posts the click, so the next line pumps until the chooser has been filled
    // again.
    panel.refreshMidiButton.triggerClick();
    EXPECT_TRUE(pumpUntil([&panel] { return panel.midiInputBox.getText() == "Disconnected: Old keys"; }));
    EXPECT_EQ(panel.midiInputBox.getItemText(0), juce::String("Computer keyboard only"));

    // Choosing there is the user's own choice of input.
    panel.midiInputBox.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_TRUE(ws.live().midiInputIdentifier().empty());
    EXPECT_TRUE(ws.midiInputExplicit);
    EXPECT_TRUE(saved);
    EXPECT_EQ(panel.midiInputBox.getText(), juce::String("Computer keyboard only"));
    ws.joins = {};
}

TEST(WorkspaceDevices, KeyboardNotesPlayTheSelectedInstrument)
{
    DesktopWorkspace fixture;
    auto& ws = fixture.ws();
    std::vector<std::pair<int, int>> played;
    std::vector<int> released;
    // These hooks take the place of the instrument: the test records pitch and velocity as numbers
    // and needs no sound.
    ws.playKeyboardNote = [&played](int pitch, int velocity) { played.emplace_back(pitch, velocity); };
    ws.releaseKeyboardNote = [&released](int pitch) { released.push_back(pitch); };

    // The keyboard gives velocities from 0 to 1, the instrument takes 1 to 127. 1.0 becomes 127,
    // and 0.5 gives 63.5, cut to 63. 0.001 would give 0 and is raised to 1, because in MIDI a
    // note-on with velocity 0 means a release.
    ws.keyboardState.noteOn(1, 60, 1.0f);
    ws.keyboardState.noteOn(1, 62, 0.5f);
    ws.keyboardState.noteOn(1, 64, 0.001f);
    ws.keyboardState.noteOff(1, 64, 0.0f);
    const std::vector<std::pair<int, int>> expected{{60, 127}, {62, 63}, {64, 1}};
    EXPECT_EQ(played, expected);
    EXPECT_EQ(released, std::vector<int>{64});
    EXPECT_TRUE(ws.arrangementEngine().isLoaded()); // a note makes the engine ready first

    // While a job runs a new note stays silent, but the release still goes through.
    const auto job = fixture.holdJob();
    ws.keyboardState.noteOn(1, 67, 0.8f);
    // Pitch 60 has been held since before the job began. If its release were blocked like the new
    // note, it would go on sounding.
    ws.keyboardState.noteOff(1, 60, 0.0f);
    job->store(true);
    pumpUntil([&ws] { return !ws.isJobRunning(); });
    // Compared after the job has ended, so pitch 67 was dropped and not just delayed until editing
    // was possible again.
    EXPECT_EQ(played, expected);
    EXPECT_EQ(released, (std::vector<int>{64, 60}));
}

} // namespace
} // namespace velmora::tests
