/*
 * Runs enforceRecoveryLimits on real folders of small checkpoints and checks which of them
 * survive, what the returned status counts and which sentence it carries. History builds such a
 * folder: its add method writes a checkpoint and then a marker whose file time gives its age, so a
 * test sets the order of retirement without waiting. Limits are passed to each call, with the path
 * of an open project where one must be kept. Failed moves come from a fault probe, which the test
 * clears again straight after the call.
 */
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "persistence/recovery/recovery_limits.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace recovery_storage;
using tests::writeTextFile;
namespace fs = std::filesystem;
using Limits = PersistenceService::HistoryLimits;

// This is 10 × 1024³ bytes, far more than the tiny checkpoints here add up to, so only the count
// limit can take effect where it is used.
constexpr std::uint64_t tenGiB = 10'737'418'240ull;

// A history of small valid single-file checkpoints with markers at chosen times.
struct History {
    // Declared first because folder and song are built from it, in declaration order. The song
    // lies beside the history folder, not in it, so it is never counted as an entry of the
    // history.
    tests::ScratchFolder scratch;
    fs::path folder = scratch / "Project History";
    fs::path song = scratch / "Song.vlm";
    tests::StageObserver stages; // owners released here go at once, as on the worker

    History()
    {
        fs::create_directory(folder);
        // The project is written without companions, so copying this one file gives a complete
        // checkpoint.
        tests::writeSongFile(song, "Song");
    }

    // The seconds only rank checkpoints against each other: add(name(1), 1) gives a marker time of
    // 1'800'000'001 seconds on the file clock, one later than name(0) at 0. With valid set to
    // false the checkpoint still gets a proper marker, so it is managed although it cannot be
    // opened as a project.
    fs::path add(const std::string& name, int seconds, bool valid = true)
    {
        const auto checkpoint = folder / name;
        if (valid)
            fs::copy_file(song, checkpoint);
        else
            writeTextFile(checkpoint, "not a project");
        const auto marker = historyMarkerPath(checkpoint);
        // The fingerprint describes the checkpoint as it is on disk now, so the content must be
        // written before this.
        writeRetentionMarker(fingerprintRecoveryTree(checkpoint, true), checkpoint, marker);
        // Set last, because writing the marker gives it the current time.
        fs::last_write_time(marker, fs::file_time_type(std::chrono::seconds(1'800'000'000 + seconds)));
        return checkpoint;
    }

    // Starting at 100 keeps the number at three digits, so names sort like their indexes: c102
    // comes before c110, whereas c2 would come after c10.
    std::string name(int index) const { return "c" + std::to_string(100 + index) + "-recovery.vlm"; }
};

TEST(RecoveryLimits, TwentyOneCheckpointsAtTheLimitsLeaveTwentyWithoutTheOldest)
{
    History history;
    for (int index = 0; index < 21; ++index)
        history.add(history.name(index), index);

    const auto status = enforceRecoveryLimits(history.folder, Limits{20, tenGiB}, std::nullopt);
    EXPECT_EQ(status.checkpointCount, 20u);
    // Each checkpoint is a byte copy of the song, so the total is exactly twenty times its size;
    // the markers add nothing to it.
    EXPECT_EQ(status.checkpointBytes, 20 * fs::file_size(history.song));
    EXPECT_FALSE(status.aboveLimit);
    EXPECT_EQ(status.message, "");
    EXPECT_EQ(status.unmanagedCount, 0u);
    EXPECT_EQ(status.preservedPrivateCount, 0u);

    const auto names = tests::managedNames(history.folder);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front(), history.name(1));
    EXPECT_FALSE(fs::exists(history.folder / history.name(0)));
    // The marker has to go together with its checkpoint, and the private folders used on the way
    // must be gone as well.
    EXPECT_FALSE(fs::exists(historyMarkerPath(history.folder / history.name(0))));
    EXPECT_TRUE(tests::namesStartingWith(history.folder, ".velmora-recovery-").empty());
}

TEST(RecoveryLimits, TheNewestCheckpointAndTheOpenProjectAreKept)
{
    {
        History history;
        history.add(history.name(0), 0);
        // One checkpoint is already larger than ten bytes. It is the newest, so it stays and the
        // status reports the excess instead.
        const auto status = enforceRecoveryLimits(history.folder, Limits{20, 10}, std::nullopt);
        EXPECT_EQ(status.checkpointCount, 1u);
        EXPECT_TRUE(status.aboveLimit);
        EXPECT_EQ(status.message,
                  "Recovery history exceeds its limit because the newest complete checkpoint or an open project is "
                  "retained.");
    }
    {
        History history;
        const auto oldest = history.add(history.name(0), 0);
        for (int index = 1; index < 3; ++index)
            history.add(history.name(index), index);
        // Three checkpoints must become two. The oldest is the open project and index 2 is the
        // newest, so index 1 is retired although it is not the oldest.
        const auto status = enforceRecoveryLimits(history.folder, Limits{2, tenGiB}, oldest);
        EXPECT_EQ(tests::managedNames(history.folder), (std::vector<std::string>{history.name(0), history.name(2)}));
        EXPECT_FALSE(status.aboveLimit);
    }
    {
        // Equal marker times: the checkpoint whose path sorts first goes first.
        History history;
        // Added in the order b, a, so that the order of creation cannot explain why a is the one
        // retired.
        history.add("b-recovery.vlm", 5);
        history.add("a-recovery.vlm", 5);
        history.add("z-recovery.vlm", 9);
        enforceRecoveryLimits(history.folder, Limits{2, tenGiB}, std::nullopt);
        EXPECT_EQ(tests::managedNames(history.folder), (std::vector<std::string>{"b-recovery.vlm", "z-recovery.vlm"}));
    }
}

TEST(RecoveryLimits, OnlyTheLastEventsSentenceSurvives)
{
    History history;
    history.add(history.name(0), 0);
    history.add(history.name(1), 1, false); // managed, but no project
    history.add(history.name(2), 2);
    history.add(history.name(3), 3);
    int moves = 0;
    // The counter moves only when the step matches, so just the first retirement fails with EIO
    // and later ones go through. The probe refers to a local variable and must be cleared before
    // that goes out of scope.
    detail::setRecoveryFaultProbe(
        [&moves](std::string_view step) { return step == "retire checkpoint" && moves++ == 0 ? EIO : 0; });
    const auto status = enforceRecoveryLimits(history.folder, Limits{2, tenGiB}, std::nullopt);
    detail::setRecoveryFaultProbe({});

    // Index 0 fails to move, index 1 is preserved because it is no project, index 2 is retired and
    // index 3 is the newest. The sentence about index 1 replaces the one about the failed move;
    // the sentence about the limit is then appended to it.
    EXPECT_EQ(status.message,
              "Changed or incomplete recording history was preserved for review. "
              "Recovery history remains above its configured limit.");
    EXPECT_EQ(status.checkpointCount, 3u);
    EXPECT_TRUE(status.aboveLimit);
    EXPECT_EQ(tests::managedNames(history.folder),
              (std::vector<std::string>{history.name(0), history.name(1), history.name(3)}));
    EXPECT_TRUE(tests::namesStartingWith(history.folder, ".velmora-recovery-").empty());

    // A failed retirement alone reports its reason.
    History second;
    second.add(second.name(0), 0);
    second.add(second.name(1), 1);
    detail::setRecoveryFaultProbe([](std::string_view step) { return step == "retire checkpoint" ? EIO : 0; });
    const auto failed = enforceRecoveryLimits(second.folder, Limits{1, tenGiB}, std::nullopt);
    detail::setRecoveryFaultProbe({});
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // reason's remaining text open.
    EXPECT_EQ(failed.message.rfind(
                  "Some automatic checkpoints could not be retired: Publish recovery without replacement", 0),
              0u)
        << failed.message;
    EXPECT_NE(failed.message.find(" Recovery history remains above its configured limit."), std::string::npos);
    EXPECT_EQ(tests::managedNames(second.folder).size(), 2u);
}

TEST(RecoveryLimits, CountsUnmanagedEntriesAndPrivateFolders)
{
    History history;
    history.add(history.name(0), 0);
    writeTextFile(history.folder / "notes.txt", "twelve bytes");
    writeTextFile(history.folder / ".hidden", "not counted");
    // Another instance at work (its lease is held) and folder left behind without a journal.
    const auto active = createRecoveryStaging(history.folder, "checkpoint", "x-project.vlmp", "x-project.vlmp");
    // Read before the limits run, to show afterwards that a folder whose lease is held was left
    // untouched.
    const auto journal = tests::readTextFile(active->directory / ".journal");
    // This one lies beside the history folder, so the count has to cover the parent folder too.
    fs::create_directory(history.scratch / ".velmora-recovery-abc123");
    writeTextFile(history.scratch / ".velmora-recovery-abc123" / "Recovery.vlm", "seven b");

    const auto status = enforceRecoveryLimits(history.folder, Limits{20, tenGiB}, std::nullopt);
    EXPECT_EQ(status.checkpointCount, 1u);
    // Only notes.txt counts, with its 12 bytes; the dot file, the marker and the private folder in
    // the history are not unmanaged entries.
    EXPECT_EQ(status.unmanagedCount, 1u);
    EXPECT_EQ(status.unmanagedBytes, 12u);
    EXPECT_EQ(status.activePrivateCount, 1u);
    EXPECT_GT(status.activePrivateBytes, 0u);
    EXPECT_EQ(status.preservedPrivateCount, 1u);
    EXPECT_EQ(status.preservedPrivateBytes, 7u);
    // The sentence speaks of the preserved folder alone; an active one is counted but does not
    // call for a message.
    EXPECT_EQ(status.message, "Interrupted or changed private recovery data was preserved for review.");
    EXPECT_EQ(tests::readTextFile(active->directory / ".journal"), journal);
}

} // namespace
} // namespace velmora
