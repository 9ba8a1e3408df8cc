// A crash test's folder lives in memory, outside the folder the test script
// clears, so whatever its removal leaves stays on the machine. Its removal runs
// while this process's reaper may still be emptying private folders inside it
// (the checkpoints the test opened last): the folder must go whole.

#include "recording_project/private_recording_storage.h"
#include "tests/persistence/crash_loop_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(CrashFolder, GoesWholeWhileTheReaperEmptiesPrivateFoldersInIt)
{
    for (int round = 0; round < 20; ++round) {
        fs::path removed;
        {
            tests::CrashFolder scratch("velmora-crash-folder");
            removed = scratch.path;
            fs::create_directories(scratch / "storage");
            std::vector<std::shared_ptr<DirectoryLease>> leases;
            for (int lease = 0; lease < 30; ++lease) {
                leases.push_back(privateDirectory(scratch / "storage"));
                for (int file = 0; file < 20; ++file)
                    std::ofstream(leases.back()->path() / ("take-" + std::to_string(file) + ".pcm")) << "pcm";
            }
            leases.clear(); // all handed to the reaper at once, as the last opened checkpoints are
        }
        ASSERT_FALSE(fs::exists(removed)) << "round " << round << " left " << removed;
    }
}

} // namespace
} // namespace velmora
