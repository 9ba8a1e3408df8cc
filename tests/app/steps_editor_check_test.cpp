/*
 * Runs the steps editor's smoke check on a workspace, once where it must pass and leave readable
 * images and once where it must refuse. Both tests compare the check's failure text, empty for a
 * pass, and steer the check through scoped variables set before it runs.
 */
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "selfchecks/steps/steps_editor_check.h"
#include "tests/app/check_fixture.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

TEST(StepsEditorCheck, PassesOnAFreshTestWorkspaceAndWritesItsReviewImages)
{
    tests::GuiSession gui;
    const juce::TemporaryFile folder;
    tests::ScopedCheckVariable output("VELMORA_REVIEW_OUTPUT", folder.getFile().getFullPathName().toStdString());
    desktop::Workspace workspace(true);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tests::checkFailureOf([&] { stepsEditorSmokeTest(workspace); }), "");
    RecordProperty("seconds",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));

    for (const char* name :
         {"steps-bar8.png", "steps-small-edit-range.png", "steps-overview.png", "steps-overview64.png"})
        EXPECT_TRUE(juce::ImageFileFormat::loadFrom(folder.getFile().getChildFile(name)).isValid()) << name;
    // The temporary file's own cleanup deletes a single file or an empty folder, so a folder
    // holding images has to be removed recursively here.
    folder.getFile().deleteRecursively();
}

TEST(StepsEditorCheck, RefusesAWorkspaceThatIsNotIsolated)
{
    tests::GuiSession gui;
    desktop::Workspace workspace(true);
    const Song before = workspace.session().document();
    // The workspace is built just as in the passing test, so this variable alone brings about the
    // refusal.
    tests::ScopedCheckVariable fault("VELMORA_SELFCHECK_FAULT", "steps.shared-workspace");
    EXPECT_EQ(tests::checkFailureOf([&] { stepsEditorSmokeTest(workspace); }),
              "Steps smoke checks must use an isolated test workspace.");
    // Refused before it touched anything.
    EXPECT_TRUE(workspace.session().document() == before);
    // Comparing songs would miss an edit that left equal content but added an undo step.
    EXPECT_EQ(workspace.session().undoCount(), 0u);
}

} // namespace
} // namespace velmora::selfchecks
