// The start page's "VST3 plug-ins" line follows every change of the catalogue: a
// record that changes its state without changing the number of records is counted anew.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/workspace/home/start_page.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/scratch_folder.h"

namespace velmora::tests {
namespace {

TEST(PluginSetupCount, FollowsRecordsThatChangeStateWithoutChangingTheirNumber)
{
    PrivateUserFolders folders; // no VST3 folder of the user's own takes part
    DesktopWorkspace rig;
    auto& ws = rig.ws();
    rig.openBlankSong();
    ws.setSize(1440, 900);
    rig.show();
    ws.showStartPage(true);
    auto& shown = ws.startPage->content().studioValues[3];

    // Two modules that are not programs for this machine: both could not load.
    ScratchFolder modules;
    for (const char* name : {"Broken A.vst3", "Broken B.vst3"})
        std::ofstream(modules / name) << "not a module";
    PluginCatalog& catalogue = ws.catalogue();
    catalogue.setFolders({modules.path.string()});
    const auto scan = [&catalogue] {
        ASSERT_TRUE(catalogue.startScan(PluginScanMode::changes)) << catalogue.scanStatus().message;
        ASSERT_TRUE(pumpUntil([&catalogue] { return !catalogue.scanStatus().scanning; }, 2 * tests::eventDeadline));
    };
    scan();
    EXPECT_EQ(ws.describeAudioSetup().plugins, juce::String("None ready (2 could not load)"));
    EXPECT_TRUE(pumpUntil([&shown] { return shown.getText() == "None ready (2 could not load)"; })) << shown.getText();
    const std::uint64_t records = catalogue.scanStatus().entryCount;

    // Removed and scanned again: the same records, now missing, and none could not load.
    std::filesystem::remove(modules / "Broken A.vst3");
    std::filesystem::remove(modules / "Broken B.vst3");
    scan();
    ASSERT_EQ(catalogue.scanStatus().entryCount, records);
    EXPECT_EQ(ws.describeAudioSetup().plugins, juce::String("None found"));
    EXPECT_TRUE(pumpUntil([&shown] { return shown.getText() == "None found"; })) << shown.getText();
    EXPECT_TRUE(shown.isShowing());
}

} // namespace
} // namespace velmora::tests
