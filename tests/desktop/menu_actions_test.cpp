/*
 * Checks two desktop shell behaviours on live JUCE objects: a menu passed through
 * withCommandActions reports item ids to mainMenuCommands, and isControlBeingEdited notices an
 * open label editor or a pressed slider. Both tests start a GuiSession before creating a workspace
 * or component. The second also puts its component tree on the desktop, so that mouse events can
 * enter through the peer.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/shell/rules/control_editing.h"
#include "desktop/workspace/workspace.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

TEST(MenuActions, EveryCommandItemRunsItsIdUntilTheWorkspaceIsGone)
{
    tests::GuiSession gui;
    // Held by pointer so that the test can destroy it while the converted items live on.
    auto workspace = std::make_unique<Workspace>(true);
    std::vector<int> ran;
    workspace->mainMenuCommands = [&](int id) { ran.push_back(id); };

    juce::PopupMenu inner;
    inner.addItem(9001, "Select");
    bool ownAction = false;
    juce::PopupMenu::Item custom("Own");
    custom.itemID = 42;
    custom.action = [&] { ownAction = true; };
    juce::PopupMenu menu;
    menu.addItem(2001, "Undo", false, true);
    menu.addSeparator();
    menu.addSectionHeader("Tools");
    menu.addSubMenu("Timeline tool", inner);
    menu.addItem(std::move(custom));

    const juce::PopupMenu converted = workspace->withCommandActions(menu);
    std::vector<juce::PopupMenu::Item> items;
    // The true argument makes the iterator enter submenus, so "Select" follows its parent at index
    // 4 and "Own" comes last at index 5.
    for (juce::PopupMenu::MenuItemIterator it(converted, true); it.next();)
        items.push_back(it.getItem());
    ASSERT_EQ(items.size(), 6u); // undo, separator, header, submenu, its item, own
    EXPECT_FALSE(items[0].isEnabled); // everything else is kept as it was
    EXPECT_TRUE(items[0].isTicked);
    EXPECT_TRUE(items[1].isSeparator);
    EXPECT_TRUE(items[2].isSectionHeader);
    EXPECT_FALSE(items[1].action);
    // These must stop the test on failure, because calling an empty std::function below would
    // throw.
    for (auto* item : {&items[0], &items[4], &items[5]})
        ASSERT_TRUE(item->action) << item->text;
    items[0].action();
    items[4].action();
    items[5].action();
    // Id 42 is absent because an item with its own action keeps it instead of reporting its id.
    EXPECT_EQ(ran, (std::vector<int>{2001, 9001}));
    EXPECT_TRUE(ownAction);

    workspace.reset();
    items[0].action(); // outlived its workspace: nothing happens
    EXPECT_EQ(ran.size(), 2u);
}

TEST(MenuActions, AnOpenLabelEditorOrAHeldSliderIsAControlBeingEdited)
{
    tests::GuiSession gui;
    juce::Component root;
    root.setBounds(0, 0, 300, 200);
    juce::Component panel;
    root.addAndMakeVisible(panel);
    panel.setBounds(root.getLocalBounds());
    juce::Label label;
    label.setEditable(true);
    juce::Slider slider;
    panel.addAndMakeVisible(label);
    panel.addAndMakeVisible(slider);
    label.setBounds(0, 0, 100, 24);
    slider.setBounds(0, 50, 200, 24);
    root.addToDesktop(0);
    root.setVisible(true);

    EXPECT_FALSE(isControlBeingEdited(root));
    label.showEditor();
    EXPECT_TRUE(isControlBeingEdited(root));
    label.hideEditor(true);
    EXPECT_FALSE(isControlBeingEdited(root));

    auto* peer = root.getPeer();
    ASSERT_NE(peer, nullptr);
    // The panel fills the root from its origin, so the slider's centre in panel coordinates, (100,
    // 62), is also the position the peer expects.
    const auto at = slider.getBounds().getCentre().toFloat();
    const auto now = juce::Time::currentTimeMillis();
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                           juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, 0.0f, now);
    EXPECT_TRUE(isControlBeingEdited(root));
    // The same position without a button modifier is the release that ends the drag.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, 0.0f, now + 10);
    EXPECT_FALSE(isControlBeingEdited(root));
}

} // namespace
} // namespace velmora::desktop
