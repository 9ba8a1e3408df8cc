/*
 * Tests the product name rule at two levels: the text match on plain strings, and the walk over a
 * component tree, which throws a runtime error quoting the offending captions. The walk runs first
 * on a small hand-built tree, one caption at a time, then on the real workspace with a blank song
 * open.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "selfchecks/workspace/product_name_rule.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

TEST(ProductNameRule, WholeTermsMatchInAnyCaseAndInsideLongerWords)
{
    // One word of a two-word name is not enough, and the space between the words counts: two
    // spaces in "Logic  Pro" already prevent a match.
    struct Case {
        const char* text;
        bool foreign;
    } const cases[] = {
        {"Open the channel rack", true},
        {"two PLAYLISTS", true},
        {"made in fl studio", true},
        {"Logic", false},
        {"Pro", false},
        {"Steps", false},
        {"Logic  Pro", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsForeignProductName(c.text), c.foreign) << c.text;
}

TEST(ProductNameRule, TheWalkReadsTitlesTooltipsLabelsAndButtonsOfHiddenChildren)
{
    tests::GuiSession gui;
    const auto failure = [](const juce::Component& root) -> std::string {
        try {
            checkNoForeignProductName(root, "The main window");
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return {};
    };

    // Adding a child takes no ownership. The parents are declared first, so the children are
    // destroyed before them.
    juce::Component window, hiddenPanel;
    juce::Label label;
    juce::TextButton button{"Play"};
    window.addAndMakeVisible(label);
    window.addChildComponent(hiddenPanel); // never shown
    hiddenPanel.addAndMakeVisible(button);
    EXPECT_EQ(failure(window), "");

    // Names and editor contents are not what a user reads as a caption.
    window.setName("Playlist");
    juce::TextEditor editor;
    editor.setText("Cubase");
    window.addAndMakeVisible(editor);
    EXPECT_EQ(failure(window), "");

    button.setTooltip("Open the channel rack");
    // The message quotes just the offending component: title, tooltip and text, joined by spaces.
    // The button's empty title leaves the second space after the colon.
    EXPECT_EQ(failure(window), "The main window names another product:  Open the channel rack Play");
    // Each caption is cleared before the next is set, so a failure can come only from the new one.
    button.setTooltip({});
    hiddenPanel.setTitle("Open the Channel rack");
    EXPECT_EQ(failure(window), "The main window names another product: Open the Channel rack");
    hiddenPanel.setTitle({});
    label.setText("Bitwig mode", juce::dontSendNotification);
    // A label is also a tooltip client: its empty tooltip still adds its space.
    EXPECT_EQ(failure(window), "The main window names another product:   Bitwig mode");
}

TEST(ProductNameRule, TheWorkspaceNamesNoOtherProduct)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    EXPECT_NO_THROW(checkNoForeignProductName(desk.ws(), "The main window"));
}

} // namespace
} // namespace velmora::selfchecks
