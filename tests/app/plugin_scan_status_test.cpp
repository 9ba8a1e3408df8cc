// A plug-in scan started from the browser's "Scan VST3" shows its progress on the status
// line while it runs; once it has ended the line says so and what the catalogue now
// holds, never the last module's progress for good.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop/panels/browser/browser.h"
#include "desktop/shell/rules/component_search.h"
#include "desktop/shell/texts/device_status_texts.h"
#include "desktop/workspace/workspace.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/scratch_folder.h"

namespace velmora::tests {
namespace {

TEST(PluginScanStatus, TheStatusLineSaysWhenTheScanEndedAndWhatItFound)
{
    PrivateUserFolders user; // no VST3 folder of the user's own takes part
    DesktopWorkspace rig;
    rig.openBlankSong();
    rig.show();
    auto& ws = rig.ws();
    ScratchFolder modules;
    std::filesystem::copy(std::filesystem::path(VELMORA_TEST_PLUGIN_DIR) / "Velmora Test Synth.vst3",
                          modules / "Velmora Test Synth.vst3", std::filesystem::copy_options::recursive);
    std::ofstream(modules / "Broken.vst3") << "not a module";
    auto& catalogue = ws.catalogue();
    catalogue.setFolders({modules.path.string()});
    auto* scan = desktop::findTextButton(ws.browserPanel(), "Scan VST3");
    ASSERT_NE(scan, nullptr);

    // The second scan finds nothing changed and ends at once: it is told as well.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first scan" : "a scan with nothing new");
        const auto ended = catalogue.scanStatus().scansEnded;
        scan->triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return catalogue.scanStatus().scansEnded != ended; }, 2 * eventDeadline))
            << rig.status();
        EXPECT_TRUE(pumpUntil([&] { return rig.status() == "Plug-in scan finished: 1 ready, 1 could not load."; }))
            << rig.status();
    }
}

TEST(PluginScanStatus, TheEndSaysHowTheScanEndedAndWhatTheCatalogueHolds)
{
    struct Case {
        desktop::PluginSetupCounts counts;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {{.ready = 3}, "", "Plug-in scan finished: 3 ready."},
        {{.ready = 2, .failed = 1}, "", "Plug-in scan finished: 2 ready, 1 could not load."},
        {{.failed = 2}, "", "Plug-in scan finished: none ready, 2 could not load."},
        {{.entries = 17}, "", "Plug-in scan finished: no VST3 plug-ins found."},
        {{.cancelled = true, .done = 4, .total = 19, .ready = 1},
         "",
         "Plug-in scan cancelled after 4 of 19 modules: 1 ready."},
        {{.ready = 1},
         "Plug-in catalog could not be written.",
         "Plug-in scan finished: 1 ready. Plug-in catalog could not be written."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktop::pluginScanEndText(c.counts, c.message), juce::String(c.expected));
}

} // namespace
} // namespace velmora::tests
