/*
 * Checks the main menus at two levels. Some tests hand a MainMenuState to buildMainMenu and read
 * ids, texts, ticks and enabled flags from the result, with no workspace involved. Others open a
 * real workspace, change it and build the menus again, to see that its state reaches them. The
 * last group sends command ids to performMainMenuCommand and watches whether a focused text editor
 * or the song reacts. A built menu is a snapshot, so a test builds a new one after each change.
 */
#include "app/main_menu.h"

#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "desktop/workspace/controls/controls.h"
#include "project_templates/project_templates.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/gui_session.h"
#include "tests/support/setup_skip.h"

namespace velmora {
namespace {

// Holds copies of an item's values, so a result stays usable after the temporary menu it was read
// from is gone.
struct Found {
    juce::String text;
    juce::String shortcut;
    bool enabled = false;
    bool ticked = false;
};

std::optional<Found> findItem(const juce::PopupMenu& menu, int id)
{
    // The second argument makes the iterator enter submenus, so an item is found at whatever depth
    // it sits.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();) {
        const auto& item = it.getItem();
        // Entries that open a submenu are passed over even when their id matches; findSubmenu
        // looks those up by text.
        if (item.itemID == id && item.subMenu == nullptr)
            return Found{item.text, item.shortcutKeyDescription, item.isEnabled, item.isTicked};
    }
    return std::nullopt;
}

std::optional<Found> findSubmenu(const juce::PopupMenu& menu, const juce::String& name)
{
    // Looks at direct entries only, so a submenu nested in another one is not found.
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr && item.text == name)
            return Found{item.text, {}, item.isEnabled, item.isTicked};
    }
    return std::nullopt;
}

// The ids of a menu's direct items in order (separators 0, submenus -1).
std::vector<int> layout(const juce::PopupMenu& menu)
{
    // Submenus are written as -1 whatever id they carry, so the expected lists fix their place but
    // not their name.
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        ids.push_back(it.getItem().subMenu != nullptr ? -1 : it.getItem().itemID);
    return ids;
}

MainMenuState idleWithMidiTrack()
{
    MainMenuState s;
    s.track = s.midiTrack = true;
    return s;
}

TEST(MainMenu, EachMenuHoldsItsCommandsInOrder)
{
    const MainMenuState s;
    // Sixteen entries: nine commands, four submenus shown as -1 and three separators shown as 0.
    // Adding, removing or moving a direct item means changing this list.
    const std::vector<int> file = {1013, 0, 1001, -1, -1, 1002, -1, 1003, 1004, 0, 1060, 1005, 1006, -1, 0, 1012};
    const std::vector<int> edit = {2001, 2002, 2060, 0, 2005, 2006, 2007, 2010, 2008, 2009, 2061, 0, 2003, 2004};
    const std::vector<int> help = {7001, 7002, 7003, 0, 7004};
    EXPECT_EQ(layout(buildMainMenu(0, s)), file);
    EXPECT_EQ(layout(buildMainMenu(1, s)), edit);
    EXPECT_EQ(layout(buildMainMenu(7, s)), help);
    // Indexes just outside the range 0 to 7 must give an empty menu and not fail, and so must
    // index 2.
    for (const int index : {-1, 8, 2})
        EXPECT_EQ(buildMainMenu(index, s).getNumItems(), 0) << index;
    EXPECT_EQ(findItem(buildMainMenu(7, s), 7001)->text, juce::String("User guide..."));
    EXPECT_EQ(findItem(buildMainMenu(0, s), 1012)->shortcut, juce::String("Alt+F4"));
    EXPECT_EQ(mainMenuNames()[5], juce::String("Transport"));

    // Without recent projects, only the placeholder.
    const auto recent = findItem(buildMainMenu(0, s), 1096);
    ASSERT_TRUE(recent);
    // The placeholder has an id of its own and is disabled, so it can be found here but not
    // chosen.
    EXPECT_EQ(recent->text, juce::String("No recent projects yet"));
    EXPECT_FALSE(recent->enabled);
    EXPECT_FALSE(findItem(buildMainMenu(0, s), 1095));
}

TEST(MainMenu, FactoryDemosLeaveOutTheBlankTemplate)
{
    const auto menu = buildMainMenu(0, MainMenuState{});
    const auto& templates = projectTemplates();
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const int index = static_cast<int>(i);
        EXPECT_TRUE(findItem(menu, 10000 + index)) << templates[i].id;
        // Both id ranges use the template's position in the list. The blank template leaves a gap
        // and does not shift the ids after it: if it stood at 0, the menu would hold 10000 but no
        // 11000, and the next demo would still be 11001.
        EXPECT_EQ(findItem(menu, 11000 + index).has_value(), templates[i].id != "blank") << templates[i].id;
    }
}

TEST(MainMenu, EnablementAndTicksFollowTheState)
{
    // The tick is compared in every row, so a row that leaves it out expects an unticked item. The
    // text is compared only where one is given.
    struct Expect {
        int menu;
        int id;
        bool enabled;
        bool ticked = false;
        const char* text = nullptr;
    };
    struct Case {
        const char* name;
        MainMenuState state;
        std::vector<Expect> expects;
    };
    auto readOnlyText = MainMenuState{};
    readOnlyText.canEdit = false;
    readOnlyText.textFocus = true;
    // Both histories have entries, so the disabled undo and redo items must come from the refused
    // editing and the read-only editor, not from a lack of steps.
    readOnlyText.undoAvailable = readOnlyText.redoAvailable = true;

    auto frozen = idleWithMidiTrack();
    frozen.frozen = true;
    auto locked = idleWithMidiTrack();
    locked.locked = true;

    auto twoTracks = idleWithMidiTrack();
    twoTracks.clipSelected = true;
    twoTracks.oneTrackClips = false;
    twoTracks.orderedClipCount = 3;

    // A copy of the state above with one flag turned, so the change in 8002 and 8008 between the
    // two rows can only come from whether the clips lie on one track.
    auto oneTrack = twoTracks;
    oneTrack.oneTrackClips = true;

    auto audio = MainMenuState{};
    audio.track = true;
    audio.oneTrackClips = audio.clipSelected = true;

    auto scanning = MainMenuState{};
    scanning.scanning = true;

    // Each choice gets a value that can be traced to one ticked id: piano roll tool 5 to 9105,
    // grid snap 2 to 9202, count-in 3 to 5303. These items must keep their ticks although they are
    // disabled while the job runs.
    auto busy = idleWithMidiTrack();
    busy.canEdit = false;
    busy.jobRunning = true;
    busy.loopOn = true;
    busy.timelineTool = desktop::TimelineTool::move;
    busy.pianoRollTool = 5;
    busy.gridSnap = 2;
    busy.countIn = 3;

    // The held take changes more than flags: 5003 gets another text, and 5503 is in the menu only
    // in this state.
    auto recording = MainMenuState{};
    recording.canEdit = false;
    recording.trackRecording = true;

    // Together with the next state this shows that command 2010 keeps its id while its text and
    // shortcut follow what would be duplicated.
    auto header = MainMenuState{};
    header.trackHeaderFocused = true;
    auto notes = MainMenuState{};
    notes.timelineSurface = false;

    const Case cases[] = {
        {"a read-only text editor while editing is refused",
         readOnlyText,
         {{1, 2005, true},
          {1, 2006, true},
          {1, 2007, true},
          {1, 2008, true},
          {1, 2009, true},
          {1, 2001, false},
          {1, 2002, false},
          {1, 2010, false}}},
        {"a frozen MIDI track", frozen, {{3, 4014, false}, {3, 4013, false}, {3, 4015, true}, {3, 4004, true}}},
        {"a locked MIDI track",
         locked,
         {{3, 4014, false}, {3, 4013, false}, {3, 4004, false}, {3, 4015, false}, {3, 4003, true}}},
        {"clips on two tracks",
         twoTracks,
         {{4, 8002, false}, {4, 8008, false}, {4, 8009, true}, {4, 8010, true}, {4, 8001, true}, {4, 8003, true}}},
        {"clips on one track", oneTrack, {{4, 8002, true}, {4, 8008, true}, {4, 8007, true}, {4, 8004, false}}},
        {"audio clips", audio, {{4, 8004, true}, {4, 8063, true}, {4, 8007, false}, {6, 9003, true}}},
        {"a MIDI track: audio tools off",
         idleWithMidiTrack(),
         {{6, 9003, false},
          {6, 9007, false},
          {6, 9008, false},
          {6, 9009, false},
          {6, 9010, false},
          {6, 9001, true, true, "Select"},
          {6, 9006, true, false, "Move"},
          {6, 9002, true},
          {6, 9004, true},
          {6, 9005, true}}},
        {"no track: audio tools off", MainMenuState{}, {{6, 9003, false}, {6, 9002, true}}},
        {"a plug-in scan", scanning, {{6, 6002, false}, {6, 6003, false}, {6, 6004, true}}},
        {"idle: no scan", MainMenuState{}, {{6, 6002, true}, {6, 6003, true}, {6, 6004, false}}},
        {"a job runs",
         busy,
         {{0, 1001, false},
          {0, 1013, true},
          {0, 1012, true},
          {5, 5002, true},
          {5, 5017, true},
          {5, 5009, false, true},
          {6, 9006, false, true},
          {6, 9105, false, true},
          {6, 9202, false, true},
          {5, 5303, false, true},
          {5, 5013, true, false},
          {7, 7004, true}}},
        {"a held take",
         recording,
         {{5, 5003, true, false, "Finish recording"},
          {5, 5503, true, false, "Save retained recording recovery..."},
          {5, 5001, false, false, "Play"}}},
        {"a focused track header", header, {{1, 2010, true, false, "Duplicate selected track"}}},
        {"the piano roll edits", notes, {{1, 2010, true, false, "Duplicate selected notes"}}},
    };
    for (const Case& c : cases) {
        for (const Expect& e : c.expects) {
            const auto item = findItem(buildMainMenu(e.menu, c.state), e.id);
            // Stops the test when the item is missing, since the lines below read through the
            // optional, which is undefined when it is empty.
            ASSERT_TRUE(item) << c.name << ": " << e.id;
            EXPECT_EQ(item->enabled, e.enabled) << c.name << ": " << e.id;
            EXPECT_EQ(item->ticked, e.ticked) << c.name << ": " << e.id;
            if (e.text != nullptr)
                EXPECT_EQ(item->text, juce::String(e.text)) << c.name << ": " << e.id;
        }
    }
    EXPECT_FALSE(findItem(buildMainMenu(5, MainMenuState{}), 5503)); // only while a take is held
    EXPECT_EQ(findItem(buildMainMenu(1, header), 2010)->shortcut, juce::String("Ctrl+D"));
    EXPECT_EQ(findItem(buildMainMenu(1, notes), 2010)->shortcut, juce::String("Ctrl+D / Ctrl+B"));
    EXPECT_EQ(findItem(buildMainMenu(6, MainMenuState{}), 9006)->shortcut, juce::String("2 / V"));
    EXPECT_EQ(findItem(buildMainMenu(6, MainMenuState{}), 9005)->shortcut, juce::String("6"));
    // The entry that opens a submenu has its own enabled flag: during a job the templates cannot
    // be opened, while the tools can still be looked at.
    EXPECT_FALSE(findSubmenu(buildMainMenu(0, busy), "New from template")->enabled);
    EXPECT_TRUE(findSubmenu(buildMainMenu(6, busy), "Timeline tool")->enabled);
}

TEST(MainMenu, TheWorkspacesStateReachesTheMenus)
{
    tests::GuiSession gui;
    desktop::Workspace workspace(true);
    // The lambda refers to the workspace instead of copying it, so each menu is built from the
    // state at the time of the call.
    workspace.mainMenuBuilder = [&](int index) { return createMainMenu(workspace, index); };
    EXPECT_FALSE(findItem(workspace.createMainMenu(1), 2001)->enabled); // nothing to undo
    workspace.edit([](Song& song) { song.title = "Night drive"; });
    EXPECT_TRUE(findItem(workspace.createMainMenu(1), 2001)->enabled);
    EXPECT_FALSE(findItem(workspace.createMainMenu(1), 2002)->enabled);
    workspace.finishPending = true; // editing refused: the menus follow at once
    // The undo step is still there, as 2001 was enabled a moment ago; only finishPending has
    // turned it off.
    EXPECT_FALSE(findItem(workspace.createMainMenu(1), 2001)->enabled);
    EXPECT_FALSE(findItem(workspace.createMainMenu(0), 1001)->enabled);
    EXPECT_TRUE(findItem(workspace.createMainMenu(0), 1012)->enabled);
    EXPECT_FALSE(findItem(workspace.createMainMenu(3), 4050)->enabled); // Duplicate Track
    workspace.finishPending = false;
    EXPECT_TRUE(findItem(workspace.createMainMenu(3), 4050)->enabled);
    // Track index -1 selects no track. Duplicate Track was enabled just before, so the missing
    // selection is what disables it.
    workspace.select({-1, {}, {}});
    EXPECT_FALSE(findItem(workspace.createMainMenu(3), 4050)->enabled);
    EXPECT_EQ(workspace.createMainMenu(8).getNumItems(), 0);
}

// Opening the File menu re-reads the recent list and asks whether its projects still
// exist; opening any other menu asks nothing.
TEST(MainMenu, OnlyTheFileMenuAsksWhetherTheRecentProjectsStillExist)
{
    tests::GuiSession gui;
    desktop::Workspace workspace(true);
    const auto status = workspace.recentStatus();
    // Waits until no check is running, then reports whether one was made since the last call and
    // resets the flag. All of it happens under the mutex that guards the status. The predicate
    // covers a check that ended before the wait began and wake-ups without cause. A request must
    // be visible in the status by the time createMainMenu returns, or the wait would end too
    // early.
    const auto settle = [&] {
        std::unique_lock lock(status->mutex);
        status->changed.wait(lock, [&] { return !status->running; });
        const bool asked = status->checkedOnce;
        status->checkedOnce = false; // as before any check: the next request starts one at once
        return asked;
    };
    // Clears whatever opening the workspace may have started, so that the loop sees only requests
    // made by the menus.
    settle();
    for (const int index : {1, 2, 3, 4, 5, 6, 7}) {
        createMainMenu(workspace, index);
        EXPECT_FALSE(settle()) << index;
    }
    // Comes last as the counterpart to the loop: it shows that settle does notice a request,
    // without which the seven negative results would prove little.
    createMainMenu(workspace, 0);
    EXPECT_TRUE(settle());
}

// The grid chooser, the Live keyboard window, the editing surface and a focused track
// header each show in the menus built from a real workspace.
TEST(MainMenu, TheToolbarTheKeyboardWindowAndTheFocusReachTheirItems)
{
    tests::DesktopWorkspace open;
    // A component can take the keyboard focus only while it is showing, and the track header case
    // below needs that.
    open.show();
    desktop::Workspace& workspace = open.ws();
    workspace.mainMenuBuilder = [&](int index) { return createMainMenu(workspace, index); };

    for (int snap = 1; snap <= 4; ++snap) {
        SCOPED_TRACE(snap);
        // The synchronous notification runs the chooser's listeners before the call returns, so
        // the menu built next already sees the choice.
        workspace.toolbar().snapChooser.setSelectedId(snap, juce::sendNotificationSync);
        const auto tools = workspace.createMainMenu(6);
        // Exactly one of the four items may be ticked: with snap 3 that is 9203, and the other
        // three must be unticked.
        for (int id = 9201; id <= 9204; ++id)
            EXPECT_EQ(findItem(tools, id)->ticked, id == 9200 + snap);
    }

    EXPECT_FALSE(findItem(workspace.createMainMenu(5), 5013)->ticked);
    workspace.setKeyboardVisible(true);
    EXPECT_TRUE(findItem(workspace.createMainMenu(5), 5013)->ticked);
    workspace.setKeyboardVisible(false);
    EXPECT_FALSE(findItem(workspace.createMainMenu(5), 5013)->ticked);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* label;
        const char* shortcut;
    };
    const Case cases[] = {
        {"clips are the target", [&] { workspace.focusClipEditing(); }, "Duplicate selected clips", "Ctrl+D / Ctrl+B"},
        {"notes are the target", [&] { workspace.setNotesEditTarget(); }, "Duplicate selected notes",
         "Ctrl+D / Ctrl+B"},
        {"a track header has the focus",
         [&] {
             auto* header =
                 dynamic_cast<desktop::TrackRow*>(workspace.trackListView().listBox().getComponentForRowNumber(0));
             // A failed assertion here leaves only this lambda, not the test; it still keeps the
             // next line from using a null row.
             ASSERT_NE(header, nullptr);
             header->nameButton.grabKeyboardFocus();
         },
         "Duplicate selected track", "Ctrl+D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Only the header row depends on real keyboard focus, which some displays do not give. It
        // stands last, so the other two rows have been checked by then.
        if (juce::String(c.label).endsWith("track") && !workspace.isTrackHeaderFocused())
            VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus";
        const auto duplicate = findItem(workspace.createMainMenu(1), 2010);
        EXPECT_EQ(duplicate->text, juce::String(c.label));
        EXPECT_EQ(duplicate->shortcut, juce::String(c.shortcut));
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(MainMenuCommands, AFocusedTextEditorTakesUndoAndTheClipboardCommands)
{
    tests::GuiSession gui;
    desktop::Workspace workspace(true);
    // Gives the song an undo step of its own. Without it, an undo that wrongly went to the song
    // would change nothing and go unnoticed.
    workspace.edit([](Song& song) { song.title = "Night drive"; });
    juce::TextEditor editor;
    editor.setBounds(0, 0, 200, 24);
    // Gives the editor a window of its own, since it has no parent component and could not take
    // the keyboard focus otherwise.
    editor.addToDesktop(0);
    editor.setVisible(true);
    editor.grabKeyboardFocus();
    if (juce::Component::getCurrentlyFocusedComponent() != &editor)
        VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus";

    editor.insertTextAtCaret("abc");
    performMainMenuCommand(workspace, 2009); // select all, in the editor
    EXPECT_EQ(editor.getHighlightedText(), juce::String("abc"));
    performMainMenuCommand(workspace, 2008); // delete the selection
    EXPECT_EQ(editor.getText(), juce::String());
    performMainMenuCommand(workspace, 2001); // undo in the editor, not the song
    EXPECT_EQ(editor.getText(), juce::String("abc"));
    // The editor took the undo above, so the song must still hold its edited title.
    EXPECT_EQ(workspace.currentSong().title, "Night drive");

    editor.setReadOnly(true); // a read-only editor passes undo on to the song
    performMainMenuCommand(workspace, 2001);
    // The same command now reaches the song, although the editor still exists and nothing has
    // moved the focus.
    EXPECT_EQ(workspace.currentSong().title, "Untitled project");
    performMainMenuCommand(workspace, 2002);
    EXPECT_EQ(workspace.currentSong().title, "Night drive");
}

TEST(MainMenuCommands, UndoAndRedoWaitForEditingToBeAllowed)
{
    tests::GuiSession gui;
    desktop::Workspace workspace(true);
    workspace.edit([](Song& song) { song.title = "Night drive"; });
    workspace.finishPending = true;
    performMainMenuCommand(workspace, 2001);
    // The refused undo must be dropped and not kept for later: after finishPending is cleared, it
    // takes a new command to change the title.
    EXPECT_EQ(workspace.currentSong().title, "Night drive");
    workspace.finishPending = false;
    performMainMenuCommand(workspace, 2001);
    EXPECT_EQ(workspace.currentSong().title, "Untitled project");
    performMainMenuCommand(workspace, 99999); // an id no stage names does nothing
    // The one undo above left one redo step, and an unknown id must neither use it up nor add
    // another.
    EXPECT_EQ(workspace.session().redoCount(), 1u);
}

} // namespace
} // namespace velmora
