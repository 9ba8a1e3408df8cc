// The workflow check's menu lookup: it reports a missing, disabled or action-less
// item with the item's own state, finds items inside submenus, and hands back the
// action of the first match only.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "selfchecks/workspace/workflow/workflow_support.h"
#include "tests/support/gui_session.h"

namespace velmora::tests {
namespace {

using selfchecks::workflow::requireWorkflowMenuCommand;

TEST(WorkflowMenuCommand, ReportsTheItemsOwnStateOrItsAbsence)
{
    const GuiSession gui;
    juce::PopupMenu menu;
    menu.addItem(juce::PopupMenu::Item("Disabled...").setID(1).setEnabled(false).setAction([] {}));
    menu.addItem(juce::PopupMenu::Item("No action...").setID(2).setEnabled(true));
    menu.addItem(juce::PopupMenu::Item("Neither...").setID(3).setEnabled(false));
    struct Case {
        const char* text;
        const char* sentence;
    };
    const Case cases[] = {
        {"Disabled...", "Workflow menu 'Disabled...' has enabled=0, action=1."},
        {"No action...", "Workflow menu 'No action...' has enabled=1, action=0."},
        {"Neither...", "Workflow menu 'Neither...' has enabled=0, action=0."},
        {"Groove templates...", "Required workflow context command is missing: Groove templates..."},
        // Exact text only: no prefix or case-folded match.
        {"Disabled", "Required workflow context command is missing: Disabled"},
        {"disabled...", "Required workflow context command is missing: disabled..."},
    };
    for (const Case& c : cases) {
        try {
            requireWorkflowMenuCommand(menu, c.text);
            ADD_FAILURE() << c.text << ": no failure";
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), c.sentence) << c.text;
        }
    }
}

TEST(WorkflowMenuCommand, TakesTheFirstMatchInsideSubmenus)
{
    const GuiSession gui;
    int ran = 0;
    juce::PopupMenu inner;
    inner.addItem(juce::PopupMenu::Item("Audio groove templates...").setID(8).setAction([&] { ran = 1; }));
    juce::PopupMenu menu;
    menu.addItem(juce::PopupMenu::Item("Other").setID(1).setAction([&] { ran = 9; }));
    menu.addSubMenu("Groove", inner);
    menu.addItem(juce::PopupMenu::Item("Audio groove templates...").setID(9).setAction([&] { ran = 2; }));

    const auto action = requireWorkflowMenuCommand(menu, "Audio groove templates...");
    EXPECT_EQ(ran, 0); // taking the action never runs it
    action();
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace velmora::tests
