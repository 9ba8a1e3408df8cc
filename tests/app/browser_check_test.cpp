/*
 * Runs the Browser's sound preview and its self-check against real workspaces. The preview test
 * loads the arrangement engine itself, gives it synthetic inputs and unloads it at the end. The
 * self-check runs twice: once as it is, where it must neither throw nor leave a folder behind, and
 * once with a fault named in the environment, where it must fail with one exact sentence.
 */
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "desktop/panels/browser/browser.h"
#include "patterns/legacy_migration.h"
#include "selfchecks/panels/browser_check.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

// The destructor also runs when the check throws, so the fault does not reach later tests in the
// same process. The variable is removed, not put back to an earlier value.
struct FaultScope {
    explicit FaultScope(const char* fault) { ::setenv("VELMORA_SELFCHECK_FAULT", fault, 1); }
    ~FaultScope() { ::unsetenv("VELMORA_SELFCHECK_FAULT"); }
};

// The discovery folders the check leaves in the temporary folder.
int discoveryFolders()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getNumberOfChildFiles(juce::File::findDirectories, "velmora-browser-discovery*");
}

// The arrangement keeps its synthetic inputs while a sound preview reports and runs
// output-only.
TEST(BrowserCheck, ASoundPreviewNeverTakesTheArrangementsInputs)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    auto& engine = desk.ws().arrangementEngine();
    engine.load(desk.ws().session().document(), false, 8000.0);
    engine.setSyntheticInputTopology({2, 7}, 5, 7, "Synthetic interface", "synthetic:inputs");
    auto& browser = desk.ws().browserPanel();
    browser.previewPreset("fmkeys-1", true);
    browser.previewTick();
    ASSERT_NE(browser.previewEngine, nullptr) << desk.ws().statusText();
    EXPECT_EQ(engine.audioDeviceSettings().inputChannels, (std::vector<std::int32_t>{2, 7}));
    // The settings the Browser keeps and those its engine reports are separate objects, so each
    // must be free of inputs.
    for (const AudioDeviceSettings& settings :
         {browser.previewDeviceSettings, browser.previewEngine->audioDeviceSettings()}) {
        EXPECT_TRUE(settings.inputDeviceName.empty());
        EXPECT_TRUE(settings.inputEndpointIdentity.empty());
        EXPECT_TRUE(settings.inputChannels.empty());
    }
    browser.stopPreview(false);
    engine.unload();
}

TEST(BrowserCheck, PassesOnARealWorkspaceAndRemovesItsFolder)
{
    tests::GuiSession gui;
    // Compared with the count afterwards, not with zero: earlier runs may have left folders in the
    // shared temporary folder.
    const int foldersBefore = discoveryFolders();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(browserSmokeTest());
    std::cout << "browserSmokeTest took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
    EXPECT_EQ(discoveryFolders(), foldersBefore);
}

TEST(BrowserCheck, AQueuedPreviewLeftWithoutAnEditFailsWithItsSentence)
{
    tests::GuiSession gui;
    FaultScope fault("browser.skip-outside-edit");
    try {
        browserSmokeTest();
        ADD_FAILURE() << "the check passed with its fault";
    } catch (const std::runtime_error& error) {
        // The sentence is compared whole, because a check that stopped for another reason could
        // throw the same type.
        EXPECT_EQ(std::string(error.what()), "A queued preview survived a project edit.");
    }
}

} // namespace
} // namespace velmora::selfchecks
