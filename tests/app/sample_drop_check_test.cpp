/*
 * Runs the sample drop smoke test beside an open blank song and checks that the song and its undo
 * history come out unchanged.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "selfchecks/steps/sample_drop_check.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

TEST(SampleDropCheck, PassesBesideTheCallersWorkspaceAndLeavesItAlone)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    const Song before = desk.ws().currentSong();
    const auto start = std::chrono::steady_clock::now();
    // Keeping the message instead of letting the exception go on means the time is recorded and
    // the song compared after a failure too.
    std::string failure;
    try {
        sampleDropSmokeTest(desk.ws());
    } catch (const std::exception& error) {
        failure = error.what();
    }
    RecordProperty("seconds",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(desk.ws().currentSong() == before);
    EXPECT_EQ(desk.ws().session().undoCount(), 0u);
}

} // namespace
} // namespace velmora::selfchecks
