// Every file the desktop keeps for the user lies in Velmora's folder of the user's
// settings, which follows $XDG_CONFIG_HOME as Linux programs do: a test, a sandbox or a
// second profile that sets it gets a settings folder of its own.

#include "desktop/panels/browser/browser_favorites.h"
#include "desktop/shell/rules/recording_root.h"
#include "desktop/workflow/midi_links.h"
#include "desktop/workspace/projects/recent_projects.h"
#include "desktop/workspace/workspace.h"
#include "plugins/catalog_file.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace velmora::desktop {
namespace {

std::filesystem::path pathOf(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}

TEST(UserFolder, EveryFileOfTheUserFollowsXdgConfigHome)
{
    tests::GuiSession gui;
    tests::ScratchFolder scratch;
    const std::filesystem::path home = scratch.path / "home";
    const std::filesystem::path config = scratch.path / "elsewhere" / "config";
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(config);
    tests::ScopedEnvironmentValue homeValue("HOME", home.string());

    const std::function<std::filesystem::path()> files[] = {
        [] { return pathOf(userRecentProjectsFile()); },
        [] { return pathOf(userMidiLinksFile()); },
        [] { return pathOf(userBrowserFavoritesFile()); },
        [] { return recordingWorkspaceRoot(false) / "Recovery.vlmp"; },
        [] { return defaultCatalogPath(); },
    };
    const std::string names[] = {"RecentProjects.json", "MidiControllerLinks.json", "BrowserFavorites.json",
                                 "Recording/Recovery.vlmp", "PluginCatalog.json"};
    struct Case {
        const char* given; // nullptr: unset
        std::filesystem::path folder;
    };
    const Case cases[] = {
        {config.c_str(), config / "Velmora"},
        // A relative value means nothing (the XDG rule); nor does an empty one.
        {"relative/config", home / ".config" / "Velmora"},
        {"", home / ".config" / "Velmora"},
        {nullptr, home / ".config" / "Velmora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given == nullptr ? "unset" : c.given);
        tests::ScopedEnvironmentValue configValue("XDG_CONFIG_HOME", c.given == nullptr ? "" : c.given);
        if (c.given == nullptr)
            ::unsetenv("XDG_CONFIG_HOME");
        for (std::size_t i = 0; i < std::size(files); ++i)
            EXPECT_EQ(files[i](), c.folder / names[i]);
        Workspace desktop(false);
        EXPECT_EQ(pathOf(desktop.workspaceLayoutFile()), c.folder / "WorkspaceLayout.json");
        EXPECT_EQ(desktop.recoveryPackage(), c.folder / "Recording" / "Recovery.vlmp");
    }
}

} // namespace
} // namespace velmora::desktop
