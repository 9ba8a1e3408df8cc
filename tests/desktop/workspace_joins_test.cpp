// What the workspace's joins do in a shown window: the live keyboard's button and View
// command, the room a take gets near the song end, the refusal for a disconnected MIDI
// device, the scale guide in the piano roll and its keys, silent previews in a
// self-check, floating panel windows as part of the workspace, the recording windows
// closing with their project and a key audition whose release never arrived.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/shell/painting/hover_help.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/dock_panels.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "recording_rules/track_input_rules.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/midi_track_fixture.h"
#include "theme/theme_state.h"

namespace velmora::desktop {
namespace {

constexpr const char* disconnectedDevice = "An armed MIDI track's chosen device is disconnected. Reconnect it or "
                                           "explicitly choose computer keys before recording.";

// A shown workspace on an eight-bar song in C with one instrument track "keys", whose
// empty one-bar clip is open in the piano roll with pitch 72 at the top.
struct KeysWorkspace : tests::DesktopWorkspace {
    KeysWorkspace()
    {
        show();
        Song song;
        song.arrangementBars = 8;
        song.tempos = {TempoPoint{}};
        song.settings.keyPitchClass = 0;
        MidiPattern pattern;
        pattern.id = "pattern-keys";
        pattern.name = "Keys 1";
        pattern.lengthTicks = 3840;
        song.patterns.push_back(pattern);
        Track keys = tests::unityMidiTrack("keys", "Keys");
        MidiClip clip;
        clip.id = "clip-keys";
        clip.patternId = "pattern-keys";
        clip.lengthTicks = 3840;
        keys.midiClips.push_back(clip);
        song.tracks = {keys};
        ws().session().open(song, std::nullopt, true, nullptr, nullptr);
        ws().refresh();
        WorkspaceSelection selection = ws().selection();
        selection.selectedTrackIndex = 0;
        selection.primaryClipId = "clip-keys";
        selection.selectedClipIds = {"clip-keys"};
        selection.timelineClipSelection.clear();
        ws().select(selection);
        ws().pianoRollViewportComponent().setViewPosition(0, (127 - 72) * ws().pianoRollView().rowHeight());
    }
    ~KeysWorkspace() { close(); }

    int bars() { return ws().currentSong().barCount(); }
    // Presses Record again until the running take, if any, has gone.
    void endTake()
    {
        if (ws().trackRecording == nullptr)
            return;
        tests::clickThroughPeer(ws().toolbar().recordButton);
        tests::pumpUntil([&] {
            if (ws().trackRecording != nullptr)
                ws().pumpSyntheticInput(1'024); // the capture ends on the engine's blocks
            return ws().trackRecording == nullptr && !ws().isJobRunning();
        });
    }
    // The engine on its synthetic device, as a take needs it.
    void readyToRecord()
    {
        ws().ensureAudioOutput();
        ws().arrangementEngine().setSyntheticInputTopology({0, 1}, 0, 0, "Synthetic interface", "synthetic-1");
    }
};

bool viewItemTicked(Workspace& ws, int id)
{
    bool ticked = false;
    std::function<void(const juce::PopupMenu&)> walk = [&](const juce::PopupMenu& menu) {
        for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                walk(*item.subMenu);
            else if (item.itemID == id)
                ticked = item.isTicked;
        }
    };
    walk(ws.createViewMenu());
    return ticked;
}

// The toolbar button and View > "Live keyboard" show and hide one window; the View item's
// tick follows it whichever of them was used.
TEST(WorkspaceJoins, TheLiveKeyboardButtonAndViewCommandShareOneWindowAndItsTick)
{
    tests::DesktopWorkspace desk;
    desk.show();
    Workspace& ws = desk.ws();
    auto& button = ws.toolbar().liveKeyboardButton;
    ASSERT_TRUE(button.isShowing());
    const auto shown = [&] { return ws.keyboardWindow() != nullptr && ws.keyboardWindow()->isVisible(); };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool shown;
    };
    const Step steps[] = {
        {"toolbar button shows it", [&] { tests::clickThroughPeer(button); }, true},
        {"View command hides it", [&] { EXPECT_TRUE(ws.performViewCommand(3051)); }, false},
        {"View command shows it", [&] { EXPECT_TRUE(ws.performViewCommand(3051)); }, true},
        {"toolbar button hides it", [&] { tests::clickThroughPeer(button); }, false},
    };
    EXPECT_FALSE(viewItemTicked(ws, 3051));
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(shown(), step.shown) << step.name;
        EXPECT_EQ(viewItemTicked(ws, 3051), step.shown) << step.name;
    }
}

// Record with the playhead near the song end gives the take 32 more bars as one undo step;
// the take cancelled, Undo takes them back.
TEST(WorkspaceJoins, RecordNearTheSongEndAddsThirtyTwoBarsThatUndoTakesBack)
{
    KeysWorkspace desk;
    Workspace& ws = desk.ws();
    desk.readyToRecord();
    const int bars = desk.bars();
    const auto steps = ws.session().undoCount();

    tests::clickThroughPeer(ws.toolbar().recordButton);
    ASSERT_NE(ws.trackRecording, nullptr) << desk.status();
    EXPECT_EQ(desk.bars(), bars + 32);
    desk.endTake();
    ASSERT_EQ(ws.trackRecording, nullptr);
    EXPECT_EQ(desk.bars(), bars + 32);
    EXPECT_EQ(ws.session().undoCount(), steps + 1);

    ws.applyHistory(false);
    EXPECT_EQ(desk.bars(), bars);
}

// An armed MIDI track set to a device the device list no longer holds stops Record with
// the sentence, and the room added for the take goes again; with the device listed the
// take gets past that check.
TEST(WorkspaceJoins, RecordRefusesAnArmedMidiTrackWhoseChosenDeviceIsDisconnected)
{
    struct Case {
        const char* name;
        std::vector<MidiInputDevice> devices;
        bool refused;
    };
    const Case cases[] = {
        {"device gone", {}, true},
        {"device listed", {{"Synthetic keys", "synthetic-keys"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeysWorkspace desk;
        Workspace& ws = desk.ws();
        desk.readyToRecord();
        ws.useSyntheticMidiDevices(c.devices);
        MidiInputAssignment input;
        input.armed = true;
        input.source = MidiInputSource::Device;
        input.device = "synthetic-keys";
        validateMidiInputAssignment(ws.trackInputs.midi, ws.currentSong(), ws.session().identity(), "keys", input);
        const int bars = desk.bars();

        tests::clickThroughPeer(ws.toolbar().recordButton);
        if (c.refused) {
            EXPECT_EQ(desk.status(), disconnectedDevice);
            EXPECT_EQ(ws.trackRecording, nullptr);
            EXPECT_EQ(desk.bars(), bars);
        } else {
            EXPECT_NE(desk.status(), disconnectedDevice);
        }
        desk.endTake();
    }
}

// The "Scale guide" toggle starts on: the root's row in the canvas takes the root colour
// and its key a mark at its right end; switched off, both show plain again.
TEST(WorkspaceJoins, TheScaleGuideMarksTheRootInTheCanvasAndTheKeysUntilSwitchedOff)
{
    KeysWorkspace desk;
    Workspace& ws = desk.ws();
    PianoRollView& roll = ws.pianoRollView();
    PianoKeys& keys = ws.pianoKeys();
    roll.setHoverPitch(-1);
    const int row = roll.rowHeight();
    const int scroll = ws.pianoRollViewportComponent().getViewPositionY();
    const int canvasY = (127 - 60) * row + row / 2;
    const int canvasX = static_cast<int>(100.0 * roll.pixelsPerTick()); // between grid lines
    const auto canvasColour = [&] {
        return roll.createComponentSnapshot({canvasX, canvasY, 1, 1}).getPixelAt(0, 0).getARGB();
    };
    // The right end of C4's key, where the mark goes, and a plain spot of the same key.
    const auto keyColourAt = [&](int x) {
        const int y = (127 - 60) * row - scroll + row / 2;
        return keys.createComponentSnapshot({x, y, 1, 1}).getPixelAt(0, 0).getARGB();
    };
    const auto keyMarked = [&] { return keyColourAt(keys.getWidth() - 3) != keyColourAt(6); };
    const juce::uint32 rootColour = themePaletteColour(16) | 0xff000000u;
    const juce::uint32 whiteRow = 0xff242426u;

    auto& toggle = ws.toolbar().keyHighlightToggle;
    ASSERT_TRUE(toggle.isShowing());
    ASSERT_TRUE(toggle.getToggleState());
    EXPECT_EQ(canvasColour(), rootColour);
    EXPECT_TRUE(keyMarked());

    tests::clickThroughPeer(toggle);
    ASSERT_FALSE(toggle.getToggleState());
    EXPECT_EQ(canvasColour(), whiteRow);
    EXPECT_FALSE(keyMarked());
}

// Drawing a note sounds it while the button is held, except in a workspace built for a
// self-check, which loads no engine for it.
TEST(WorkspaceJoins, ADrawnNoteSoundsItsPreviewExceptInASelfCheck)
{
    struct Case {
        const char* name;
        bool selfCheck;
    };
    for (const Case c : {Case{"a test's workspace", false}, Case{"a self-check's workspace", true}}) {
        SCOPED_TRACE(c.name);
        Workspace::markSelfCheckProcess(c.selfCheck);
        KeysWorkspace desk;
        Workspace& ws = desk.ws();
        PianoRollView& roll = ws.pianoRollView();
        ASSERT_FALSE(ws.arrangementEngine().isLoaded());
        auto* peer = roll.getPeer();
        ASSERT_NE(peer, nullptr);
        const juce::Point<float> at(static_cast<float>(960.0 * roll.pixelsPerTick()) + 2.0f,
                                    static_cast<float>((127 - 64) * roll.rowHeight()) + 3.0f);
        const auto point = peer->getComponent().getLocalPoint(&roll, at);
        const auto now = juce::Time::currentTimeMillis();
        const auto send = [&](juce::ModifierKeys mods, juce::int64 time) {
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, point, mods,
                                   juce::MouseInputSource::defaultPressure, 0.0f, time);
        };
        send({}, now);
        send(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), now + 10);
        EXPECT_EQ(roll.previewedPitch(), c.selfCheck ? -1 : 64);
        EXPECT_EQ(ws.arrangementEngine().isLoaded(), !c.selfCheck);
        send({}, now + 20);
        ASSERT_NE(ws.currentSong().findPattern("pattern-keys"), nullptr);
        EXPECT_EQ(ws.currentSong().findPattern("pattern-keys")->notes.size(), 1u) << "the note is drawn either way";
    }
    Workspace::markSelfCheckProcess(false);
}

// Keys typed in a floating panel's window reach the workspace's shortcuts, and hover help
// explains the control pointed at there.
TEST(WorkspaceJoins, AFloatingPanelWindowTakesShortcutsAndHoverHelpAsPartOfTheWorkspace)
{
    tests::DesktopWorkspace desk;
    desk.show();
    Workspace& ws = desk.ws();
    std::vector<int> ran;
    ws.mainMenuCommands = [&ran](int id) { ran.push_back(id); };
    ws.performViewCommand(3064); // Show Hover Help
    tests::pumpFor(150); // a few ticks with the help strip shown
    ws.floatPanel(3, true);
    DockPanel& mixer = *ws.panels[3];
    ASSERT_NE(mixer.window(), nullptr);
    juce::TextButton& hide = mixer.getHideButton();
    hide.grabKeyboardFocus();
    ASSERT_TRUE(hide.hasKeyboardFocus(false));

    tests::pressKey(hide, juce::KeyPress(juce::KeyPress::F1Key));
    EXPECT_EQ(ran, std::vector<int>{7003}) << "F1, the shortcut reference";

    ASSERT_NE(ws.hoverHelpReadout, nullptr);
    auto* peer = hide.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto centre = peer->getComponent().getLocalPoint(&hide, hide.getLocalBounds().getCentre()).toFloat();
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, centre, {},
                           juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    EXPECT_TRUE(tests::pumpUntil([&] { return ws.hoverHelpReadout->body.getText() == hide.getTooltip(); }))
        << ws.hoverHelpReadout->body.getText();
}

// Another project drops the track inputs, and with them the Recording Setup window.
TEST(WorkspaceJoins, AnotherProjectClosesTheRecordingSetupWindow)
{
    KeysWorkspace desk;
    Workspace& ws = desk.ws();
    ws.showRecordingSetup();
    ASSERT_NE(ws.recordingSetupWindow(), nullptr);
    ASSERT_TRUE(ws.recordingSetupWindow()->isVisible());
    desk.openBlankSong();
    EXPECT_TRUE(ws.recordingSetupWindow() == nullptr || !ws.recordingSetupWindow()->isVisible());
}

// A key the column saw pressed, whose release never arrived (no button is down): the
// next tick ends its audition instead of leaving it sounding.
TEST(WorkspaceJoins, AKeyAuditionWhoseReleaseNeverArrivedEndsOnTheNextTick)
{
    KeysWorkspace desk;
    Workspace& ws = desk.ws();
    PianoKeys& keys = ws.pianoKeys();
    const int row = ws.pianoRollView().rowHeight();
    const juce::Point<float> at(
        20.0f, static_cast<float>((127 - 66) * row - ws.pianoRollViewportComponent().getViewPositionY() + row / 2));
    const auto now = juce::Time::getCurrentTime();
    keys.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                                    juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                    0.0f, &keys, &keys, now, at, now, 1, false));
    ASSERT_EQ(keys.auditionedPitch(), 66);
    EXPECT_TRUE(tests::pumpUntil([&] { return keys.auditionedPitch() < 0; }));
}

} // namespace
} // namespace velmora::desktop
