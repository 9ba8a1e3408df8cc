#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/recording/recording_recovery_box.h"
#include "desktop/shell/rules/component_search.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/fake_xdg_open.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

// "Show recovery folder" opens the folder that holds the saved project, where it lies
// beside the other copies; a project is itself a folder, whose insides are not shown.
TEST(RecordingRecoveryBox, ShowRecoveryFolderOpensTheFolderThatHoldsTheProject)
{
    tests::GuiSession gui;
    tests::ScratchFolder scratch;
    const tests::FakeXdgOpen xdgOpen(scratch / "opener");
    const auto history = scratch / "Project History";
    const auto project = history / "Original recorded takes 0b6f3a52-4c1e-4a8e-9d0f-2a7c5e1b9d34-project.vlmp";
    std::filesystem::create_directories(project / "Media");

    showRecordingRecoveryBox(nullptr, "Captured originals were saved for recovery.", project);
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    juce::AlertWindow* alert = tests::modalAlert();
    EXPECT_EQ(alert->getName(), "Recording saved for recovery");
    ASSERT_NE(findTextButton(*alert, "Keep working"), nullptr);
    juce::TextButton* show = findTextButton(*alert, "Show recovery folder");
    ASSERT_NE(show, nullptr);

    ASSERT_TRUE(xdgOpen.open([show] { show->triggerClick(); }));
    EXPECT_EQ(xdgOpen.arguments(), std::vector<std::string>{history.string()});
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

} // namespace
} // namespace velmora::desktop
