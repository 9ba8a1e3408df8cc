#include <memory>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora {
namespace {

TEST(ProjectCommands, TheFileMenuSavesOpensAndListsRecentProjects)
{
    tests::GuiSession gui;
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("velmora-project-commands-" + juce::Uuid().toDashedString());
    folder.createDirectory();
    const auto settle = [](desktop::Workspace& w) {
        tests::pumpUntil([&] { return !w.isJobRunning() && !w.isFileChooserOpen(); });
        tests::pumpFor(30);
    };
    {
        auto w = std::make_unique<desktop::Workspace>(true);
        w->edit([](Song& song) { song.title = "Menu song"; });
        // Save as... (1004) through the chooser.
        w->syntheticFileChoice = folder.getChildFile("Menu song");
        performMainMenuCommand(*w, 1004);
        settle(*w);
        const auto saved = folder.getChildFile("Menu song.vlmp");
        ASSERT_TRUE(saved.isDirectory());
        EXPECT_FALSE(w->session().hasUnsavedChanges());

        // The File menu lists it under Open recent.
        const auto menu = createMainMenu(*w, 0);
        bool listed = false;
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            listed = listed || (it.getItem().itemID == 1080 && it.getItem().text == "Menu song");
        EXPECT_TRUE(listed);

        // New project (1001) replaces the saved song without asking; Open recent's first item brings it back.
        performMainMenuCommand(*w, 1001);
        EXPECT_EQ(tests::modalAlert(), nullptr);
        EXPECT_EQ(w->currentSong().title, "Untitled project");
        w->edit([](Song& song) { song.title = "Scratch"; });
        performMainMenuCommand(*w, 1080);
        ASSERT_NE(tests::modalAlert(), nullptr); // "Save this project?"
        tests::modalAlert()->triggerButtonClick("Discard");
        // The answer arrives as a message, and its job may be over by the next look.
        tests::pumpUntil([&] { return w->currentSong().title == "Menu song"; });
        settle(*w);
        EXPECT_EQ(w->currentSong().title, "Menu song");

        // An item past the list does nothing; Clear recent projects (1095) empties it.
        performMainMenuCommand(*w, 1091);
        EXPECT_FALSE(w->isJobRunning());
        performMainMenuCommand(*w, 1095);
        EXPECT_TRUE(w->loadRecentProjects().empty());

        // Open project... (1002): the package form, then the chooser.
        w->syntheticFileChoice = saved;
        performMainMenuCommand(*w, 1002);
        ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
        tests::modalAlert()->triggerButtonClick("Project folder (.vlmp)");
        tests::pumpUntil([&] { return w->loadRecentProjects().size() == 1u; });
        settle(*w);
        EXPECT_EQ(w->loadRecentProjects().size(), 1u);
        while (juce::Component::getCurrentlyModalComponent() != nullptr)
            juce::Component::getCurrentlyModalComponent()->exitModalState(0);
        tests::pumpFor(20);
    }
    folder.deleteRecursively();
}

} // namespace
} // namespace velmora
