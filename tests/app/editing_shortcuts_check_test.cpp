// The editing shortcuts check passes on a fresh workspace and reports a spoiled
// fixture with its step's sentence; its menu search and its wait behave as the
// sections rely on.

#include <memory>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/shortcuts/editing_shortcuts_check.h"
#include "selfchecks/workspace/shortcuts/shortcuts_support.h"
#include "tests/app/check_fixture.h"
#include "tests/support/gui_session.h"

namespace velmora::selfchecks {
namespace {

TEST(EditingShortcutsCheck, PassesAndReportsAnUnlockedFixtureNote)
{
    tests::GuiSession gui;
    {
        tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", "");
        EXPECT_EQ(tests::checkFailureOf([] { editingShortcutsSmokeTest(); }), "");
    }
    tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", "shortcuts.unlocked-third");
    EXPECT_EQ(tests::checkFailureOf([] { editingShortcutsSmokeTest(); }),
              "Piano D did not switch to Draw, or its pencil, move, resize and locked cursors are wrong.");
}

TEST(EditingShortcutsCheck, MenuSearchFindsTheFirstExactTextAlsoInSubmenus)
{
    tests::GuiSession gui;
    juce::PopupMenu key;
    key.addItem(1, "C");
    key.addItem(2, "D");
    juce::PopupMenu scales;
    scales.addItem(3, "Harmonic minor", false);
    key.addSubMenu("Scale", scales);
    juce::PopupMenu menu;
    menu.addItem(4, "D harm");
    menu.addSubMenu("Song key", key);
    menu.addItem(5, "D");

    struct Case {
        const char* text;
        int itemId; // 0: not found
    };
    for (const Case c :
         {Case{"D", 2}, Case{"Harmonic minor", 3}, Case{"D harm", 4}, Case{"d", 0}, Case{"Harmonic", 0}}) {
        const auto* item = shortcuts::findMenuItem(menu, c.text);
        EXPECT_EQ(item != nullptr ? item->itemID : 0, c.itemId) << c.text;
    }
    const auto* submenu = shortcuts::findMenuItem(menu, "Song key");
    ASSERT_NE(submenu, nullptr);
    EXPECT_NE(submenu->subMenu, nullptr);
    EXPECT_FALSE(shortcuts::findMenuItem(menu, "Harmonic minor")->isEnabled);
}

// Work posted just before a wait runs even when nothing is busy: the wait always
// runs the message loop once.
TEST(EditingShortcutsCheck, AWaitOnAnIdleWorkspaceStillRunsPostedWork)
{
    tests::GuiSession gui;
    auto workspace = std::make_unique<desktop::Workspace>(true);
    shortcuts::settle(*workspace);
    ASSERT_FALSE(workspace->isJobRunning());
    bool ran = false;
    juce::MessageManager::callAsync([&ran] { ran = true; });
    shortcuts::settle(*workspace);
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace velmora::selfchecks
