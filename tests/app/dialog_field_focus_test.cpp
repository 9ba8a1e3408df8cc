// Text typed as soon as a box or dialog with a text field opens lands in its first
// field, replacing the value it shows: the program's main window on the display, each
// dialog opened as a person opens it (a key, a menu command, a menu item clicked), keys
// typed through the X server without a click in the field, and the field read back.
// Without a window manager the program hands out the focus itself; under one (an
// openbox of the test's own) the window system focuses the dialog's window only after
// it is mapped. Escape then closes each dialog from its field.

#include <algorithm>
#include <functional>
#include <typeinfo>
#include <vector>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "desktop/panels/mixer/routing_editor.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/app/main_window_desk.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/chooser_parts.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/support/private_window_manager.h"
#include "tests/support/setup_skip.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using desktop::Workspace;
using tests::MainWindowDesk;

// MIDI track "Keys" with a one-bar clip of two notes (selected), audio track "vox" with
// a one-second clip, MIDI track "Bass"; "Keys" sends to "Bus 1".
Song dialogSong()
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "k1", 0);
    tests::addAudio(song, 1, "v1", 0);
    RoutingNode bus;
    bus.id = "bus-1";
    bus.name = "Bus 1";
    song.routingNodes.push_back(bus);
    song.tracks[0].sends.push_back(Send{"send-1", "bus-1", 0.5f, false, true, false});
    return song;
}

// The shown window of the program titled `title`, or nullptr.
juce::Component* shownWindow(const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i);
            window != nullptr && window->getName() == title && window->isShowing())
            return window;
    return nullptr;
}

// The text field named `name` (its name or component identity) inside `root`.
juce::TextEditor* fieldNamed(juce::Component& root, const juce::String& name)
{
    if (auto* field = dynamic_cast<juce::TextEditor*>(&root);
        field != nullptr && (field->getName() == name || field->getComponentID() == name))
        return field;
    for (auto* child : root.getChildren())
        if (auto* found = fieldNamed(*child, name))
            return found;
    return nullptr;
}

juce::String focusedDescription()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr)
        return "nothing";
    const juce::String what = focused->getName().isNotEmpty() ? focused->getName() : focused->getComponentID();
    return juce::String(typeid(*focused).name()) + " \"" + what + "\"";
}

// Types `text` as a keyboard does: capitals with Shift held.
void type(tests::XServerInput& x, const std::string& text)
{
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            x.tap(tests::xkeys::character(static_cast<char>(c - 'A' + 'a')), {tests::xkeys::shift});
        else
            x.tap(tests::xkeys::character(c));
    }
}

// The component the program last told its focus listeners about: the focus as the
// program has settled it, once the window system's focus changes have gone round.
struct FocusWatch final : juce::FocusChangeListener {
    FocusWatch() { juce::Desktop::getInstance().addFocusChangeListener(this); }
    ~FocusWatch() override { juce::Desktop::getInstance().removeFocusChangeListener(this); }
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;
    void globalFocusChanged(juce::Component* focused) override { told = focused; }
    bool settledInside(juce::Component& window) const
    {
        return told != nullptr && told == juce::Component::getCurrentlyFocusedComponent()
            && (told == &window || window.isParentOf(told));
    }
    juce::Component::SafePointer<juce::Component> told;
};

struct FieldDialog {
    const char* title; // the dialog window's title
    std::function<void(MainWindowDesk&)> open; // as a person opens it
    juce::String field; // its first field (empty: a file chooser's file field)
    juce::String shown; // what that field holds as the dialog opens
    std::string typed;
};

const std::vector<FieldDialog>& fieldDialogs()
{
    static const std::vector<FieldDialog> dialogs = {
        {"Rename track",
         [](MainWindowDesk& d) {
             // F2 is a key of the timeline: a click on the track's clip gives it the focus.
             auto& timeline = d.ws().timelineView();
             d.x.clickAt(
                 timeline.localPointToGlobal(juce::Point<int>(40, timeline.trackTop(0) + timeline.rowHeight() / 2)));
             ASSERT_TRUE(tests::pumpUntil([&] { return d.ws().timelineView().hasKeyboardFocus(false); }));
             d.x.tap(tests::xkeys::f2);
         },
         "name", "Keys", "Zed"},
        {"Create track folder",
         [](MainWindowDesk& d) {
             d.ws().performMainMenuCommand(4060);
             ASSERT_TRUE(tests::clickOpenMenuItem(d.x, "New empty folder..."));
         },
         "name", "Folder", "Drums"},
        {"Song length", [](MainWindowDesk& d) { d.ws().showSongLengthDialog(); }, "bars", "8", "12"},
        {"Loop range", [](MainWindowDesk& d) { d.ws().performMainMenuCommand(5513); }, "start", "1.1.0", "2"},
        {"Tempo and time signature", [](MainWindowDesk& d) { d.ws().performMainMenuCommand(5014); }, "bpm", "120.00",
         "96"},
        {"Pattern name and length", [](MainWindowDesk& d) { d.ws().showPatternLengthDialog(); }, "name", "Pattern p1",
         "Verse"},
        {"Random Velocity", [](MainWindowDesk& d) { d.ws().showRandomVelocity(); }, "amount", "8", "12"},
        {"Sound row name",
         [](MainWindowDesk& d) {
             d.ws().setActivePanel(5);
             tests::pumpFor(100);
             d.ws().stepsEditor().renameRow();
         },
         "name", "", "Lead"},
        {"Send level",
         [](MainWindowDesk& d) {
             d.ws().setActivePanel(7);
             auto& routing = d.ws().routingPanel();
             ASSERT_TRUE(tests::pumpUntil([&] { return routing.buildMenu(0).has_value(); }));
             auto menu = routing.buildMenu(0);
             const auto level = std::find_if(menu->actions.begin(), menu->actions.end(),
                                             [](const desktop::RoutingMenuAction& a) { return a.kind == 4; });
             ASSERT_NE(level, menu->actions.end());
             routing.performAction(menu->channelId, menu->actions, d.ws().documentSessionIdentity(),
                                   static_cast<int>(level - menu->actions.begin()) + 1);
         },
         "gain", "-6.0", "-3"},
        {"Velmora keyboard shortcuts",
         [](MainWindowDesk& d) {
             // A window manager still busy with the dialog before may move the focus while
             // F1 goes down, and the key is lost: it is typed again until the reference opens.
             const auto end = std::chrono::steady_clock::now() + tests::eventDeadline;
             do
                 d.x.tap(tests::xkeys::f1);
             while (!tests::pumpUntil([] { return shownWindow("Velmora keyboard shortcuts") != nullptr; },
                                      std::chrono::seconds(3))
                    && std::chrono::steady_clock::now() < end);
         },
         "Search keyboard shortcuts", "", "undo"},
        {"Fades",
         [](MainWindowDesk& d) {
             d.ws().selectTrack(1);
             d.ws().selectTimelineClip(1, "v1", false);
             d.ws().performMainMenuCommand(8005);
         },
         "fadeInMilliseconds", "0.000", "40"},
        {"Recording Setup", [](MainWindowDesk& d) { d.ws().performMainMenuCommand(5501); }, "recordingSetup.passes",
         "256", "4"},
        {"Recording cleanup",
         [](MainWindowDesk& d) {
             d.ws().selectTrack(1);
             d.ws().selectTimelineClip(1, "v1", false);
             d.ws().showWorkflowEditor(1);
         },
         "cleanup.noise-start", "0", "0.25"},
        {"Import groove template",
         [](MainWindowDesk& d) {
             d.ws().showWorkflowEditor(3);
             juce::Component* editor = nullptr;
             ASSERT_TRUE(tests::pumpUntil([&] {
                 editor = shownWindow("MIDI groove templates");
                 return editor != nullptr && MainWindowDesk::focusedWindow(*editor);
             }));
             auto* import = Workspace::findComponentById(*editor, "groove.import");
             ASSERT_NE(import, nullptr);
             // The click goes where the window is on the screen, once the program knows
             // that place (a window manager places the window it frames).
             ASSERT_TRUE(tests::pumpUntil([&] { return d.x.screenPlace(*editor) == editor->getScreenPosition(); }));
             d.x.click(*import);
         },
         "", "", "swing"},
    };
    return dialogs;
}

void typeIntoEachDialogAsItOpens(MainWindowDesk& desk)
{
    Workspace& ws = desk.ws();
    ws.session().open(dialogSong(), std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    for (const FieldDialog& dialog : fieldDialogs()) {
        SCOPED_TRACE(dialog.title);
        // Each dialog is opened from the main window with the workspace focused, the
        // first track and its clip selected.
        ws.selectTrack(0);
        ws.selectTimelineClip(0, "k1", false);
        ws.setActivePanel(1);
        ASSERT_TRUE(tests::pumpUntil(
            [&] { return ws.canEdit() && MainWindowDesk::focusedWindow(desk.window) && ws.hasKeyboardFocus(true); }));
        FocusWatch focus;
        dialog.open(desk);
        // Typed once the dialog shows with the focus in its window, as the window system
        // and the program hand it out.
        juce::Component* window = nullptr;
        ASSERT_TRUE(tests::pumpUntil([&] {
            window = shownWindow(dialog.title);
            return window != nullptr && MainWindowDesk::focusedWindow(*window) && focus.settledInside(*window);
        })) << (window == nullptr ? "the dialog did not open" : "the window system did not focus the dialog")
            << "; the focus is on " << focusedDescription();
        // A chooser's file field is the framework's own, without a name.
        juce::TextEditor* field =
            dialog.field.isEmpty() ? tests::ChooserParts().field : fieldNamed(*window, dialog.field);
        ASSERT_NE(field, nullptr);
        if (dialog.shown.isNotEmpty())
            EXPECT_EQ(field->getText(), dialog.shown);
        type(desk.x, dialog.typed);
        EXPECT_TRUE(tests::pumpUntil([&] { return field->getText() == juce::String(dialog.typed); }))
            << "the field reads \"" << field->getText() << "\"; the focus is on " << focusedDescription();

        juce::Component::SafePointer<juce::Component> open(window);
        desk.x.tap(tests::xkeys::escape);
        EXPECT_TRUE(tests::pumpUntil([&] { return open == nullptr || !open->isShowing(); }))
            << "Escape in the field did not close the dialog";
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState(0);
        if (open != nullptr)
            open->setVisible(false);
    }
}

TEST(FirstFieldFocus, TextTypedAsEachDialogOpensReplacesItsFirstFieldWithoutAWindowManager)
{
    MainWindowDesk desk;
    ASSERT_TRUE(desk.x.ready()) << "the display has no XTEST extension";
    typeIntoEachDialogAsItOpens(desk);
}

TEST(FirstFieldFocus, TextTypedAsEachDialogOpensReplacesItsFirstFieldUnderAWindowManager)
{
    tests::PrivateWindowManager manager;
    if (!manager.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << manager.missing();
    MainWindowDesk desk;
    ASSERT_TRUE(desk.x.ready()) << "the display has no XTEST extension";
    ASSERT_TRUE(tests::pumpUntil([&] { return tests::PrivateWindowManager::frames(desk.window); }));
    typeIntoEachDialogAsItOpens(desk);
}

} // namespace
} // namespace velmora
