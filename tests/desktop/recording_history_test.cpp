#include "desktop/shell/rules/recording_root.h"
#include "desktop/workspace/workspace.h"
#include "persistence/persistence_service.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::desktop {
namespace {

void editMasterGain(Workspace& ws, float gain)
{
    const EditContext context = ws.session().beginEdit();
    Song song = ws.session().document();
    song.masterGain = gain;
    ASSERT_TRUE(ws.session().commit(std::move(song), context, "Master gain"));
}

// The desktop workspace (HOME is private under the test runner) keeps one recovery
// package in its recording folder: scheduled once per document revision, written once
// for a burst of edits, and a failed write is said in the status line.
TEST(RecordingHistory, RecoveryIsWrittenOncePerBurstAndAFailureIsShown)
{
    tests::GuiSession gui;
    Workspace ws(false);
    ASSERT_NE(ws.recoveryPersistence(), nullptr);
    const std::filesystem::path package = ws.recoveryPackage();
    std::error_code ignored;
    std::filesystem::remove_all(package, ignored);
    tests::pumpFor(50);

    editMasterGain(ws, 0.5f);
    ws.scheduleRecordingRecovery();
    ws.scheduleRecordingRecovery(); // same revision: nothing new
    editMasterGain(ws, 0.25f);
    ws.refresh(); // the newer request replaces the pending one, and says nothing
    ASSERT_TRUE(tests::pumpUntil([&] { return std::filesystem::exists(package); }, 5'000));
    tests::pumpFor(400);
    EXPECT_EQ(ws.statusLine().getText().indexOf("Recovery save failed"), -1) << ws.statusLine().getText();
    EXPECT_TRUE(ws.pendingHistoryContext.has_value());

    // A plain file where the package belongs cannot take the checkpoint.
    std::filesystem::remove_all(package, ignored);
    std::ofstream(package) << "not a package";
    editMasterGain(ws, 0.125f);
    ws.refresh();
    EXPECT_TRUE(tests::pumpUntil([&] { return ws.statusLine().getText().startsWith("Recovery save failed: "); }, 5'000))
        << ws.statusLine().getText();
    std::filesystem::remove_all(package, ignored);

    // Closing records the pending history checkpoint once; a second close does nothing.
    ws.recordHistoryAtClose();
    EXPECT_EQ(ws.recoveryPersistence(), nullptr);
    EXPECT_FALSE(ws.pendingHistoryContext.has_value());
    ws.recordHistoryAtClose();
}

} // namespace
} // namespace velmora::desktop
