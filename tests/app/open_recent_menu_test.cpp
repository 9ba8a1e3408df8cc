#include <gtest/gtest.h>

#include <optional>

#include "app/main_menu.h"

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

} // namespace
} // namespace velmora
