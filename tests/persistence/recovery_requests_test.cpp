// The persistence worker running the recovery history: recovery checkpoints
// write the fresh package, history snapshots publish managed checkpoints,
// inspections and registrations enforce the limits, and reconciliation runs
// before each of them.

#include "persistence/destination_versions.h"
#include "persistence/recovery/recovery_folders.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace recovery_storage;
using Kind = PersistenceService::RequestKind;
using Status = PersistenceService::ResultStatus;
namespace fs = std::filesystem;

// A persistence service with its own recovery package and history folder. The service is declared
// last so that it is destroyed first, while the dispatcher and the scratch folder still exist.
struct Workspace {
    tests::ScratchFolder scratch;
    fs::path recovery = scratch / "Recovery.vlmp";
    fs::path history = scratch / "Project History";
    tests::RecordingDispatcher dispatcher;
    std::unique_ptr<PersistenceService> service;

    explicit Workspace(PersistenceService::HistoryLimits limits = {20, 10'737'418'240ull})
    {
        PersistenceService::Options options;
        // Without a delay a scheduled checkpoint is due at once, so the tests need not wait for
        // it.
        options.recoveryDelayMilliseconds = 0;
        options.historyLimits = limits;
        options.completionDispatcher = dispatcher.dispatcher();
        service = std::make_unique<PersistenceService>(std::move(options));
    }

    // Notes how many results have arrived, schedules the checkpoint and waits for one more, so the
    // last result is the one for this request. That holds only while requests are made one at a
    // time.
    PersistenceService::Result checkpoint(const std::string& title)
    {
        const auto song = tests::persistenceSong(1, title);
        const auto before = dispatcher.waitFor(0).size();
        service->scheduleRecovery(song, tests::contextFor(song), recovery, dispatcher.completion());
        return dispatcher.waitFor(before + 1).back();
    }

    // Blocks until the snapshot is done and returns its result directly, so it adds no wait on the
    // dispatcher. The stamp begins the published names: "2026-01-01 10-00-01" gives "2026-01-01
    // 10-00-01-recovery.vlmp" for the recovery copy and, with writeProject, "2026-01-01
    // 10-00-01-project.vlmp" for the song.
    PersistenceService::Result snapshot(const std::string& title, const std::string& stamp, bool writeProject)
    {
        const auto song = tests::persistenceSong(1, title);
        return service->checkpointHistoryAndWait(song, tests::contextFor(song), recovery, stamp, writeProject, false);
    }

    // Waits by the same count as checkpoint, so it must not overlap another request either.
    PersistenceService::Result inspect()
    {
        const auto before = dispatcher.waitFor(0).size();
        service->inspectRecovery(recovery, dispatcher.completion());
        return dispatcher.waitFor(before + 1).back();
    }
};

TEST(RecoveryRequests, ACheckpointWritesTheRecoveryPackageThroughTheSwap)
{
    Workspace workspace;
    // The first round writes where nothing exists yet, the second has to replace an existing
    // package.
    for (const char* title : {"First", "Second"}) {
        const auto result = workspace.checkpoint(title);
        EXPECT_EQ(result.status, Status::completed) << result.message;
        EXPECT_EQ(tests::songTitle(workspace.recovery), title);
    }
    EXPECT_TRUE(tests::namesStartingWith(workspace.scratch.path, ".velmora-recovery-").empty());
}

TEST(RecoveryRequests, ASnapshotPublishesTheRecoveryCopyAndTheSongOnceAndEnforcesTheLimits)
{
    Workspace workspace;
    // Nothing to copy and nothing to write: no folder is made.
    const auto nothing = workspace.snapshot("Song", "2026-01-01 10-00-00", false);
    EXPECT_EQ(nothing.status, Status::unchanged) << nothing.message;
    EXPECT_FALSE(fs::exists(workspace.history));

    // Gives the next snapshot a recovery package to copy. Its title differs from the saved song's,
    // so the two published checkpoints can be told apart.
    ASSERT_EQ(workspace.checkpoint("Recovered").status, Status::completed);
    const auto first = workspace.snapshot("Saved", "2026-01-01 10-00-01", true);
    EXPECT_EQ(first.status, Status::completed) << first.message;
    EXPECT_EQ(tests::songTitle(workspace.history / "2026-01-01 10-00-01-recovery.vlmp"), "Recovered");
    EXPECT_EQ(tests::songTitle(workspace.history / "2026-01-01 10-00-01-project.vlmp"), "Saved");
    EXPECT_EQ(tests::managedNames(workspace.history).size(), 2u);

    // Both already there as they are: unchanged, and the limits still run.
    const auto again = workspace.snapshot("Saved", "2026-01-01 10-00-02", true);
    // The stamp is new but both contents are already in the history, so no second pair appears
    // under the new names.
    EXPECT_EQ(again.status, Status::unchanged) << again.message;
    const auto status = workspace.service->lastRecoveryStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->checkpointCount, 2u);
    EXPECT_EQ(status->message, "");
}

TEST(RecoveryRequests, ASnapshotRefusesARedirectedHistoryFolder)
{
    Workspace workspace;
    ASSERT_EQ(workspace.checkpoint("Song").status, Status::completed);
    fs::create_directory(workspace.scratch / "elsewhere");
    // The link takes the folder's place before any snapshot has created it, so the snapshot meets
    // a redirected folder from the start.
    fs::create_directory_symlink(workspace.scratch / "elsewhere", workspace.history);
    const auto result = workspace.snapshot("Song", "2026-01-01 10-00-00", true);
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.message, "Project History cannot redirect to another folder.");
    // An empty target shows that the refusal came before anything was written through the link.
    EXPECT_TRUE(fs::is_empty(workspace.scratch / "elsewhere"));
}

TEST(RecoveryRequests, AnInspectionReconcilesAndReportsTheStorage)
{
    // With room for a single checkpoint, whatever reconciliation publishes must push out the older
    // ones.
    Workspace workspace({1, 10'737'418'240ull});
    ASSERT_EQ(workspace.checkpoint("Song").status, Status::completed);
    ASSERT_EQ(workspace.snapshot("A", "2026-01-01 10-00-00", true).status, Status::completed);
    // An interrupted checkpoint of another song waits in a private folder.
    {
        // Declared before the owner, so the owner is released first, while the hook that makes its
        // release synchronous is still in place.
        tests::StageObserver stages;
        auto owner = createRecoveryStaging(workspace.history, "checkpoint", "x-project.vlmp", "x-project.vlmp");
        tests::writeSongPackage(owner->directory / "x-project.vlmp", "Interrupted");
        // The package has to be complete before it is marked ready, since reconciliation later
        // publishes what it finds here.
        markRecoveryReady(*owner, owner->directory / "x-project.vlmp", {});
        // Keeps the private folder on disk when the owner goes, as if the program had stopped
        // between preparing and publishing.
        owner->removeOnRelease = false;
    }

    const auto result = workspace.inspect();
    EXPECT_EQ(result.status, Status::unchanged) << result.message;
    EXPECT_TRUE(tests::namesStartingWith(workspace.history, ".velmora-recovery-").empty());
    // Published by reconciliation, then the limit of one left only the newest.
    EXPECT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{"x-project.vlmp"});
    const auto status = workspace.service->lastRecoveryStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->checkpointCount, 1u);
    EXPECT_FALSE(status->aboveLimit);
}

TEST(RecoveryRequests, ARegisteredRecordingPackageIsAdmittedOnce)
{
    Workspace workspace;
    fs::create_directory(workspace.history);
    // Written straight into the history folder without a marker, so it becomes a managed
    // checkpoint only by being registered.
    const auto package = workspace.history / "2026-01-01 10-00-00 Take-project.vlmp";
    tests::writeSongPackage(package, "Take");
    // The receipt takes its digests from the package on disk, so it describes exactly what is
    // there.
    const auto version = inspectProjectDestination(package);
    PersistenceService::RecordingProjectPublication receipt;
    receipt.path = package;
    receipt.projectSha256 = *version.manifestDigest;
    receipt.windowsStateSha256 = version.windowsStateDigest;
    receipt.projectPublished = receipt.confirmed = true;

    // The same receipt is sent twice: the first admits the package, the second finds it admitted
    // and changes nothing.
    for (const Status expected : {Status::completed, Status::unchanged}) {
        const auto before = workspace.dispatcher.waitFor(0).size();
        workspace.service->registerManagedHistory(receipt, workspace.dispatcher.completion());
        const auto result = workspace.dispatcher.waitFor(before + 1).back();
        EXPECT_EQ(result.status, expected) << result.message;
    }
    // One name after two registrations shows that the package was neither copied nor listed twice.
    EXPECT_EQ(tests::managedNames(workspace.history), std::vector<std::string>{package.filename().string()});
    EXPECT_EQ(workspace.service->lastRecoveryStatus()->checkpointCount, 1u);
}

} // namespace
} // namespace velmora
