#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "selfchecks/steps/steps_editor_check.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : key(name)
    {
        if (const char* old = std::getenv(name)) {
            previous = old;
            had = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (had)
            ::setenv(key, previous.c_str(), 1);
        else
            ::unsetenv(key);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* key;
    std::string previous;
    bool had = false;
};

std::string failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST(StepsEditorCheck, PassesOnAFreshTestWorkspaceAndWritesItsReviewImages)
{
    tests::GuiSession gui;
    const juce::TemporaryFile folder;
    ScopedVariable output("VELMORA_REVIEW_OUTPUT", folder.getFile().getFullPathName().toStdString());
    desktop::Workspace workspace(true);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { stepsEditorSmokeTest(workspace); }), "");
    RecordProperty("seconds",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));

    for (const char* name : {"steps-bar8.png", "steps-small-edit-range.png", "steps-overview.png", "steps-overview64.png"})
        EXPECT_TRUE(juce::ImageFileFormat::loadFrom(folder.getFile().getChildFile(name)).isValid()) << name;
    folder.getFile().deleteRecursively();
}

TEST(StepsEditorCheck, RefusesAWorkspaceThatIsNotIsolated)
{
    tests::GuiSession gui;
    desktop::Workspace workspace(true);
    const Song before = workspace.session().document();
    ScopedVariable fault("VELMORA_SELFCHECK_FAULT", "steps.shared-workspace");
    EXPECT_EQ(failureOf([&] { stepsEditorSmokeTest(workspace); }), "Steps smoke checks must use an isolated test workspace.");
    // Refused before it touched anything.
    EXPECT_TRUE(workspace.session().document() == before);
    EXPECT_EQ(workspace.session().undoCount(), 0u);
}

} // namespace
} // namespace velmora::selfchecks
