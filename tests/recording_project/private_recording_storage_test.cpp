// Private folders: made beside the user's files, removed by the reaper once
// the last owner lets go (never while one holds them), and folders a crashed
// run left behind are reclaimed unless a live save holds them.

#include "recording_project/private_recording_storage.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace velmora {
namespace {
// The reaper runs on its own thread: wait (boundedly) until it has finished this many leases.
bool waitForReaped(std::uint64_t count)
{
    // The steady clock is not moved by changes to the system time, so the bound holds. A reaper
    // that never reaches the count makes the caller's assertion fail instead of hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + tests::eventDeadline;
    while (recording_detail::reapedLeaseCount() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(PrivateRecordingStorage, ReleasedFolderIsRemovedByTheReaperWithItsContents)
{
    tests::ScratchFolder scratch;
    auto lease = privateDirectory(scratch.path);
    const auto folder = lease->path();
    EXPECT_EQ(folder.parent_path(), scratch.path);
    EXPECT_TRUE(folder.filename().string().starts_with(".velmora-recording-owned-"));
    EXPECT_EQ(folder.filename().string().size(), std::string(privateRecordingFolderTemplate).size());
    // A nested file makes the folder non-empty at two levels, so the removal has to be recursive
    // to succeed.
    std::filesystem::create_directories(folder / "Audio");
    std::ofstream(folder / "Audio" / "take.pcm") << "pcm";

    auto second = lease; // a second owner keeps the folder
    // The count is cumulative, so the test waits for a difference from this baseline. It must be
    // read before the last owner lets go: read afterwards, it could already include this lease,
    // and the wait for one more would time out.
    const auto before = recording_detail::reapedLeaseCount();
    lease.reset();
    EXPECT_TRUE(std::filesystem::exists(folder));
    second.reset();
    // Removal happens on another thread, so the existence check below means something only once
    // the count has moved.
    ASSERT_TRUE(waitForReaped(before + 1));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(PrivateRecordingStorage, ManyLeasesReleasedFromSeveralThreadsAreAllRemoved)
{
    tests::ScratchFolder scratch;
    std::vector<std::shared_ptr<DirectoryLease>> leases;
    for (int i = 0; i < 64; ++i)
        leases.push_back(privateDirectory(scratch.path));
    const auto before = recording_detail::reapedLeaseCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread t takes every fourth index starting at its own number: thread 1 resets 1, 5,
            // 9 up to 61. Each thread releases 16 leases and no two touch the same shared_ptr, so
            // the vector needs no lock as long as nobody resizes it meanwhile.
            for (std::size_t i = t; i < leases.size(); i += 4)
                leases[i].reset();
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(waitForReaped(before + 64));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path));
}

TEST(PrivateRecordingStorage, UnusableParentIsRefused)
{
    tests::ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "real");
    // The link leads to a real, usable folder, so the refusal below is caused by the link and not
    // by its target.
    std::filesystem::create_directory_symlink(scratch / "real", scratch / "link");
    std::ofstream(scratch / "file") << "x";
    for (const auto& parent : {scratch / "missing", scratch / "file"})
        EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] { privateDirectory(parent); }),
                  "Recording storage directory is unavailable.")
            << parent;
    EXPECT_EQ(tests::refusalOf<RecordingStateError>([&] { privateDirectory(scratch / "link"); }),
              "Recording project paths cannot follow symbolic links.");
}

TEST(PrivateRecordingStorage, AbandonedFoldersAreReclaimedButLiveOnesStay)
{
    tests::ScratchFolder scratch;
    // Left by a crashed run: an owned folder and a staging folder, with contents.
    for (const char* name : {".velmora-recording-owned-abc123", ".velmora-recording-Zz9Yy8"}) {
        std::filesystem::create_directories(scratch / name / "RecordingState");
        std::ofstream(scratch / name / "RecordingState" / "manifest.json") << "{}";
    }
    // Not ours: other names stay whatever they hold.
    for (const char* name : {".velmora-recording-owned-toolong1", ".velmora-recording-", "Song.vlmp"})
        std::filesystem::create_directories(scratch / name);
    // Made one level down on purpose of the count below: a private folder made directly in the
    // scratch folder would clear the abandoned ones itself, as the last test shows.
    const auto live = privateDirectory(scratch / "Song.vlmp");
    // The suffix has six characters, like the reclaimed Zz9Yy8, so the name alone marks this
    // folder as reclaimable and only the hold keeps it.
    const auto staging = scratch / ".velmora-recording-live01";
    std::filesystem::create_directories(staging);
    // The hold has to stay in scope until the reclaim has run.
    const auto hold = holdPrivateRecordingFolder(staging);
    ASSERT_TRUE(hold);

    // The two are abc123 and Zz9Yy8. The live staging folder is held, toolong1 has eight
    // characters after the prefix instead of six, and the bare prefix has none.
    EXPECT_EQ(reclaimAbandonedRecordingFolders(scratch.path), 2u);
    EXPECT_FALSE(std::filesystem::exists(scratch / ".velmora-recording-owned-abc123"));
    EXPECT_FALSE(std::filesystem::exists(scratch / ".velmora-recording-Zz9Yy8"));
    EXPECT_TRUE(std::filesystem::exists(staging));
    EXPECT_TRUE(std::filesystem::exists(scratch / ".velmora-recording-owned-toolong1"));
    EXPECT_TRUE(std::filesystem::exists(scratch / ".velmora-recording-"));
    // The folder inside has a matching name too, but its lease is still owned, so nothing is
    // counted.
    EXPECT_EQ(reclaimAbandonedRecordingFolders(scratch / "Song.vlmp"), 0u);
    EXPECT_TRUE(std::filesystem::exists(live->path()));
}

// There is no explicit reclaim call and no wait here: privateDirectory has already removed the
// leftover, contents included, by the time it returns.
TEST(PrivateRecordingStorage, FirstFolderBesideAbandonedOnesClearsThem)
{
    tests::ScratchFolder scratch;
    std::filesystem::create_directories(scratch / ".velmora-recording-owned-q1w2e3" / "Audio");
    const auto lease = privateDirectory(scratch.path);
    EXPECT_FALSE(std::filesystem::exists(scratch / ".velmora-recording-owned-q1w2e3"));
    EXPECT_TRUE(std::filesystem::exists(lease->path()));
}
} // namespace
} // namespace velmora
