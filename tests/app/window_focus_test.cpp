// The keyboard focus as it moves between the program's windows, in the real main
// window, with clicks and keys sent through the X server as a mouse and a keyboard send
// them (the server decides which window has the focus and which keys are down).
// - Ctrl+K opens the "Live keyboard" window, whose keys take the focus, so the K goes
//   up there. A click back on the timeline gives the timeline the focus (the window
//   system's focus, arriving during the press, would hand it to what the window held
//   before), and every Ctrl+K toggles the window again.
// - A key that fired a command once per press and went up in the window the command
//   opened acts again at its next press once that window is gone.
// - Keys typed in a dialog belong to that dialog, also after a choice in one of its
//   drop-down lists (the list is a window of its own, which the click on an entry
//   focuses and which then closes): Escape closes the dialog.
// - The "Load sample" chooser opens with the focus in its file field, so a typed path
//   needs no click first.

#include "app/velmora_application.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workflow/recent_midi_panel.h"
#include "desktop/workflow/workflow_window.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "patterns/legacy_migration.h"
#include "tests/app/main_window_desk.h"
#include "tests/desktop/chooser_parts.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/preview_audio_files.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using desktop::Workspace;

using tests::MainWindowDesk;

TEST(FocusBetweenWindows, CtrlKTogglesTheLiveKeyboardAtEachPressAfterAClickInTheMainWindow)
{
    MainWindowDesk desk;
    ASSERT_TRUE(desk.x.ready()) << "the display has no XTEST extension";
    Workspace& ws = desk.ws();
    desktop::WorkspaceControls& controls = ws.toolbar();
    const auto shown = [&ws] { return ws.keyboardWindow() != nullptr && ws.keyboardWindow()->isVisible(); };
    const auto k = tests::xkeys::character('k');
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE("press " + std::to_string(press + 1));
        const bool opens = press % 2 == 0;
        // A click on the timeline's lanes, where the window, centred on the workspace,
        // leaves them free: the timeline has the focus, as for the timeline's own keys.
        const auto lanes = ws.timelineViewportComponent().getScreenBounds();
        desk.x.pressAt({lanes.getX() + 40, lanes.getY() + 12});
        EXPECT_TRUE(tests::pumpUntil([&] { return ws.timelineView().hasKeyboardFocus(false); }));
        desk.x.releaseButton();
        ASSERT_TRUE(tests::pumpUntil([&] { return ws.timelineView().hasKeyboardFocus(false); }));
        desk.x.press(tests::xkeys::control);
        desk.x.press(k);
        EXPECT_TRUE(tests::pumpUntil([&] { return shown() == opens; }));
        if (opens) {
            // The window's keys have the focus (computer keys play at once); the server
            // still holds K down, and a repeat of the press reaches the workspace from there.
            EXPECT_TRUE(tests::pumpUntil([&] { return controls.onScreenKeyboard.hasKeyboardFocus(false); }));
            ASSERT_TRUE(tests::pumpUntil([&] { return juce::KeyPress::isKeyCurrentlyDown('k'); }));
            tests::pressKey(controls.onScreenKeyboard, juce::KeyPress('k', juce::ModifierKeys::commandModifier, 0));
            EXPECT_TRUE(shown()) << "an auto-repeat closed the window";
        }
        desk.x.release(k);
        desk.x.release(tests::xkeys::control);
        ASSERT_TRUE(tests::pumpUntil([&] { return !juce::KeyPress::isKeyCurrentlyDown('k'); }));
        EXPECT_EQ(shown(), opens);
        EXPECT_EQ(controls.liveKeyboardButton.getToggleState(), opens);
    }
}

// F1 opens the modal "Velmora keyboard shortcuts" window, which takes the focus: the F1
// goes up there, where the workspace never hears of it. Escape closes the window, and
// the next F1 opens it again.
TEST(FocusBetweenWindows, AKeyReleasedInTheWindowItOpenedActsAgainAtItsNextPress)
{
    MainWindowDesk desk;
    ASSERT_TRUE(desk.x.ready()) << "the display has no XTEST extension";
    Workspace& ws = desk.ws();
    const auto reference = [] {
        auto* modal = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
        return modal != nullptr && modal->getName() == "Velmora keyboard shortcuts" ? modal : nullptr;
    };
    ASSERT_TRUE(
        tests::pumpUntil([&] { return MainWindowDesk::focusedWindow(desk.window) && ws.hasKeyboardFocus(true); }));
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press + 1));
        desk.x.press(tests::xkeys::f1);
        ASSERT_TRUE(tests::pumpUntil([&] {
            auto* window = reference();
            return window != nullptr && MainWindowDesk::focusedWindow(*window) && window->hasKeyboardFocus(true);
        }));
        desk.x.release(tests::xkeys::f1);
        ASSERT_TRUE(tests::pumpUntil([] { return !juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::F1Key); }));
        desk.x.tap(tests::xkeys::escape);
        ASSERT_TRUE(tests::pumpUntil([&] { return reference() == nullptr; }));
        ASSERT_TRUE(
            tests::pumpUntil([&] { return MainWindowDesk::focusedWindow(desk.window) && ws.hasKeyboardFocus(true); }));
    }
}

struct Dialog {
    const char* title;
    std::function<void(Workspace&)> open;
    std::function<juce::DocumentWindow*(Workspace&)> find;
    juce::String boxId;
    juce::String entry; // chosen in the box's list
};

TEST(FocusBetweenWindows, EscapeClosesEachDialogAfterAChoiceInItsDropDownList)
{
    MainWindowDesk desk;
    ASSERT_TRUE(desk.x.ready()) << "the display has no XTEST extension";
    Workspace& ws = desk.ws();
    const Dialog dialogs[] = {
        {"Undo History", [](Workspace& w) { w.showUndoHistory(); },
         [](Workspace& w) -> juce::DocumentWindow* { return w.undoHistoryWindowForChecks(); }, "undo-history.selector",
         "Redo history"},
        {"Keep what I just played", [](Workspace& w) { w.showRecentMidi(); },
         [](Workspace& w) -> juce::DocumentWindow* { return w.recentMidiWindowForChecks(); }, "recent-midi-duration",
         "15 seconds"},
    };
    for (const Dialog& dialog : dialogs) {
        SCOPED_TRACE(dialog.title);
        dialog.open(ws);
        juce::DocumentWindow* window = dialog.find(ws);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(tests::pumpUntil([&] { return MainWindowDesk::focusedWindow(*window); }));
        auto* box = dynamic_cast<juce::ComboBox*>(Workspace::findComponentById(*window, dialog.boxId));
        ASSERT_NE(box, nullptr);
        desk.x.click(*box);
        ASSERT_TRUE(tests::clickOpenMenuItem(desk.x, dialog.entry));
        ASSERT_TRUE(tests::pumpUntil([&] { return box->getText() == dialog.entry; }));
        // The list's window goes, and with it the focus it took.
        ASSERT_TRUE(tests::pumpUntil([&] { return tests::openMenuItemComponent(dialog.entry) == nullptr; }));
        EXPECT_TRUE(tests::pumpUntil([&] {
            return MainWindowDesk::focusedWindow(*window) && window->hasKeyboardFocus(true);
        })) << "the focus is in the main window behind the dialog";
        EXPECT_FALSE(ws.hasKeyboardFocus(true));

        // A key typed now is the dialog's: Ctrl+K, the workspace's, opens no live keyboard.
        const auto steps = ws.session().undoCount();
        desk.x.tap(tests::xkeys::character('k'), {tests::xkeys::control});
        desk.x.tap(tests::xkeys::escape);
        EXPECT_TRUE(tests::pumpUntil([&] { return dialog.find(ws) == nullptr || !dialog.find(ws)->isVisible(); }));
        EXPECT_EQ(ws.session().undoCount(), steps);
        EXPECT_FALSE(ws.isKeyboardVisible()) << "Ctrl+K typed in the dialog reached the workspace";
        // The main window has the focus back once the dialog is gone.
        EXPECT_TRUE(tests::pumpUntil([&] { return ws.hasKeyboardFocus(true); }));
    }
}

TEST(FocusBetweenWindows, TheLoadSampleChooserTakesATypedPathWithoutAClickInItsField)
{
    MainWindowDesk desk;
    ASSERT_TRUE(desk.x.ready()) << "the display has no XTEST extension";
    Workspace& ws = desk.ws();
    tests::ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "samples");
    ASSERT_TRUE(tests::writePreviewWav(juce::File((scratch / "samples" / "kick.wav").string()), 4800, 2));
    ws.selectTrack(0); // the blank song's drum kit: a sampler drum rack
    const auto steps = ws.session().undoCount();
    ws.joins.chooseSample(false);
    const tests::ChooserParts chooser;
    ASSERT_NE(chooser.field, nullptr);
    chooser.browser->setRoot(juce::File(scratch.path.string()));
    ASSERT_TRUE(tests::pumpUntil([&] { return MainWindowDesk::focusedWindow(*chooser.dialog); }));

    for (const char c : std::string("samples/kick.wav"))
        desk.x.tap(tests::xkeys::character(c));
    EXPECT_TRUE(tests::pumpUntil([&] { return chooser.field->getText() == "samples/kick.wav"; }))
        << "the field reads \"" << chooser.field->getText() << "\"";
    desk.x.tap(tests::xkeys::enter);
    EXPECT_TRUE(tests::pumpUntil([&] { return ws.session().undoCount() == steps + 1 && !ws.isJobRunning(); }))
        << ws.statusLine().getText();
    EXPECT_TRUE(ws.statusLine().getText().startsWith("Loaded kick.wav.")) << ws.statusLine().getText();
}

} // namespace
} // namespace velmora
