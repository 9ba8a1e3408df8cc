// The persistence worker writing projects with takes: saves and recovery
// checkpoints go through the recording store and are confirmed where they
// landed, detached take groups are archived once and archived again only when
// the archive changed, and requests the configuration cannot honour fail with
// their sentence.

#include "tests/persistence/persistence_fixtures.h"
#include "tests/recording_project/recording_project_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

#include "persistence/persistence_service.h"
#include "persistence/recording_publication.h"

#include <gtest/gtest.h>

#include "model/folders/track_folder_state.h"
#include "platform/files/file_status.h"
#include "recording_project/private_recording_storage.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>
#include <string>
#include <vector>

namespace velmora {
namespace {
using namespace fixtures;
using Status = PersistenceService::ResultStatus;

// The default delay of 60'000 ms keeps scheduled recovery out of the way of tests about saves;
// tests about recovery pass 0 so that the checkpoint is written at once. An empty archive path
// stands for a configuration without a place for detached takes.
PersistenceService::Options recordingOptions(tests::RecordingDispatcher& dispatcher,
                                             const std::filesystem::path& archives, std::int64_t delay = 60'000)
{
    PersistenceService::Options options;
    options.recoveryDelayMilliseconds = delay;
    options.completionDispatcher = dispatcher.dispatcher();
    options.detachedArchiveFolder = archives;
    return options;
}

// The recording session is what makes a request one with takes. A context from tests::contextFor
// alone describes the same song without them, which one test uses on purpose.
EditContext contextWith(const TakeSession& made)
{
    auto context = tests::contextFor(made.song);
    context.recording = made.session;
    return context;
}

// The published archives in a folder. A save's private working folder beside
// them is removed by a background thread after the save returns, so it may
// still be listed for a moment; it is never an archive.
std::vector<std::filesystem::path> archivesIn(const std::filesystem::path& folder)
{
    // A folder that does not exist yet gives an empty list, as before the first archive is
    // written.
    std::vector<std::filesystem::path> found;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (!isPrivateRecordingFolderName(entry.path().filename().string()))
                found.push_back(entry.path());
    // Directory iteration has no fixed order, so the list is sorted to let two calls be compared
    // as vectors.
    std::sort(found.begin(), found.end());
    return found;
}

// Puts one name on each line for failure messages, so that an unexpected count shows which
// archives were there.
std::string namesOf(const std::vector<std::filesystem::path>& paths)
{
    std::string names;
    for (const auto& path : paths)
        names += path.filename().string() + "\n";
    return names;
}

// Each test's scratch folder, the storage its takes live in, and the dispatcher
// its results arrive on.
class RecordingPublication : public ::testing::Test {
protected:
    // Runs after the members are initialised, so the path is ready; sessions made by the tests
    // keep their takes in this folder.
    RecordingPublication() { std::filesystem::create_directories(storage); }

    // Comes first because the storage path is built from it. As a member of the fixture, the
    // dispatcher outlives the services that the tests create as locals.
    tests::ScratchFolder scratch;
    const std::filesystem::path storage = scratch / "storage";
    tests::RecordingDispatcher dispatcher;
};

// Follows one project through two saves and two loads. The second save depends on the version
// returned by the first, which has to describe exactly what was written.
TEST_F(RecordingPublication, SaveWithTakesIsConfirmedAndItsVersionAccepted)
{
    const auto made = takeSession(storage);
    PersistenceService service(recordingOptions(dispatcher, scratch / "Archives"));

    const auto project = scratch / "Song.vlmp";
    // No expected version is passed, as nothing exists at the destination yet.
    const auto saved = service.saveAndWait(made.song, contextWith(made), project);
    ASSERT_EQ(saved.status, Status::completed) << saved.message;
    // Stops the test here if there is no outcome, since the receipt below refers into it.
    ASSERT_TRUE(saved.recordingOutcome);
    const auto& receipt = saved.recordingOutcome->publication;
    EXPECT_TRUE(receipt.confirmed && receipt.projectPublished && receipt.recordingStatePublished);
    ASSERT_TRUE(saved.savedVersion);
    // The accepted version has to carry the digests of the files that were published. If it
    // differed, the next save would compare against the wrong state and report a conflict with the
    // program's own work.
    EXPECT_EQ(saved.savedVersion->manifestDigest, receipt.projectSha256);
    EXPECT_EQ(saved.savedVersion->recordingManifestDigest, receipt.indexSha256);

    const auto loaded = loadRecordingProject(project, storage);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    EXPECT_EQ(loaded.session->state->takes, made.session->state->takes);

    // A snapshot without takes saved over a destination with take state keeps them (recording-aware writer).
    auto plainSong = std::make_shared<Song>(*made.song);
    // Changed on a copy, so that the original song still matches its session.
    plainSong->title = "No takes in the snapshot";
    std::shared_ptr<const Song> plain = plainSong;
    // The context has no recording session, and the version from the first save shows that the
    // destination is the one last written. The title then has to come from this snapshot and the
    // takes from what was already on disk.
    const auto again = service.saveAndWait(plain, tests::contextFor(plain), project, saved.savedVersion);
    ASSERT_EQ(again.status, Status::completed) << again.message;
    ASSERT_TRUE(again.recordingOutcome);
    const auto reopened = loadRecordingProject(project, storage);
    ASSERT_EQ(reopened.status, RecordingStateLoadStatus::loaded) << reopened.message;
    EXPECT_EQ(reopened.song->title, "No takes in the snapshot");
    EXPECT_EQ(reopened.session->state->takes, made.session->state->takes);
}

// The version passed to the second save is correct when the save starts. The project changes only
// at the last stage before publication, so a single check at the start would miss it.
TEST_F(RecordingPublication, DestinationChangedJustBeforePublicationIsAConflict)
{
    const auto made = takeSession(storage);
    const auto project = scratch / "Song.vlmp";
    auto options = recordingOptions(dispatcher, scratch / "Archives");
    // Off during the first save, which has to succeed to give the second one a version to start
    // from.
    bool meddle = false;
    options.recordingStorage.stage = [&](std::string_view stage) {
        // One added newline is enough to give the manifest another digest.
        if (meddle && stage == "before-project-publication")
            writeBytes(project / "Project.vlm", readBytes(project / "Project.vlm") + "\n");
    };
    PersistenceService service(options);
    const auto first = service.saveAndWait(made.song, contextWith(made), project);
    ASSERT_EQ(first.status, Status::completed) << first.message;

    meddle = true;
    const auto second = service.saveAndWait(made.song, contextWith(made), project, first.savedVersion);
    // Reported as a conflict and not as a failure, and the receipt must not claim that the project
    // was published.
    EXPECT_EQ(second.status, Status::conflict);
    ASSERT_TRUE(second.recordingOutcome);
    EXPECT_FALSE(second.recordingOutcome->publication.projectPublished);
}

TEST_F(RecordingPublication, RecoveryCheckpointWithTakesIsConfirmedAtItsPath)
{
    const auto made = takeSession(storage);
    // With a delay of 0 the scheduled checkpoint does not wait, so the test can wait for its
    // result directly.
    PersistenceService service(recordingOptions(dispatcher, scratch / "Archives", 0));
    service.scheduleRecovery(made.song, contextWith(made), scratch / "Recovery.vlmp", dispatcher.completion());
    // The result arrives through the dispatcher, not as a return value, so the file must not be
    // looked at before this wait ends.
    const auto results = dispatcher.waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].status, Status::completed) << results[0].message;
    ASSERT_TRUE(results[0].recordingOutcome);
    EXPECT_EQ(results[0].recordingOutcome->status, RecordingSaveStatus::saved);
    EXPECT_EQ(results[0].recordingOutcome->message, "");
    EXPECT_TRUE(results[0].recordingOutcome->publication.confirmed);
    EXPECT_EQ(loadRecordingProject(scratch / "Recovery.vlmp", storage).status, RecordingStateLoadStatus::loaded);
}

// The new package is in place but the old one could not be moved on: the swap is
// visible, not proven, so the receipt says published yet never confirmed.
TEST_F(RecordingPublication, RecoveryCheckpointWhoseDurabilityIsUnconfirmedIsPublishedButNotConfirmed)
{
    // Needs two checkpoints: the first leaves a package at the recovery path, and only the second
    // has an old package to move on.
    const auto made = takeSession(storage);
    auto options = recordingOptions(dispatcher, scratch / "Archives", 0);
    // Atomic because the test sets it while the observer reads it on the service's worker.
    std::atomic<bool> stopAtSwap = false;
    // Does nothing until the flag is set, so the first checkpoint passes this stage unharmed. The
    // exception then interrupts the second one at that very stage.
    options.recoveryStageObserver = [&stopAtSwap](int stage) {
        if (stage == 7 && stopAtSwap.load())
            throw std::runtime_error("observer stopped");
    };
    PersistenceService service(options);
    const auto recovery = scratch / "Recovery.vlmp";
    service.scheduleRecovery(made.song, contextWith(made), recovery, dispatcher.completion());
    // The first checkpoint has to be finished before the flag is set below; otherwise it could be
    // the one that is stopped.
    ASSERT_EQ(dispatcher.waitFor(1).size(), 1u);

    stopAtSwap = true;
    service.scheduleRecovery(made.song, contextWith(made), recovery, dispatcher.completion());
    const auto results = dispatcher.waitFor(2);
    ASSERT_EQ(results.size(), 2u);
    // The dispatcher keeps the results it has received, so after waiting for two the second
    // checkpoint is at index 1.
    const auto& failed = results[1];
    EXPECT_EQ(failed.status, Status::failed);
    // A result of 0 means that the message starts with this sentence; what follows it is not fixed
    // by the test.
    EXPECT_EQ(failed.message.rfind("Recovery is visible but its directory publication could not be confirmed.", 0), 0u)
        << failed.message;
    ASSERT_TRUE(failed.recordingOutcome);
    const auto& receipt = failed.recordingOutcome->publication;
    // The receipt names the real recovery path and not the private staging folder, so that a
    // caller can find the package that is already visible there.
    EXPECT_EQ(receipt.path, recovery);
    EXPECT_TRUE(receipt.projectPublished);
    EXPECT_FALSE(receipt.confirmed);
    EXPECT_EQ(failed.recordingOutcome->status, RecordingSaveStatus::failed);
    EXPECT_EQ(failed.recordingOutcome->message, failed.message);
}

// Writes two checkpoints to the same path and loads each one, to see that song, takes and track
// folders change together and that the second is a replacement and not an update in place.
TEST_F(RecordingPublication, RecoveryCheckpointsWithTakesAndFoldersAreSwappedInWhole)
{
    const auto made = takeSession(storage);
    PersistenceService service(recordingOptions(dispatcher, scratch / "Archives", 0));
    const auto recovery = scratch / "Recovery.vlmp";

    // Keys in a folder of its own, the vocal at the root.
    TrackFolderState folders;
    const std::string keys = "0f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";
    folders.roots = {{TrackFolderChild::Kind::track, "track-a"}, {TrackFolderChild::Kind::folder, keys}};
    folders.folders = {{keys, "Keys", {{TrackFolderChild::Kind::track, "track-m"}}}};
    // Counts the results expected so far, 1 in the first round and 2 in the second, because the
    // dispatcher's list goes on growing.
    std::size_t round = 0;
    std::vector<std::uint64_t> packageInodes;
    for (const char* title : {"First", "Second"}) {
        // Each round works on its own copy of the song, so the snapshot already handed to the
        // service is not changed by the next title.
        auto song = std::make_shared<Song>(*made.song);
        song->title = title;
        std::shared_ptr<const Song> snapshot = song;
        auto context = contextWith(made);
        // The context has to refer to the same snapshot that is scheduled; contextWith set it up
        // for the original song.
        context.base = snapshot;
        context.folders = std::make_shared<const TrackFolderState>(folders);
        service.scheduleRecovery(snapshot, context, recovery, dispatcher.completion());
        const auto results = dispatcher.waitFor(++round);
        ASSERT_EQ(results.size(), round);
        const auto& result = results.back();
        ASSERT_EQ(result.status, Status::completed) << result.message;
        ASSERT_TRUE(result.recordingOutcome);
        EXPECT_EQ(result.recordingOutcome->status, RecordingSaveStatus::saved);
        EXPECT_TRUE(result.recordingOutcome->publication.confirmed);
        EXPECT_TRUE(result.recordingOutcome->publication.foldersPublished);

        const auto loaded = loadRecordingProject(recovery, storage);
        EXPECT_EQ(loaded.song->title, title);
        EXPECT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
        ASSERT_TRUE(loaded.folders.folders) << loaded.folders.message;
        EXPECT_EQ(*loaded.folders.folders, folders);
        FileStatus status;
        ASSERT_EQ(statPathNoFollow(recovery, status), 0);
        // The inode of the package folder stays the same when files inside are rewritten and
        // differs when another folder is renamed into its place, which is what the comparison
        // after the loop relies on.
        packageInodes.push_back(status.inode);
    }
    // The second checkpoint is a new package moved into place, not the first one rewritten.
    EXPECT_NE(packageInodes[0], packageInodes[1]);
    // The swap leaves nothing private behind once its owners are gone.
    const bool clean = tests::waitUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path))
            if (entry.path().filename().string().starts_with(".velmora-"))
                return false;
        return true;
    });
    EXPECT_TRUE(clean);
}

// Asks for a history checkpoint directly, without scheduling, and checks that its takes can be
// loaded again.
TEST_F(RecordingPublication, HistorySnapshotsOfSongsWithTakesKeepTheTakes)
{
    const auto made = takeSession(storage);
    PersistenceService service(recordingOptions(dispatcher, scratch / "Archives", 0));
    // "stamp" becomes the start of the checkpoint's name, "stamp-project.vlmp", in the "Project
    // History" folder beside the recovery path that is passed in.
    const auto result =
        service.checkpointHistoryAndWait(made.song, contextWith(made), scratch / "Recovery.vlmp", "stamp", true, true);
    ASSERT_EQ(result.status, Status::completed) << result.message;
    ASSERT_TRUE(result.recordingOutcome);
    EXPECT_TRUE(result.recordingOutcome->publication.confirmed);
    // A song with takes is never written as a single file, and its checkpoint opens with every take.
    const auto checkpoint = scratch / "Project History" / "stamp-project.vlmp";
    const auto loaded = loadRecordingProject(checkpoint, storage);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    EXPECT_EQ(loaded.session->state->takes, made.session->state->takes);
}

TEST_F(RecordingPublication, SavesOverASingleFileKeepTheirFoldersAndAcceptTheirVersion)
{
    const auto made = takeSession(storage);
    PersistenceService service(recordingOptions(dispatcher, scratch / "Archives"));
    // The ending ".vlm" asks for a single file instead of a package; the track folders have to
    // survive in this form as well.
    const auto project = scratch / "Song.vlm";

    const std::string group = "1f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";
    // Empty for the first save, then replaced after each one, so that every save states the
    // version the one before it produced.
    std::optional<persistence_detail::FileVersion> version;
    // The folder keeps its identifier and changes only its name, so the second round shows that
    // the folders are really written anew and not just carried over.
    for (const char* name : {"Band", "Renamed band"}) {
        TrackFolderState folders;
        folders.roots = {{TrackFolderChild::Kind::folder, group}};
        folders.folders = {
            {group, name, {{TrackFolderChild::Kind::track, "track-a"}, {TrackFolderChild::Kind::track, "track-m"}}}};
        auto context = contextWith(made);
        context.folders = std::make_shared<const TrackFolderState>(folders);
        const auto saved = service.saveAndWait(made.song, context, project, version);
        ASSERT_EQ(saved.status, Status::completed) << saved.message;
        ASSERT_TRUE(saved.recordingOutcome && saved.savedVersion);
        EXPECT_TRUE(saved.recordingOutcome->publication.confirmed);
        // The version also covers the track folders. Without their digest in it, a change to them
        // alone could not be told from an unchanged project.
        EXPECT_EQ(saved.savedVersion->trackFoldersDigest, saved.recordingOutcome->publication.foldersSha256);
        version = saved.savedVersion;
        const auto loaded = loadRecordingProject(project, storage);
        ASSERT_TRUE(loaded.folders.folders) << loaded.folders.message;
        EXPECT_EQ(*loaded.folders.folders, folders);
    }
}

// Three saves of the same detached group: the first archives it, the second finds that archive
// still as it was, and the third finds it changed and writes another.
TEST_F(RecordingPublication, DetachedGroupKeepsItsArchiveUntilTheArchiveChanges)
{
    // The second argument makes a session with a detached take group, which is what gives the save
    // something to archive.
    const auto made = takeSession(storage, true);
    PersistenceService service(recordingOptions(dispatcher, scratch / "Archives"));
    const auto project = scratch / "Song.vlmp";

    const auto first = service.saveAndWait(made.song, contextWith(made), project);
    ASSERT_EQ(first.status, Status::completed) << first.message;
    const auto archives = archivesIn(scratch / "Archives");
    ASSERT_EQ(archives.size(), 1u) << namesOf(archives);
    // The name ends in a fresh identifier, so it can only be checked by its form: the third group
    // starts with 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        archives[0].filename().string(),
        std::regex("Retained takes [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.vlmp")));
    ASSERT_EQ(first.recordingOutcome->archives.size(), 1u);
    EXPECT_TRUE(first.recordingOutcome->archives[0].publication.confirmed);
    const auto archive = loadRecordingProject(archives[0], storage);
    ASSERT_EQ(archive.status, RecordingStateLoadStatus::loaded) << archive.message;

    // Saving again without changes reuses the archive.
    const auto second = service.saveAndWait(made.song, contextWith(made), project, first.savedVersion);
    ASSERT_EQ(second.status, Status::completed) << second.message;
    // Comparing the whole list shows more than the count would: the archive is still the same one
    // under the same name.
    EXPECT_EQ(archivesIn(scratch / "Archives"), archives);

    // Another program changed the archive: the next save archives the group anew.
    auto manifest = readBytes(archives[0] / "Project.vlm");
    // A newline at the end changes the digest, so the archive is no longer the one that the first
    // save confirmed.
    writeBytes(archives[0] / "Project.vlm", manifest + "\n");
    const auto third = service.saveAndWait(made.song, contextWith(made), project, second.savedVersion);
    ASSERT_EQ(third.status, Status::completed) << third.message;
    const auto afterChange = archivesIn(scratch / "Archives");
    // The changed archive is not overwritten or removed but stays beside the new one, and the
    // receipt below must name the new one.
    EXPECT_EQ(afterChange.size(), 2u) << namesOf(afterChange);
    EXPECT_NE(third.recordingOutcome->archives[0].publication.path, archives[0]);
}

// The archives are published before the project; a conflict found just before
// the project's publication still leaves them confirmed, so the next save
// reuses them instead of leaving a second copy beside the first.
TEST_F(RecordingPublication, ArchivesConfirmedBeforeAConflictAreReusedByTheNextSave)
{
    const auto made = takeSession(storage, true);
    const auto project = scratch / "Song.vlmp";
    auto options = recordingOptions(dispatcher, scratch / "Archives");
    bool meddle = false;
    // Another program changes the project just before its publication, the
    // second one of the save: the archive is out by then.
    int publications = 0;
    // The count goes up only when the flag is set and the stage matches, as the conditions are
    // tested from left to right. Publications of the first save are therefore not counted; in the
    // conflicting save the archive is number 1 and the project number 2.
    options.recordingStorage.stage = [&](std::string_view stage) {
        if (meddle && stage == "before-project-publication" && ++publications == 2)
            writeBytes(project / "Project.vlm", readBytes(project / "Project.vlm") + "\n");
    };
    PersistenceService service(options);
    const auto first = service.saveAndWait(made.song, contextWith(made), project);
    ASSERT_EQ(first.status, Status::completed) << first.message;

    // A fresh group, so that the conflicting save is the one that archives it.
    const auto other = takeSession(storage, true);
    meddle = true;
    // Uses the correct version of the project, so the conflict can come only from the change made
    // by the stage observer.
    const auto conflicting = service.saveAndWait(other.song, contextWith(other), project, first.savedVersion);
    ASSERT_EQ(conflicting.status, Status::conflict) << conflicting.message;
    ASSERT_TRUE(conflicting.recordingOutcome);
    // An outcome that ends in a conflict still has to report its archives; without this receipt
    // nothing would show that the group is already archived.
    ASSERT_EQ(conflicting.recordingOutcome->archives.size(), 1u);
    ASSERT_TRUE(conflicting.recordingOutcome->archives[0].publication.confirmed);
    const auto archived = conflicting.recordingOutcome->archives[0].publication.path;
    const auto before = archivesIn(scratch / "Archives");
    // One archive from the first save and one from the conflicting save.
    ASSERT_EQ(before.size(), 2u) << namesOf(before);

    // Saved again, under a new name as the conflict asks.
    const auto retried = service.saveAndWait(other.song, contextWith(other), scratch / "Song 2.vlmp");
    ASSERT_EQ(retried.status, Status::completed) << retried.message;
    ASSERT_EQ(retried.recordingOutcome->archives.size(), 1u);
    // The same path and an unchanged list together show that the archive was reused and no second
    // copy was written.
    EXPECT_EQ(retried.recordingOutcome->archives[0].publication.path, archived);
    EXPECT_EQ(archivesIn(scratch / "Archives"), before) << namesOf(archivesIn(scratch / "Archives"));
}

TEST_F(RecordingPublication, RequestsTheConfigurationCannotHonourFail)
{
    const auto detached = takeSession(storage, true);
    const auto withTakes = takeSession(storage);

    {
        // The empty path leaves detached takes without a place to go. The save has to stop before
        // the project is written, or they would be missing from it without an archive.
        PersistenceService service(recordingOptions(dispatcher, {}));
        const auto result = service.saveAndWait(detached.song, contextWith(detached), scratch / "A.vlmp");
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_EQ(result.message, "Choose a recording recovery location before saving detached takes.");
        EXPECT_FALSE(std::filesystem::exists(scratch / "A.vlmp"));
    }
    {
        auto options = recordingOptions(dispatcher, scratch / "Archives");
        // A writer of this form receives the song and the path only, so it has no way to be given
        // takes. The request must fail instead of writing a project without them.
        options.projectWriter = [](const Song& song, const std::filesystem::path& path) {
            writeProjectPackage(song, path);
        };
        PersistenceService service(options);
        const auto result = service.saveAndWait(withTakes.song, contextWith(withTakes), scratch / "B.vlmp");
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_EQ(result.message, "The configured project writer does not support saved takes or track folders.");
    }
}

TEST_F(RecordingPublication, FreshIdentifiersAreVersionFourUuids)
{
    // Hexadecimal in lower case, with the version digit 4 and a variant digit of 8, 9, a or b at
    // their fixed places; the same form appears in the names of archives.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const auto id = persistence_detail::freshRecordingIdentifier();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A set drops duplicates, so 64 entries after 64 calls mean that no identifier came twice.
    EXPECT_EQ(seen.size(), 64u);
}

} // namespace
} // namespace velmora
