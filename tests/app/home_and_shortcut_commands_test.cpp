// The commands of the start page, the shortcut reference and the instrument and
// effect menus, through the one dispatch every menu, button and key reaches.

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/workspace/keys/shortcut_reference.h"
#include "desktop/workspace/workspace.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"

namespace velmora {
namespace {

struct DispatchingWorkspace : tests::DesktopWorkspace {
    DispatchingWorkspace()
    {
        workspace->mainMenuCommands = [this](int id) { performMainMenuCommand(*workspace, id); };
        openBlankSong();
        show();
    }
};

std::vector<juce::DialogWindow*> shortcutWindows()
{
    std::vector<juce::DialogWindow*> found;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i));
            window != nullptr && window->getName() == "Velmora keyboard shortcuts")
            found.push_back(window);
    return found;
}

TEST(HomeAndShortcutCommands, EachReferenceCommandOpensAFurtherWindowEvenWhileAJobRuns)
{
    DispatchingWorkspace w;
    auto released = w.holdJob();
    w.ws().performMainMenuCommand(7003);
    w.ws().performMainMenuCommand(7003);
    const auto windows = shortcutWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(dynamic_cast<desktop::ShortcutHelpPanel*>(windows[0]->getContentComponent()), nullptr);
    EXPECT_EQ(windows[0]->getConstrainer()->getMinimumWidth(), 600);
    EXPECT_EQ(windows[0]->getConstrainer()->getMaximumHeight(), 1000);

    EXPECT_FALSE(w.ws().isStartPageShowing());
    w.ws().performMainMenuCommand(1013); // the start page too works while a job runs
    EXPECT_TRUE(w.ws().isStartPageShowing());
    released->store(true);
    ASSERT_TRUE(tests::pumpUntil([&] { return !w.ws().isJobRunning(); }));
    for (auto* window : shortcutWindows())
        delete window;
}

TEST(HomeAndShortcutCommands, OpeningATemplateFromTheStartPageLeavesIt)
{
    DispatchingWorkspace w;
    w.ws().performMainMenuCommand(1013);
    ASSERT_TRUE(w.ws().isStartPageShowing());
    w.ws().performMainMenuCommand(11000); // the first template's demo; the blank song has no unsaved work
    ASSERT_TRUE(tests::pumpUntil([&] { return !w.ws().isStartPageShowing(); }));
}

} // namespace
} // namespace velmora
