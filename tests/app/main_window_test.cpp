#include "app/velmora_application.h"

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora {
namespace {

// The model behind the window's menu bar, as the bar itself reaches it.
juce::MenuBarModel* menusOf(Application::Window& window)
{
    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window.getMenuBarComponent());
    return bar != nullptr ? bar->getModel() : nullptr;
}

// Closes any open pop-up menu; whether one was open. Menus go away on the message loop.
bool closeOpenMenus()
{
    const bool any = juce::PopupMenu::dismissAllActiveMenus();
    for (int i = 0; i < 400 && juce::PopupMenu::dismissAllActiveMenus(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return any;
}

const juce::String untitledTitle = juce::String::fromUTF8("Velmora \xe2\x80\x94 Untitled project");

TEST(MainWindow, SizesItselfToTheDisplaysUserArea)
{
    struct Case {
        const char* name;
        juce::Rectangle<int> area;
        int width, height, minimumWidth, minimumHeight;
    };
    const Case cases[] = {
        {"full HD", {0, 0, 1920, 1080}, 1440, 900, 960, 600},
        {"a laptop with a panel", {0, 0, 1366, 728}, 1366, 692, 960, 600},
        {"smaller than the minimum", {0, 0, 800, 500}, 800, 464, 800, 500},
        {"very short", {0, 0, 1024, 420}, 1024, 400, 960, 420},
        {"no display", {}, 1440, 900, 960, 600},
    };
    for (const Case& c : cases) {
        const MainWindowSizes sizes = mainWindowSizes(c.area);
        EXPECT_EQ(sizes.width, c.width) << c.name;
        EXPECT_EQ(sizes.height, c.height) << c.name;
        EXPECT_EQ(sizes.minimumWidth, c.minimumWidth) << c.name;
        EXPECT_EQ(sizes.minimumHeight, c.minimumHeight) << c.name;
        EXPECT_EQ(sizes.maximumWidth, 7680) << c.name;
        EXPECT_EQ(sizes.maximumHeight, 4320) << c.name;
    }
}

TEST(MainWindow, OpensWithTheWorkspaceUnderEightMenus)
{
    tests::GuiSession gui;
    Application::Window window(true);
    EXPECT_EQ(window.getName(), untitledTitle);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_TRUE(window.isUsingNativeTitleBar());
    EXPECT_EQ(window.getBackgroundColour(), juce::Colour(0xff141921));

    const auto expected = mainWindowSizes(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea);
    EXPECT_EQ(window.getWidth(), expected.width);
    EXPECT_EQ(window.getHeight(), expected.height);
    auto* limits = window.getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), expected.minimumWidth);
    EXPECT_EQ(limits->getMinimumHeight(), expected.minimumHeight);
    EXPECT_EQ(limits->getMaximumWidth(), 7680);
    EXPECT_EQ(limits->getMaximumHeight(), 4320);

    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window.getMenuBarComponent());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getHeight(), 25);
    EXPECT_EQ(menusOf(window)->getMenuBarNames(),
              juce::StringArray({"File", "Edit", "View", "Track", "Clip", "Transport", "Tools", "Help"}));
    EXPECT_EQ(window.getContentComponent(), &window.workspace());
    EXPECT_EQ(window.workspace().getY(), bar->getBottom());

    // An edit renames the window through the workspace's refresh.
    window.workspace().edit([](Song& song) { song.title = "Night drive"; });
    EXPECT_EQ(window.getName(), juce::String::fromUTF8("Velmora \xe2\x80\x94 Night drive *"));
}

TEST(MainWindow, MenuCommandsAreDroppedUnderAModalDialog)
{
    tests::GuiSession gui;
    Application::Window window(true);
    auto& workspace = window.workspace();
    workspace.edit([](Song& song) { song.title = "Night drive"; });
    juce::AlertWindow dialog("Busy", "A dialog is open.", juce::MessageBoxIconType::NoIcon);
    dialog.enterModalState(false);
    menusOf(window)->menuItemSelected(2001, 1); // Undo
    EXPECT_EQ(workspace.currentSong().title, "Night drive");
    dialog.exitModalState(0);
    menusOf(window)->menuItemSelected(2001, 1);
    EXPECT_EQ(workspace.currentSong().title, "Untitled project");
    menusOf(window)->menuItemSelected(2002, 1); // Redo
    EXPECT_EQ(workspace.currentSong().title, "Night drive");
}

TEST(MainWindow, F10OpensTheFileMenu)
{
    tests::GuiSession gui;
    Application::Window window(true);
    ASSERT_TRUE(window.getPeer() != nullptr);
    EXPECT_TRUE(window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::F10Key)));
    EXPECT_TRUE(closeOpenMenus());
}

TEST(MainWindow, AltAloneOpensTheMenuUnlessADialogIsModal)
{
    tests::GuiSession gui;
    Application::Window window(true);
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto tapAlt = [&] {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
        peer->handleModifierKeysChange();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        peer->handleModifierKeysChange();
    };
    tapAlt();
    EXPECT_TRUE(closeOpenMenus());

    // Alt as part of a shortcut opens nothing.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
    peer->handleModifierKeysChange();
    peer->handleKeyPress(juce::KeyPress('x', juce::ModifierKeys::altModifier, 'x'));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    peer->handleModifierKeysChange();
    EXPECT_FALSE(closeOpenMenus());

    juce::AlertWindow dialog("Busy", "A dialog is open.", juce::MessageBoxIconType::NoIcon);
    dialog.enterModalState(false);
    tapAlt();
    EXPECT_FALSE(closeOpenMenus());
    window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::F10Key));
    EXPECT_FALSE(closeOpenMenus());
    dialog.exitModalState(0);
}

TEST(MainWindow, FileExitAsksTheApplicationToQuit)
{
    tests::GuiSession gui;
    Application application;
    Application::Window window(true);
    ASSERT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    menusOf(window)->menuItemSelected(1012, 0);
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST(MainWindow, StartsWithoutASoundCardAndSaysThereIsNoOutput)
{
    tests::GuiSession gui;
    ArrangementEngine engine;
    engine.useSyntheticDeviceType(std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{}, 48000.0));
    const std::string status = startAudioOutput(engine);
    EXPECT_EQ(status, "No audio output device");
    EXPECT_FALSE(engine.isLoaded());
}

TEST(MainWindow, StartsWithWhateverOutputThisMachineHas)
{
    tests::GuiSession gui;
    ArrangementEngine engine;
    const std::string status = startAudioOutput(engine); // never throws, with or without a card
    EXPECT_FALSE(status.empty());
    EXPECT_EQ(engine.isLiveOutputReady(), status != "No audio output device");
}

} // namespace
} // namespace velmora
