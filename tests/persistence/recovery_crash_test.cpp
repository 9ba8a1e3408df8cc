// A process killed at any moment while it prepares recovery work (creating
// folders, writing journals, writing and fingerprinting payloads) leaves
// folders that the next start reads as a valid earlier stage or refuses
// cleanly, and touches nothing outside its private folders.
//
// The worker is this test program itself, started afresh in a mode of its own
// (RecoveryCrashWorker), so that it runs no code inherited from a forked,
// multi-threaded parent. The test takes one to two seconds: every round waits
// for real flushes to disk, which is what a crash has to interrupt.

#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/recovery_folders.h"
#include "tests/persistence/crash_loop_fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

using namespace recovery_storage;
namespace fs = std::filesystem;

constexpr const char* workerFolderVariable = "VELMORA_RECOVERY_CRASH_FOLDER";

void writeFile(const fs::path& file, std::size_t bytes, char fill)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << std::string(bytes, fill);
}

// Runs only when started by the crash test; loops until it is killed.
TEST(RecoveryCrashWorker, PreparesRecoveryWorkUntilKilled)
{
    const char* folder = std::getenv(workerFolderVariable);
    if (folder == nullptr)
        GTEST_SKIP() << "started only by the crash test";
    const fs::path parent(folder);
    for (int round = 0;; ++round) {
        auto owner =
            createRecoveryStaging(parent, "checkpoint", "Checkpoint " + std::to_string(round) + ".vlmp", "payload");
        owner->removeOnRelease = false; // keep every folder for the reader
        const auto payload = owner->directory / "payload";
        fs::create_directories(payload / "Media");
        writeFile(payload / "Project.vlm", 2'000 + round % 7, 'm');
        writeFile(payload / "Media" / "take.pcm", 40'000, static_cast<char>('a' + round % 26));
        markRecoveryReady(*owner, payload, {});
        owner->state = "published";
        writeRecoveryJournal(*owner);
    }
}

pid_t startWorker(const fs::path& parent)
{
    return tests::startSelf("RecoveryCrashWorker.PreparesRecoveryWorkUntilKilled",
                            {std::string(workerFolderVariable) + "=" + parent.string()});
}

std::size_t folderCount(const fs::path& parent)
{
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(parent))
        count += entry.path().filename().string().rfind(recoveryFolderPrefix, 0) == 0;
    return count;
}

bool anyFinished(const fs::path& parent)
{
    for (const auto& entry : fs::directory_iterator(parent)) {
        std::ifstream journal(entry.path() / ".journal");
        std::string line;
        while (std::getline(journal, line))
            if (line == "\"published\"")
                return true;
    }
    return false;
}

TEST(RecoveryCrash, AKilledWriterLeavesValidEarlierStagesOrCleanRefusals)
{
    tests::ScratchFolder scratch;
    const auto parent = scratch / "Project History";
    fs::create_directory(parent);
    // Neighbours that must come through untouched.
    writeFile(scratch / "Song.vlm", 1'000, 's');
    writeFile(parent / "2026-01-01 10-00-00 x-project.vlm", 500, 'h');
    const auto songTime = fs::last_write_time(scratch / "Song.vlm");
    const auto historyTime = fs::last_write_time(parent / "2026-01-01 10-00-00 x-project.vlm");

    std::mt19937 random(20261214);
    std::size_t adopted = 0;
    std::size_t ready = 0;
    std::size_t refused = 0;
    for (int round = 0; round < 10; ++round) {
        const std::size_t before = folderCount(parent);
        const pid_t child = startWorker(parent);
        ASSERT_GT(child, 0);
        // Kill only once it is at work, at a random moment within its next few
        // folders (each takes some 30 ms, most of it flushing to disk).
        const auto deadline = std::chrono::steady_clock::now() + tests::eventDeadline;
        while (folderCount(parent) == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // However slow the disk, the first round gets at least one folder to its end.
        while (round == 0 && !anyFinished(parent) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 100'000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the worker ended on its own: " << status;
    }

    for (const auto& entry : fs::directory_iterator(parent)) {
        const auto name = entry.path().filename().string();
        if (name == "2026-01-01 10-00-00 x-project.vlm")
            continue;
        ASSERT_EQ(name.rfind(recoveryFolderPrefix, 0), 0u) << "left outside a private folder: " << name;

        bool busy = true;
        const auto owner = readRecoveryJournal(entry.path(), busy);
        EXPECT_FALSE(busy) << name;
        if (owner == nullptr) {
            ++refused;
            continue;
        }
        ++adopted;
        EXPECT_EQ(owner->kind, "checkpoint");
        EXPECT_EQ(owner->payloadName, "payload");
        EXPECT_EQ(owner->targetName.rfind("Checkpoint ", 0), 0u);
        if (owner->state == "preparing") {
            EXPECT_EQ(owner->payloadFingerprint, "");
            EXPECT_EQ(owner->payloadBytes, 0u);
        } else {
            ASSERT_TRUE(owner->state == "ready" || owner->state == "published") << owner->state;
            // A ready journal describes exactly the payload on disk.
            EXPECT_TRUE(
                matchesStorageSignature(entry.path() / "payload", owner->payloadFingerprint, owner->payloadBytes))
                << name;
            ++ready;
        }
    }
    EXPECT_GT(adopted, 0u);
    EXPECT_GT(ready, 0u);
    RecordProperty("adopted", static_cast<int>(adopted));
    RecordProperty("refused", static_cast<int>(refused));

    EXPECT_EQ(fs::last_write_time(scratch / "Song.vlm"), songTime);
    EXPECT_EQ(fs::last_write_time(parent / "2026-01-01 10-00-00 x-project.vlm"), historyTime);
    EXPECT_EQ(fs::file_size(scratch / "Song.vlm"), 1'000u);
    std::size_t scratchEntries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.path))
        ++scratchEntries;
    EXPECT_EQ(scratchEntries, 2u);
}

} // namespace
} // namespace velmora
