#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "app/main_menu.h"
#include "desktop/workspace/projects/recent_projects.h"
#include "desktop/workspace/workspace.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

namespace velmora {
namespace {

std::optional<juce::PopupMenu::Item> findItem(const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem();
    return std::nullopt;
}

TEST(OpenRecentMenu, EntriesThenClear)
{
    MainMenuState s;
    s.recentProjects = juce::StringArray{juce::String("Song"), juce::String("Mix  - not found")};
    const auto menu = buildMainMenu(0, s);
    const auto first = findItem(menu, 1080);
    const auto second = findItem(menu, 1081);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text, juce::String("Song"));
    EXPECT_EQ(second->text, juce::String("Mix  - not found"));
    EXPECT_TRUE(first->isEnabled);
    EXPECT_FALSE(findItem(menu, 1082));
    EXPECT_FALSE(findItem(menu, 1096));
    const auto clear = findItem(menu, 1095);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->text, juce::String("Clear recent projects"));

    s.canEdit = false;
    EXPECT_FALSE(findItem(buildMainMenu(0, s), 1080)->isEnabled);
    EXPECT_FALSE(findItem(buildMainMenu(0, s), 1095)->isEnabled);
}

// File > Open recent follows the project itself: moved away, it is "not found" once a
// check has looked; moved back, the menu built next names it plainly, before any check
// runs again (the start page, which reads the same state, agrees).
TEST(OpenRecentMenu, FollowsAProjectMovedAwayAndBack)
{
    tests::GuiSession gui;
    tests::ScratchFolder scratch;
    const juce::File song(juce::String((scratch / "Song.vlmp").string()));
    const juce::File away(juce::String((scratch / "Elsewhere.vlmp").string()));
    ASSERT_TRUE(song.getChildFile("Project.vlm").create());
    desktop::Workspace workspace(true);
    workspace.rememberRecentProject(song);
    const auto label = [&] {
        const auto item = findItem(createMainMenu(workspace, 0), 1080);
        return item ? item->text : juce::String("(no item)");
    };
    EXPECT_EQ(label(), "Song");
    // A check the start page began may still run: the one asked for below follows it.
    const auto checkEnded = [&] {
        auto& status = *workspace.recentStatus();
        std::unique_lock lock(status.mutex);
        return status.changed.wait_for(lock, tests::eventDeadline, [&] { return !status.running; });
    };

    ASSERT_TRUE(song.moveFileTo(away));
    workspace.checkRecentProjects(workspace.loadRecentProjects(), true);
    ASSERT_TRUE(checkEnded());
    EXPECT_EQ(label(), "Song  - not found");

    ASSERT_TRUE(away.moveFileTo(song));
    EXPECT_EQ(label(), "Song");
    const auto state = desktop::recentProjectState(*workspace.recentStatus(), song.getFullPathName());
    EXPECT_TRUE(state.checked && state.exists);
}

} // namespace
} // namespace velmora
