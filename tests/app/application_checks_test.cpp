// The self-checks that live with the application: the launch-recovery check on
// its private fixture, the menu-bar check on a hidden window, and the private
// temporary root and fault switch every self-check process shares.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/main_window.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/application_checks.h"
#include "selfchecks/self_check_environment.h"
#include "tests/support/gui_session.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Points TMPDIR at a scratch folder for one test and puts it back afterwards.
struct TemporaryFolder : tests::ScratchFolder {
    const char* before = std::getenv("TMPDIR");
    const bool had = before != nullptr;
    const std::string previous = had ? before : "";
    TemporaryFolder() { ::setenv("TMPDIR", path.c_str(), 1); }
    ~TemporaryFolder()
    {
        if (had)
            ::setenv("TMPDIR", previous.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
};

TEST(ApplicationChecks, LaunchRecoveryRunsBesideAnOldFixtureAndLeavesNothing)
{
    TemporaryFolder temporary;
    const fs::path old = temporary / "Velmora-launch-recovery";
    fs::create_directories(old / "Recovery.vlmp");
    EXPECT_NO_THROW(launchRecoverySelfCheck());
    EXPECT_TRUE(fs::exists(old / "Recovery.vlmp")); // someone else's folder is not touched
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary.path), fs::directory_iterator()), 1);

    ::setenv("VELMORA_SELFCHECK_FAULT", "other,launch-recovery", 1);
    EXPECT_EQ(tests::refusalOf([] { launchRecoverySelfCheck(); }),
              "The previous recovery copy was not kept under a new name.");
    ::unsetenv("VELMORA_SELFCHECK_FAULT");
    EXPECT_EQ(std::distance(fs::directory_iterator(temporary.path), fs::directory_iterator()), 1);
}

TEST(ApplicationChecks, TheTemporaryRootIsPrivateAndGoesWithEverythingInIt)
{
    TemporaryFolder temporary;
    fs::path root;
    {
        SelfCheckTemporaryRoot check;
        root = check.path();
        EXPECT_EQ(root.parent_path(), temporary.path);
        EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(std::string(std::getenv("TMPDIR")), root.string());
        fs::create_directories(root / "left" / "behind");
    }
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(std::string(std::getenv("TMPDIR")), temporary.path.string());
}

TEST(ApplicationChecks, TheMenuBarCheckFindsEmptyMenusAndAMissingBar)
{
    tests::GuiSession gui;
    MainWindow window(false);
    auto& workspace = window.workspace();
    const auto real = workspace.mainMenuBuilder;
    int emptyIndex = -1;
    // The View menu comes with the dock panels; until then it stands in with one item.
    workspace.mainMenuBuilder = [&](int index) {
        auto menu = real(index);
        if (index == emptyIndex)
            return juce::PopupMenu();
        if (menu.getNumItems() == 0)
            menu.addItem(3000, "Panel");
        return menu;
    };
    EXPECT_NO_THROW(nativeMenuSelfCheck(window));
    emptyIndex = 5;
    EXPECT_EQ(tests::refusalOf([&] { nativeMenuSelfCheck(window); }), "An application menu is empty.");
    emptyIndex = -1;
    window.setMenuBar(nullptr);
    EXPECT_EQ(tests::refusalOf([&] { nativeMenuSelfCheck(window); }), "The menu bar was not attached.");
}

} // namespace
} // namespace velmora
