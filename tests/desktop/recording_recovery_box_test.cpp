#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/recording/recording_recovery_box.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

juce::Button* buttonNamed(juce::Component& root, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::Button*>(&root); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : root.getChildren())
        if (auto* found = buttonNamed(*child, text))
            return found;
    return nullptr;
}

// "Show recovery folder" opens the folder that holds the saved project, where it lies
// beside the other copies; a project is itself a folder, whose insides are not shown.
TEST(RecordingRecoveryBox, ShowRecoveryFolderOpensTheFolderThatHoldsTheProject)
{
    tests::GuiSession gui;
    tests::ScratchFolder scratch;
    const auto bin = scratch / "bin";
    std::filesystem::create_directories(bin);
    const auto record = scratch / "arguments.txt";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record.string() << ".part'\n/bin/mv '"
               << record.string() << ".part' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const auto history = scratch / "Project History";
    const auto project = history / "Original recorded takes 0b6f3a52-4c1e-4a8e-9d0f-2a7c5e1b9d34-project.vlmp";
    std::filesystem::create_directories(project / "Media");

    showRecordingRecoveryBox(nullptr, "Captured originals were saved for recovery.", project);
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    juce::AlertWindow* alert = tests::modalAlert();
    EXPECT_EQ(alert->getName(), "Recording saved for recovery");
    ASSERT_NE(buttonNamed(*alert, "Keep working"), nullptr);
    juce::Button* show = buttonNamed(*alert, "Show recovery folder");
    ASSERT_NE(show, nullptr);

    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
    show->triggerClick();
    const bool opened = tests::pumpUntil([&] { return std::filesystem::exists(record); });
    ::setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(opened);
    std::ifstream in(record);
    std::string count, argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, history.string());
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

} // namespace
} // namespace velmora::desktop
