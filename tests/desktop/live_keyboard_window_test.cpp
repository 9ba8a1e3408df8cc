// The "Live keyboard" window as a musician meets it: opened from the toolbar, the View
// menu or Ctrl+K, it shows the workspace's keyboard panel (the on-screen keys, the MIDI
// input box, "Refresh MIDI" and the MIDI status); a choice in the box is the user's own
// and survives a restart; a missing audio output is told once, not on every opening.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/layout_file.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/peer_clicks.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/x_server_input.h"

namespace velmora::tests {
namespace {

const juce::String outputUnavailable =
    "Audio output is unavailable. Choose a connected output in Audio / MIDI settings.";
const juce::String monitorHint =
    "Choose MIDI inputs on the track Monitor menus; computer keys play the selected instrument.";
const juce::String shortcutHint = "F1 Shortcuts   F6 Timeline   F7 Editor   F8 Browser";

bool showingIn(juce::Component& part, juce::Component& window)
{
    return part.isShowing() && part.getTopLevelComponent() == &window && !part.getBounds().isEmpty();
}

// The shown window's panel holds the on-screen keys and the three MIDI controls, laid
// out inside it; the toolbar button is lit.
void expectPanelShown(desktop::Workspace& ws, const char* how)
{
    SCOPED_TRACE(how);
    desktop::LiveKeyboardWindow* window = ws.keyboardWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->getName(), "Live keyboard");
    desktop::WorkspaceControls& c = ws.toolbar();
    EXPECT_EQ(window->getContentComponent(), &c.keyboardPanel);
    for (juce::Component* part : std::initializer_list<juce::Component*>{
             &c.keyboardPanel, &c.onScreenKeyboard, &c.midiInputBox, &c.refreshMidiButton, &c.midiStatusLabel})
        EXPECT_TRUE(showingIn(*part, *window)) << part->getName() << " " << part->getBounds().toString();
    EXPECT_EQ(c.refreshMidiButton.getButtonText(), "Refresh MIDI");
    EXPECT_EQ(c.midiInputBox.getItemText(0), "Computer keyboard only");
    EXPECT_TRUE(c.liveKeyboardButton.getToggleState());
    EXPECT_TRUE(ws.isKeyboardVisible());
}

struct ShownWorkspace : DesktopWorkspace {
    ShownWorkspace()
    {
        ws().setSize(1600, 928);
        show();
        openBlankSong();
        ws().grabKeyboardFocus();
    }
    desktop::WorkspaceControls& c() { return ws().toolbar(); }
    bool windowShown() { return ws().keyboardWindow() != nullptr && ws().keyboardWindow()->isVisible(); }
    // The window manager's close (the title bar's close button) reaches the window's peer.
    void closeThroughPeer()
    {
        ASSERT_NE(ws().keyboardWindow()->getPeer(), nullptr);
        ws().keyboardWindow()->getPeer()->handleUserClosingWindow();
    }
};

TEST(LiveKeyboardWindow, EachWayInShowsTheKeyboardPanelAndTheCloseButtonUnlightsTheToolbar)
{
    ShownWorkspace rig;
    desktop::Workspace& ws = rig.ws();
    const juce::KeyPress ctrlK('k', juce::ModifierKeys::commandModifier, 0);
    struct Way {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"toolbar button", [&] { clickThroughPeer(rig.c().liveKeyboardButton); }},
        {"View > Live keyboard", [&] { EXPECT_TRUE(ws.performViewCommand(3051)); }},
        {"Ctrl+K", [&] { EXPECT_TRUE(pressKey(ws, ctrlK)); }},
    };
    ASSERT_TRUE(rig.c().liveKeyboardButton.isShowing());
    for (const Way& way : ways) {
        ws.grabKeyboardFocus();
        way.open();
        expectPanelShown(ws, way.name);
        rig.closeThroughPeer();
        EXPECT_FALSE(rig.windowShown()) << way.name;
        EXPECT_FALSE(ws.isKeyboardVisible()) << way.name;
        EXPECT_FALSE(rig.c().liveKeyboardButton.getToggleState()) << way.name;
    }

    // The window's size and limits; Ctrl+K typed in it (its keys have the focus) closes it.
    ws.setKeyboardVisible(true);
    desktop::LiveKeyboardWindow& window = *ws.keyboardWindow();
    EXPECT_EQ(rig.c().keyboardPanel.getBounds(), juce::Rectangle<int>(0, 0, 720, 230));
    ASSERT_NE(window.getConstrainer(), nullptr);
    EXPECT_EQ(window.getConstrainer()->getMinimumWidth(), 420);
    EXPECT_EQ(window.getConstrainer()->getMinimumHeight(), 180);
    EXPECT_EQ(window.getConstrainer()->getMaximumWidth(), 1400);
    EXPECT_EQ(window.getConstrainer()->getMaximumHeight(), 400);
    EXPECT_TRUE(rig.c().onScreenKeyboard.hasKeyboardFocus(false));
    EXPECT_TRUE(pressKey(rig.c().onScreenKeyboard, ctrlK));
    EXPECT_FALSE(rig.windowShown());
    EXPECT_FALSE(rig.c().liveKeyboardButton.getToggleState());
}

// The keys start at C3 (48) over the whole MIDI range, and a click on one plays the
// selected instrument through the workspace's keyboard notes.
TEST(LiveKeyboardWindow, ItsKeysStartAtFortyEightAndAClickPlaysTheSelectedInstrument)
{
    ShownWorkspace rig;
    desktop::Workspace& ws = rig.ws();
    juce::MidiKeyboardComponent& keys = rig.c().onScreenKeyboard;
    EXPECT_EQ(keys.getLowestVisibleKey(), 48); // from construction, before any window
    std::vector<int> played, released;
    ws.playKeyboardNote = [&played](int pitch, int) { played.push_back(pitch); };
    ws.releaseKeyboardNote = [&released](int pitch) { released.push_back(pitch); };

    clickThroughPeer(rig.c().liveKeyboardButton);
    ASSERT_TRUE(keys.isShowing());
    EXPECT_EQ(keys.getRangeStart(), 0);
    EXPECT_EQ(keys.getRangeEnd(), 127);
    EXPECT_EQ(keys.getLowestVisibleKey(), 48);
    const float e = keys.getKeyStartPosition(52); // a white key, clear of the black ones
    clickThroughAt(keys, {e + 3.0f, static_cast<float>(keys.getHeight() - 6)});
    EXPECT_EQ(played, std::vector<int>{52});
    EXPECT_EQ(released, std::vector<int>{52});
}

// The MIDI status is read where the user looks: the label in the keyboard window and
// the shortcut-hint label beside the status line of the main window.
TEST(LiveKeyboardWindow, TheMidiStatusTextsAreShowingWhereTheUserReadsThem)
{
    ShownWorkspace rig;
    desktop::Workspace& ws = rig.ws();
    juce::Label& hint = rig.c().shortcutHintLabel;
    EXPECT_TRUE(showingIn(hint, ws));
    EXPECT_EQ(hint.getY(), ws.statusLine().getY());
    EXPECT_EQ(hint.getX(), ws.statusLine().getRight());
    EXPECT_EQ(hint.getText(), shortcutHint);

    ws.setKeyboardVisible(true);
    juce::Label& status = rig.c().midiStatusLabel;
    ASSERT_TRUE(showingIn(status, *ws.keyboardWindow()));
    // The timer describes the inputs five times a second.
    EXPECT_TRUE(pumpUntil([&] { return status.getText() == monitorHint; })) << status.getText();
    EXPECT_EQ(status.getTooltip(), monitorHint);
    EXPECT_EQ(hint.getTooltip(), monitorHint);
    EXPECT_TRUE(showingIn(hint, ws));

    // A track set to a keyboard that is not plugged in is named in the window at once.
    ws.ensureAudioEngineReady();
    MidiInputRoute unplugged;
    unplugged.trackId = ws.currentSong().tracks.at(0).id;
    unplugged.inputId = "gone:keys";
    ws.live().setMidiInputRouting(&ws.arrangementEngine(), {unplugged});
    const juce::String named = monitorHint + ". Disconnected input: " + ws.currentSong().tracks.at(0).name;
    EXPECT_TRUE(pumpUntil([&] { return status.getText() == named; })) << status.getText();
    EXPECT_TRUE(showingIn(status, *ws.keyboardWindow()));
}

// A workspace of the desktop (on the settings of a private home) whose outputs are
// synthetic: "Desk" unless others are given.
std::unique_ptr<desktop::Workspace> desktopWorkspace(std::unique_ptr<FakeDeviceType> outputs = nullptr)
{
    auto ws = std::make_unique<desktop::Workspace>(false);
    if (outputs == nullptr)
        outputs = std::make_unique<FakeDeviceType>(std::vector<std::string>{"Desk"}, 48000.0);
    ws->arrangementEngine().useSyntheticDeviceType(std::move(outputs));
    ws->setSize(1600, 928);
    ws->addToDesktop(0);
    ws->setVisible(true);
    ws->showStartPage(false);
    return ws;
}

TEST(LiveKeyboardWindow, AChoiceInItsMidiBoxIsTheUsersOwnAndSurvivesARestart)
{
    PrivateUserFolders home;
    GuiSession gui;
    // The last session chose a keyboard that is unplugged now.
    desktop::LayoutSettings before;
    before.midiInputExplicit = true;
    before.midiInputIdentifier = "gone:keys";
    before.midiInputName = "Old keys";
    const juce::File file = juce::File(home.home.string()).getChildFile(".config/Velmora/WorkspaceLayout.json");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(desktop::writeLayoutSettings(before)));

    auto ws = desktopWorkspace();
    ASSERT_EQ(ws->workspaceLayoutFile(), file);
    clickThroughPeer(ws->toolbar().liveKeyboardButton);
    expectPanelShown(*ws, "restored choice");
    juce::ComboBox& box = ws->toolbar().midiInputBox;
    EXPECT_EQ(box.getText(), "Disconnected: Old keys");

    box.setSelectedId(1, juce::sendNotificationSync); // "Computer keyboard only", as a click chooses it
    EXPECT_TRUE(ws->live().midiInputIdentifier().empty());
    EXPECT_TRUE(ws->midiInputExplicit);
    // Saved at once, not only when the program closes.
    const auto saved = desktop::parseLayoutSettings(file.loadFileAsString());
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->midiInputExplicit);
    EXPECT_EQ(saved->midiInputIdentifier, "");
    // The once-a-second refresh keeps it.
    ws->refreshMidiInputStatus(true);
    EXPECT_EQ(box.getText(), "Computer keyboard only");
    EXPECT_TRUE(ws->live().midiInputIdentifier().empty());
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState(0);
    ws.reset();

    ws = desktopWorkspace();
    EXPECT_TRUE(ws->midiInputExplicit);
    EXPECT_TRUE(ws->live().midiInputIdentifier().empty());
    ws->setKeyboardVisible(true);
    EXPECT_EQ(ws->toolbar().midiInputBox.getText(), "Computer keyboard only");
    ws.reset();
}

// "Computer keyboard only" shows while nothing was chosen, as the default that a
// keyboard plugged in later replaces. Chosen in the box's list all the same, clicked
// as a mouse clicks, it is the user's choice: kept, and saved at once.
TEST(LiveKeyboardWindow, ChoosingTheEntryItsMidiBoxShowsAlreadyIsTheUsersOwnChoice)
{
    PrivateUserFolders home;
    GuiSession gui;
    auto ws = desktopWorkspace();
    XServerInput x;
    ASSERT_TRUE(x.ready()) << "the display has no XTEST extension";
    ws->setKeyboardVisible(true);
    juce::ComboBox& box = ws->toolbar().midiInputBox;
    ASSERT_TRUE(pumpUntil([&] { return box.isShowing() && ws->keyboardWindow()->getPeer()->isFocused(); }));
    ASSERT_EQ(box.getText(), "Computer keyboard only");
    ASSERT_FALSE(ws->midiInputExplicit);

    x.click(box);
    ASSERT_TRUE(clickOpenMenuItem(x, "Computer keyboard only"));
    EXPECT_TRUE(pumpUntil([&] { return ws->midiInputExplicit; }));
    EXPECT_EQ(box.getText(), "Computer keyboard only");
    EXPECT_TRUE(ws->live().midiInputIdentifier().empty());
    const auto saved = desktop::parseLayoutSettings(ws->workspaceLayoutFile().loadFileAsString());
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->midiInputExplicit);
    EXPECT_EQ(saved->midiInputIdentifier, "");
    ws.reset();
}

// Without an output the first opening says so in a box; further openings and keys say
// it on the status line only, until the output has worked and goes away again.
TEST(LiveKeyboardWindow, AMissingOutputIsToldInABoxOncePerOutputState)
{
    PrivateUserFolders home;
    GuiSession gui;
    auto type = std::make_unique<FakeDeviceType>(std::vector<std::string>{}, 48000.0);
    FakeDeviceType& devices = *type;
    auto owned = desktopWorkspace(std::move(type));
    desktop::Workspace& ws = *owned;
    ws.playKeyboardNote = [](int, int) {};
    ws.releaseKeyboardNote = [](int) {};
    // The box on top now, dismissed; empty when there is none.
    const auto box = [] {
        pumpFor(20);
        juce::AlertWindow* alert = modalAlert();
        if (alert == nullptr)
            return juce::String();
        const juce::String text = alertMessage(*alert);
        alert->exitModalState(0);
        pumpFor(20);
        return text;
    };
    const auto reopen = [&] {
        ws.setKeyboardVisible(false);
        ws.showStatus("Ready");
        ws.setKeyboardVisible(true);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        juce::String box;
        juce::String status;
    };
    const Step steps[] = {
        {"first opening", [&] { ws.setKeyboardVisible(true); }, outputUnavailable, outputUnavailable},
        {"second opening", reopen, {}, outputUnavailable},
        {"a key of the window",
         [&] {
             ws.showStatus("Ready");
             ws.keyboardState.noteOn(1, 60, 0.8f);
             ws.keyboardState.noteOff(1, 60, 0.0f);
         },
         {},
         outputUnavailable},
        {"an output connected",
         [&] {
             devices.names = {"Desk"};
             reopen();
         },
         {},
         "Ready"},
        {"the output gone again",
         [&] {
             ws.setKeyboardVisible(false);
             ws.arrangementEngine().unload();
             devices.names.clear();
             reopen();
         },
         outputUnavailable, outputUnavailable},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_TRUE(ws.keyboardWindow() != nullptr && ws.keyboardWindow()->isVisible()) << step.name;
        EXPECT_EQ(box(), step.box) << step.name;
        EXPECT_EQ(ws.statusLine().getText(), step.status) << step.name;
    }
    owned.reset();
}

// Ctrl+1 to Ctrl+6 bring their panels to the front and Ctrl+\ opens the View menu, as
// the shortcut list says.
TEST(LiveKeyboardWindow, CtrlDigitsAndBackslashReachTheirPanelCommands)
{
    ShownWorkspace rig;
    desktop::Workspace& ws = rig.ws();
    for (int n = 6; n >= 1; --n) {
        ws.grabKeyboardFocus();
        EXPECT_TRUE(pressKey(ws, juce::KeyPress('0' + n, juce::ModifierKeys::commandModifier, 0))) << n;
        EXPECT_EQ(ws.editorMode, n) << n;
    }
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE(pressKey(ws, juce::KeyPress('\\', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE(pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); }));
}

// A check's workspace opens on Home as the desktop's does, the keys set from C3 already.
TEST(WorkspaceConstruction, ACheckWorkspaceOpensOnHomeWithTheKeysFromCThree)
{
    GuiSession gui;
    desktop::Workspace ws(true);
    EXPECT_TRUE(ws.isStartPageShowing());
    EXPECT_EQ(ws.toolbar().onScreenKeyboard.getLowestVisibleKey(), 48);
}

} // namespace
} // namespace velmora::tests
