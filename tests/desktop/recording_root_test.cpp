#include "desktop/shell/rules/recording_root.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "platform/user_folder.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

TEST(RecordingRoot, TheUsersFolderOrAPrivateOneForChecks)
{
    tests::GuiSession gui;
    const auto temporary = juce::File::getSpecialLocation(juce::File::tempDirectory);
    EXPECT_EQ(recordingWorkspaceRoot(false), userVelmoraFolder() / "Recording");
    EXPECT_EQ(recordingWorkspaceRoot(true),
              std::filesystem::path(temporary.getFullPathName().toStdString())
                  / ("Velmora-Windows-recording-tests-" + std::to_string(::getpid())));
    EXPECT_TRUE(recordingWorkspaceRoot(true).is_absolute());
}

TEST(RecordingRoot, OnlyTheDesktopWorkspaceKeepsRecoveryCheckpoints)
{
    tests::GuiSession gui;
    {
        Workspace desktop(false);
        EXPECT_NE(desktop.recoveryPersistence(), nullptr);
        EXPECT_EQ(desktop.recoveryPackage(), recordingWorkspaceRoot(false) / "Recovery.vlmp");
        EXPECT_FALSE(desktop.isIsolated());
    }
    Workspace check(true);
    EXPECT_EQ(check.recoveryPersistence(), nullptr);
    EXPECT_TRUE(check.recoveryPackage().empty());
}

} // namespace
} // namespace velmora::desktop
