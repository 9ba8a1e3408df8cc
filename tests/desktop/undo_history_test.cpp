// The "Undo History" window of a real workspace: the steps newest first (or the redo
// steps next first) with their counts and the history's limits, and Undo and Redo
// buttons that act like the commands and follow whether editing is allowed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/workflow/undo_history_panel.h"
#include "desktop/workflow/workflow_window.h"
#include "tests/desktop/open_workspace.h"
#include "theme/theme_state.h"

namespace velmora {
namespace {

using desktop::UndoHistoryPanel;

// The part of the budget text that stays fixed; the test appends the hint line that follows it.
const juce::String budgetStart =
    "Up to 256 edits / 256 MiB history budget.\nHistory clears when this project closes.\n";

// A shown workspace with a blank song, plus shortcuts to make labelled undo steps and to read the
// history window's contents.
struct HistoryDesk : tests::DesktopWorkspace {
    HistoryDesk()
    {
        show();
        openBlankSong();
    }
    // Makes exactly one undo step whose label becomes the row text. The edit is begun before the
    // document is copied, and the changed copy is committed with that context. A failed ASSERT
    // here leaves only this helper, not the calling test.
    void rename(const std::string& title, const std::string& label)
    {
        const EditContext context = ws().session().beginEdit();
        Song song = ws().session().document();
        song.title = title;
        ASSERT_TRUE(ws().session().commit(song, context, label));
    }
    // Null while no history window is open, so callers run showUndoHistory first and check the
    // result.
    UndoHistoryPanel* panel()
    {
        auto* window = ws().undoHistoryWindowForChecks();
        return window != nullptr ? dynamic_cast<UndoHistoryPanel*>(window->getContentComponent()) : nullptr;
    }
    // Reads whichever list the selector shows. It uses panel() unchecked, so the window must be
    // open.
    std::vector<juce::String> rows()
    {
        std::vector<juce::String> out;
        for (int row = 0; row < panel()->getNumRows(); ++row)
            out.push_back(panel()->getNameForRow(row));
        return out;
    }
};

TEST(UndoHistory, ListsTheStepsNewestFirstWithCountsAndBudget)
{
    HistoryDesk desk;
    desk.ws().showUndoHistory();
    UndoHistoryPanel* panel = desk.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(desk.ws().undoHistoryWindowForChecks()->getName(), "Undo History");
    EXPECT_EQ(panel->countText(), "0 undo / 0 redo");
    EXPECT_EQ(panel->emptyText(), "No edits to undo yet. Completed edits appear here.");
    EXPECT_EQ(panel->budgetText(), budgetStart + "Next action first. Undo and Redo work one edit at a time.");
    EXPECT_FALSE(panel->undoControl().isEnabled());
    EXPECT_EQ(panel->undoControl().getButtonText(), "Undo");

    desk.rename("One", "Rename to One");
    desk.rename("Two", "Rename to Two");
    desk.rename("Three", "Rename to Three");
    // False means undo: "Three" moves to the redo side, leaving two steps to undo and one to redo.
    desk.ws().applyHistory(false);
    // The window follows the session on its own within a fifth of a second.
    ASSERT_TRUE(tests::pumpUntil([&] { return panel->getNumRows() == 2; }));

    struct Case {
        int selector;
        std::vector<juce::String> rows;
        const char* title;
    } cases[]{
        {1, {"Rename to Two", "Rename to One"}, "Undo history, newest edit first"},
        {2, {"Rename to Three"}, "Redo history, next edit first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // The synchronous notification lets the panel switch lists before the next line reads its
        // rows.
        panel->selector().setSelectedId(c.selector, juce::sendNotificationSync);
        EXPECT_EQ(desk.rows(), c.rows);
        EXPECT_EQ(panel->list().getTitle(), c.title);
        EXPECT_EQ(panel->countText(), "2 undo / 1 redo");
        EXPECT_EQ(panel->emptyText(), "");
    }
    // The selector is still on the redo list here, so the button texts do not depend on which list
    // is shown.
    EXPECT_EQ(panel->undoControl().getButtonText(), "Undo Rename to Two");
    EXPECT_EQ(panel->redoControl().getButtonText(), "Redo Rename to Three");
    EXPECT_EQ(panel->undoControl().getTooltip(), "Undo Rename to Two");

    panel->selector().setSelectedId(1, juce::sendNotificationSync);
    // The drawn text carries a position number, while the row name read by rows() is the bare
    // label.
    EXPECT_EQ(panel->rowText(0), "1. Rename to Two");
    EXPECT_EQ(panel->rowText(1), "2. Rename to One");

    // Redo through the window; the list and the buttons move with it.
    tests::clickThroughPeer(panel->redoControl());
    EXPECT_EQ(desk.ws().currentSong().title, "Three");
    EXPECT_EQ(panel->countText(), "3 undo / 0 redo");
    EXPECT_FALSE(panel->redoControl().isEnabled());
    EXPECT_EQ(panel->redoControl().getButtonText(), "Redo");
    EXPECT_EQ(panel->getNumRows(), 3);
    panel->selector().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(panel->getNumRows(), 0);
    EXPECT_EQ(panel->emptyText(), "No edits to redo. Undo an edit to make it available here.");

    // A second request brings the same window forward.
    auto* window = desk.ws().undoHistoryWindowForChecks();
    desk.ws().showUndoHistory();
    EXPECT_EQ(desk.ws().undoHistoryWindowForChecks(), window);
    // The window goes away some time after the request, hence the wait. From then on panel and
    // window point to nothing usable.
    window->closeButtonPressed();
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.ws().undoHistoryWindowForChecks() == nullptr; }));
}

// The window follows a change of appearance, as the workspace's other windows do.
TEST(UndoHistory, TheWindowTakesTheNewAppearance)
{
    HistoryDesk desk;
    desk.ws().showUndoHistory();
    auto* window = desk.ws().undoHistoryWindowForChecks();
    ASSERT_NE(window, nullptr);
    for (const int appearance : {3061, 3060}) { // Light, then Dark
        desk.ws().performViewCommand(appearance);
        // The mask drops the alpha byte, so only red, green and blue are compared with the palette
        // entry.
        EXPECT_EQ(window->getBackgroundColour().getARGB() & 0xffffffu, themePaletteColour(1)) << appearance;
    }
}

TEST(UndoHistory, ButtonsWaitWhileEditingIsRefused)
{
    HistoryDesk desk;
    desk.rename("One", "Rename to One");
    desk.ws().showUndoHistory();
    UndoHistoryPanel* panel = desk.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->undoControl().isEnabled());

    // Holds a job that makes the workspace refuse edits until the returned flag is set to true.
    const auto released = desk.holdJob();
    // A wait, not a time limit; a failed wait lets the job go, or closing would wait for it.
    const bool refusedWhileHeld = tests::pumpUntil([&] { return !panel->undoControl().isEnabled(); });
    if (!refusedWhileHeld)
        released->store(true);
    ASSERT_TRUE(refusedWhileHeld);
    // A click on the disabled button must do nothing: the title stays "One" and its step is still
    // there to undo.
    tests::clickThroughPeer(panel->undoControl());
    EXPECT_EQ(desk.ws().currentSong().title, "One");
    EXPECT_EQ(desk.ws().session().undoCount(), 1u);

    released->store(true);
    // The button comes back only once the window notices that the job has ended, so the second
    // click has to wait for it.
    ASSERT_TRUE(tests::pumpUntil([&] { return panel->undoControl().isEnabled(); }));
    tests::clickThroughPeer(panel->undoControl());
    EXPECT_EQ(desk.ws().session().undoCount(), 0u);
}

TEST(UndoHistory, WithoutAnOpenProjectNothingIsOffered)
{
    // Declared before the panel, so it is destroyed after it.
    tests::GuiSession gui;
    bool applied = false;
    // The panel is built directly on its callbacks, without a workspace. The first one supplies no
    // session, and the last records whether a step was requested.
    UndoHistoryPanel panel({[]() -> const DocumentSession* { return nullptr; }, {}, [&](bool) { applied = true; }});
    EXPECT_EQ(panel.emptyText(), "No open project.");
    EXPECT_EQ(panel.countText(), "");
    EXPECT_FALSE(panel.undoControl().isEnabled());
    EXPECT_FALSE(panel.redoControl().isEnabled());
    // Calls the handler itself, since a disabled button would swallow a real click. The handler
    // must therefore check for a session on its own.
    panel.undoControl().onClick();
    EXPECT_FALSE(applied);
}

} // namespace
} // namespace velmora
