/*
 * Saves detached take groups to their own archives and then the open document, each through the
 * same staged sequence. The musical package is first written to a private candidate, and its
 * digest ties the take state, the Windows companion and the track folders to it. In an existing
 * project the take state and folders are published from a callback of the package writer, before
 * the musical document is committed; a new package carries them inside itself. The destination is
 * then read back and compared. Progress is noted in a publication object along the way, so the
 * caller learns after a failure what had reached the disk.
 */
#include "recording_project/recording_project_save.h"

#include "recording_project/companion/track_folders_companion.h"
#include "model/folders/track_folder_state.h"
#include "model/song.h"
#include "project_format/project_media.h"
#include "project_format/project_package_save.h"
#include "recording_project/state_folder/prepared_recording_state.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_paths.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/state_folder/recording_state_load.h"
#include "recording_project/state_folder/recording_state_publication.h"
#include "recording_project/private_recording_storage.h"
#include "recording_store/state/recording_midi_capsule.h"
#include "recording_project/recording_project_files.h"
#include "recording_store/state/recording_index.h"
#include "recording_store/state/recording_state_document.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/files/file_layer.h"
#include "storage/media/retained_recovery_audio.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

namespace velmora {
namespace {
// Tested before one is added, so the highest serial written is 2^53 - 1, which a double still
// holds exactly.
constexpr std::uint64_t serialLimit = 9'007'199'254'740'990; // 2^53 - 2
constexpr const char* notConfirmedMessage =
    "Published recording project is not confirmed. Inspect save outcome before retrying.";

bool isPackagePath(const std::filesystem::path& path)
{
    return lowercaseExtension(path) == ".vlmp";
}

// Moves a finished folder into the package being published, never over an
// existing item, as one storage publication over the folder: live audio that
// reads from inside it is first made independent of it.
void publishExclusive(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Both paths are resolved outside the publication callback, so a refused path stops the move
    // before live audio is touched.
    const auto source = resolveRecordingProjectPath(from);
    const auto target = resolveRecordingProjectPath(to);
    runPreservingLiveAudio(source, [&] {
        // errno is read directly after the rename, before another call can overwrite it.
        if (renameWithoutReplace(source, target) != 0)
            throw std::system_error(errno, std::generic_category(), "Publish new recording project");
    });
}

// State of one save, alive for a single run. The reference members belong to the caller and must
// outlive it, while target is a copy because run replaces its path with the resolved one. Members
// are destroyed in reverse order, so prepared goes before the lease on the private folder it may
// have files in.
struct SaveOne {
    const Song& song;
    const std::optional<RecordingState>& givenState;
    const std::shared_ptr<const RecordingSessionResources>& resources;
    RecordingProjectTarget target;
    RecordingProjectPublication& publication;
    const RecordingStorageOptions& options;
    const std::shared_ptr<const TrackFolderState>& folders;

    std::shared_ptr<DirectoryLease> lease;
    std::filesystem::path candidate;
    bool newPackage = false;
    std::unique_ptr<PreparedRecordingState> prepared;

    void run();
    void beforeWindowsPublication() const;
    void onPreparedPackage(const WindowsProjectWriteReceipt& receipt, const std::filesystem::path& preparedPackage);
    void inspectFailedPublication() noexcept;
};

void SaveOne::run()
{
    // Set before the path is resolved, so a refusal still reports the destination the caller asked
    // for.
    publication.path = target.path;
    target.path = resolveRecordingProjectPath(target.path);
    requireRecordingProjectTarget(target.path);
    // An early test that spares the serialization and audio staging when the destination has
    // already moved on. It is repeated before publication, since that work can take long enough
    // for another save to land.
    target.requireUnchanged(options);
    if (folders)
        validateTrackFolderState(*folders, song);

    std::optional<RecordingStateLoadResult> destination;
    // The saved digest decides between replacing a project and creating one. A replaced project
    // must have a take state that is either absent or fully loaded, because the new index is built
    // on what is there.
    if (target.savedProjectSha256) {
        destination = loadRecordingStateFolder(target.path, options);
        if (destination->status != RecordingStateLoadStatus::absent
            && destination->status != RecordingStateLoadStatus::loaded)
            throw RecordingStateError(
                "Preserve incomplete, unsupported or stale recording state. Save to a new project instead.");
    } else if (recordingProjectItemExists(recordingStateFolder(target.path)))
        throw RecordingStateError("A new project has orphan companion data. Choose a new destination.");

    // A state needs all its resources, and resources need a state. Without a state they would be
    // written nowhere, so non-empty ones stop the save, while an empty resources object passes.
    if (givenState)
        checkRetainedRecordingSources(*givenState, song, resources);
    else if (resources
             && (!resources->audioOriginals.empty() || !resources->midiOriginals.empty()
                 || !resources->midiPackages.empty()))
        throw RecordingStateError("Unattached recording resources cannot be silently discarded.");

    options.checkpoint("before-base-serialization");
    // The private folder is made beside the destination, because a rename cannot move files
    // between file systems.
    lease = privateDirectory(target.path.parent_path());
    candidate = lease->path() / (isPackagePath(target.path) ? "Candidate.vlmp" : "Candidate.vlm");
    writeProjectPackage(song, candidate);
    options.checkpoint("after-base-serialization");
    // Taken from the bytes on disk, not from the song in memory. The companions are bound to this
    // digest, and the package writer must later produce the same one.
    publication.projectSha256 =
        recordingFileDigest(musicalDocumentPath(candidate), recordingMusicalDocumentByteLimit, options);

    // True only for a .vlmp without a saved digest. A new .vlm has its companions beside it, so it
    // takes the same route as an existing project.
    newPackage = isPackagePath(target.path) && !target.savedProjectSha256;
    const bool destinationLoaded = destination && destination->status == RecordingStateLoadStatus::loaded;

    std::optional<RecordingState> state = givenState;
    if (!state && destinationLoaded)
        state = destination->state; // a save without take state keeps the destination's takes
    // The caller saw an index or wants generations kept, yet no state was found to carry them.
    if (!state && (target.savedIndexSha256 || !target.retainedGenerationIds.empty()))
        throw RecordingStateError("Take state cannot be omitted from this save.");

    if (state) {
        // The new serial is one above the highest known. With a given state at 4 and index entries
        // 3 and 7, the maximum is 7 and 8 is written. A state kept from the destination starts at
        // 0 and is raised by the index entries.
        std::uint64_t serial = givenState ? state->serial : 0;
        if (destinationLoaded && destination->index) {
            if (state->documentId != destination->index->documentId)
                throw RecordingStateError("Recording document lineage differs from destination.");
            for (const auto& entry : destination->index->states)
                serial = std::max(serial, entry.serial);
        }
        if (serial > serialLimit)
            throw RecordingStateError("Recording generation serial limit reached.");
        state->serial = serial + 1;
        state->generationId = target.generationId;
        state->baseSha256 = publication.projectSha256;
        // A changed musical document over an existing project gets at least serial 2. With a given
        // state at 0 and no index, the step above yields 1, which is raised to 2 here.
        if (target.savedProjectSha256 && *target.savedProjectSha256 != publication.projectSha256)
            state->serial = std::max<std::uint64_t>(state->serial, 2);
        // The round trip makes the state equal to what a reader will get from the document, so the
        // comparison after publication is like with like. A state the reader refuses also fails
        // here, before anything is published.
        state = readRecordingStateDocument(writeRecordingStateDocument(*state));
        publication.recordingState = state;

        RecordingStateSaveRequest request;
        // For a new package the state is published into the private candidate, so the destination
        // path stays untouched until the package itself arrives.
        request.projectPath = newPackage ? candidate : target.path;
        request.candidatePath = candidate;
        request.state = *state;
        // There is no earlier document to follow, so the candidate counts as its own base and no
        // index is expected.
        if (newPackage)
            request.previousBaseSha256 = publication.projectSha256;
        else {
            request.previousBaseSha256 = target.savedProjectSha256;
            request.expectedIndexSha256 = target.savedIndexSha256;
        }
        request.previousGenerationId = target.previousGenerationId;
        request.retainedGenerationIds = target.retainedGenerationIds;
        // Source files come from the session's resources only for a state the
        // caller gave; a state kept from the destination reads its own live files.
        if (givenState && resources) {
            // Sources the destination already holds were verified by its load
            // above: the live file serves, and the audio is not written again.
            std::set<std::string> verifiedLive;
            // If the destination holds audio A and the session has A and B, only B is staged; A
            // gets no entry in the request.
            if (destinationLoaded)
                for (const auto& source : destination->state->audioSources)
                    verifiedLive.insert(source.sha256);
            std::filesystem::path audioFolder;
            for (const auto& source : state->audioSources) {
                if (verifiedLive.count(source.sha256) != 0 || request.audioSourceFiles.count(source.id) != 0)
                    continue;
                // Created at the first source that needs staging, so a save without new audio
                // leaves no empty folder behind.
                if (audioFolder.empty()) {
                    audioFolder = lease->path() / "Audio";
                    createRecordingProjectDirectory(audioFolder);
                }
                const auto file = audioFolder / (source.sha256 + ".pcm");
                stageRetainedAudio(*resources->audioOriginals.at(source.id), source, file, options);
                request.audioSourceFiles.emplace(source.id, file);
            }
            for (const auto& source : state->midiSources)
                request.midiSourceFiles.emplace(source.id, resources->midiPackages.at(source.id)->packagePath());
        }
        prepared = prepareRecordingState(request, options);
        // Computed from the index as it will be serialized, which gives the digest that the later
        // checks expect to find at the destination.
        publication.indexSha256 = projectMediaChecksum(writeRecordingIndexDocument(prepared->index));
    }

    // Runs while the package is still private, so a link or special file in the tree stops the
    // save before publication.
    if (isPackagePath(target.path))
        checkRecordingProjectTree(candidate, options, 0);
    options.checkpoint("before-project-publication");
    target.requireUnchanged(options);

    // In a new package the musical document is already in the candidate, so state and document can
    // be confirmed as a pair right away. An existing project has to wait until its new document is
    // committed.
    if (newPackage && prepared) {
        publishRecordingState(*prepared);
        checkRecordingStateBeforeBaseCommit(*prepared);
        confirmIntendedPair(*prepared);
    }
    // A new package carries its folders inside the candidate, published with it by one rename.
    if (newPackage && folders)
        publication.foldersSha256 =
            writeTrackFoldersCompanion(candidate, song, folders, publication.projectSha256, std::nullopt, options);

    WindowsProjectWriteReceipt receipt;
    try {
        receipt = saveProjectPackage(
            song, target.path, [this] { beforeWindowsPublication(); },
            [this](const WindowsProjectWriteReceipt& written, const std::filesystem::path& package) {
                onPreparedPackage(written, package);
            });
    } catch (...) {
        // The writer can throw after its commit, so the exception alone does not tell whether the
        // project was saved; the disk is inspected before the error goes on.
        inspectFailedPublication();
        throw;
    }
    // The Windows digest is noted by the prepared-package callback. If it is still empty here,
    // that callback never completed its first step and the receipt cannot be matched.
    if (receipt.compatibleDigest != publication.projectSha256 || !publication.windowsStateSha256
        || *publication.windowsStateSha256 != receipt.windowsStateDigest)
        throw RecordingStateError("The Windows save receipt differs from the prepared musical pair.");
    // Set before the remaining checks. If one of them throws, the save is still reported as saved,
    // but without confirmation.
    publication.projectPublished = true;
    // Inside a new package the take state and folders reach the destination together with the
    // package, so their flags follow it. For other targets the callback has already set them.
    if (newPackage) {
        publication.recordingStatePublished = prepared != nullptr;
        publication.foldersPublished = publication.foldersSha256.has_value();
    }

    options.checkpoint("after-base-commit");
    // Only after the commit does the document on disk have the digest that the published state
    // names as its base.
    if (prepared && !newPackage)
        confirmIntendedPair(*prepared);
    if (optionalRecordingFileDigest(windowsStateCompanionPath(target.path, publication.projectSha256),
                                    recordingMusicalDocumentByteLimit, options)
        != publication.windowsStateSha256)
        throw RecordingStateError("The saved Windows row controls changed after publication.");

    const auto readBack = loadRecordingStateFolder(target.path, options);
    // A save without take state must read back as absent, with both index digests empty. A save
    // with one must return the very state that went through the round trip.
    const bool stateMatches = publication.recordingState
        ? readBack.status == RecordingStateLoadStatus::loaded && readBack.state == publication.recordingState
        : readBack.status == RecordingStateLoadStatus::absent;
    if (readBack.musicalSha256 != publication.projectSha256 || readBack.indexSha256 != publication.indexSha256
        || !stateMatches)
        throw RecordingStateError(notConfirmedMessage);
    if (publication.foldersSha256) {
        const auto loaded = loadTrackFoldersCompanion(target.path, song, publication.projectSha256, options);
        // When no folders were given, a companion was written only because the destination had
        // one; it must then hold the state made from the song.
        const auto intended = folders ? *folders : makeTrackFolderState(song);
        if (loaded.status != TrackFolderLoadResult::Status::Applied
            || loaded.companionDigest != publication.foldersSha256 || !loaded.folders || *loaded.folders != intended)
            throw RecordingStateError(
                "Published track folders are not confirmed. Keep the open project before retrying.");
        // Only now may the copies of versions other than this and the replaced one go.
        removeStaleCompanions(target.path, publication.projectSha256, target.savedProjectSha256, options);
    }
    // Reached only when every comparison above held, so a published but unconfirmed save stays
    // distinguishable.
    publication.confirmed = true;
}

// Called by the package writer. It checks the destination again because the time spent on staging
// lies between this and the first test.
void SaveOne::beforeWindowsPublication() const
{
    options.checkpoint("before-windows-publication");
    target.requireUnchanged(options);
}

// Publishes in a fixed order: take state, track folders, and only after this callback returns the
// musical document. A document that becomes visible therefore finds its companions in place. An
// exception here stops the save with the old document still there, and the flags tell which
// companions were already written.
void SaveOne::onPreparedPackage(const WindowsProjectWriteReceipt& receipt, const std::filesystem::path& preparedPackage)
{
    // The companions are keyed by the candidate's digest, so a writer that produced other bytes
    // would leave them without a matching document.
    if (receipt.compatibleDigest != publication.projectSha256)
        throw RecordingStateError("The Windows writer prepared different musical bytes.");
    publication.windowsStateSha256 = receipt.windowsStateDigest;
    if (!newPackage && prepared) {
        try {
            publishRecordingState(*prepared);
        } catch (...) {
            // Publishing can fail after the index was already replaced, so the flag is copied on
            // this path too before the error goes on.
            publication.recordingStatePublished = prepared->indexPublished;
            throw;
        }
        publication.recordingStatePublished = prepared->indexPublished;
        checkRecordingStateBeforeBaseCommit(*prepared);
    }
    // A companion at the destination is bound to the old digest, so one is written for the new
    // digest even when the caller gave no folders.
    if (!newPackage && (folders || target.savedFoldersSha256)) {
        try {
            publication.foldersSha256 = writeTrackFoldersCompanion(
                target.path, song, folders, publication.projectSha256, target.savedFoldersSha256, options);
        } catch (...) {
            try {
                // A digest other than the saved one means the write took effect although it
                // reported a failure.
                publication.foldersPublished = inspectTrackFoldersCompanion(target.path) != target.savedFoldersSha256;
            } catch (...) {
                // The first failure is the one to report.
            }
            throw;
        }
        publication.foldersPublished = true;
    }
    options.checkpoint("before-base-commit");
    // The take state and folders were prepared against the candidate, so its bytes must not have
    // changed since they were hashed.
    if (recordingFileDigest(musicalDocumentPath(candidate), recordingMusicalDocumentByteLimit, options)
        != publication.projectSha256)
        throw RecordingStateError("Prepared base changed before publication.");
    if (newPackage && prepared) {
        // The writer built this package from the song alone, so the take state has to be moved in
        // from the candidate. An item already at that place would mean two owners and stops the
        // save.
        const auto packageState = preparedPackage / "RecordingState";
        if (recordingProjectItemExists(packageState))
            throw RecordingStateError("The private Windows package already contains take state.");
        publishExclusive(candidate / "RecordingState", packageState);
        // Repeated after the move, because the earlier check covered the candidate and not the
        // package that will be published.
        checkRecordingProjectTree(preparedPackage, options, 0);
    }
    if (newPackage && publication.foldersSha256) {
        const auto packageWorkspace = preparedPackage / "WorkspaceState";
        if (recordingProjectItemExists(packageWorkspace))
            throw RecordingStateError("The private Windows package already contains workspace state.");
        publishExclusive(candidate / "WorkspaceState", packageWorkspace);
        checkRecordingProjectTree(preparedPackage, options, 0);
    }
    if (publication.foldersSha256
        && inspectTrackFoldersCompanion(newPackage ? preparedPackage : target.path, options)
            != publication.foldersSha256)
        throw RecordingStateError("Prepared track folders changed before musical publication.");
    // Works on a copy because target must keep the caller's digests for the later cleanup. If the
    // index went from A to B in this save, the copy expects B for the index and still the old
    // digest for the musical document. For a new package nothing is replaced, and the destination
    // must still not exist.
    RecordingProjectTarget now = target;
    if (!newPackage) {
        if (prepared)
            now.savedIndexSha256 = publication.indexSha256;
        if (publication.foldersSha256)
            now.savedFoldersSha256 = publication.foldersSha256;
    }
    // The destination holds exactly this save's Recording State and still the old musical document.
    now.requireUnchanged(options);
}

// Asks the disk whether the commit happened before the writer failed. It uses default options, not
// the caller's, so a cancelled save can still be inspected, and it lets no exception replace the
// one being reported.
void SaveOne::inspectFailedPublication() noexcept
{
    try {
        const auto found = loadRecordingStateFolder(target.path);
        // The musical document and the index must both be the ones from this save. If the old
        // document is still there, the digests differ and the flags stay as they are.
        if (found.musicalSha256.empty() || found.musicalSha256 != publication.projectSha256
            || found.indexSha256 != publication.indexSha256)
            return;
        if (optionalRecordingFileDigest(windowsStateCompanionPath(target.path, found.musicalSha256),
                                        recordingMusicalDocumentByteLimit)
            != publication.windowsStateSha256)
            return;
        publication.projectPublished = true;
        publication.recordingStatePublished = found.indexSha256.has_value();
        publication.foldersPublished =
            publication.foldersSha256 && publication.foldersSha256 == inspectTrackFoldersCompanion(target.path);
    } catch (...) {
        // The flags keep what the failed step left.
    }
}

void saveOne(const Song& song, const std::optional<RecordingState>& state,
             const std::shared_ptr<const RecordingSessionResources>& resources, RecordingProjectTarget target,
             RecordingProjectPublication& publication, const RecordingStorageOptions& options,
             const std::shared_ptr<const TrackFolderState>& folders)
{
    // The trailing values start lease, candidate, newPackage and prepared in their order of
    // declaration; a new member must be added at the matching place.
    SaveOne save{song, state, resources, std::move(target), publication, options, folders, {}, {}, false, {}};
    save.run();
}

// Checks the whole request before the first write, so that a bad archive or missing source does
// not surface after other destinations have been written.
void checkRequest(const RecordingProjectSaveRequest& request)
{
    if (!request.song)
        throw RecordingStateError("Recording save has no captured musical document.");
    const auto& session = request.session;
    const std::size_t groups = session ? session->retainedGroups.size() : 0;
    // Equal counts, indexes in range and no duplicates together prove that each group has exactly
    // one archive. With three groups, archives for 0, 2 and 2 pass this count but fail at the
    // second 2.
    if (request.detachedArchives.size() != groups)
        throw RecordingStateError("Every detached take group needs an explicit complete recovery archive.");
    // Every destination must be usable before an archive is written for a main save that could not land.
    requireRecordingProjectTarget(request.target.path);
    // The main destination is entered first, so an archive cannot name it. Resolved paths are
    // compared, which also catches two spellings of one location.
    std::vector<std::filesystem::path> destinations{resolveRecordingProjectPath(request.target.path)};
    std::set<std::uint64_t> seen;
    for (const auto& archive : request.detachedArchives) {
        if (archive.groupIndex >= groups || !seen.insert(archive.groupIndex).second)
            throw RecordingStateError("Detached archive coverage is invalid or duplicated.");
        if (lowercaseExtension(archive.target.path) != ".vlmp")
            throw RecordingStateError("Detached takes must be archived in a portable .vlmp project.");
        requireRecordingProjectTarget(archive.target.path);
        auto resolved = resolveRecordingProjectPath(archive.target.path);
        if (std::find(destinations.begin(), destinations.end(), resolved) != destinations.end())
            throw RecordingStateError("Recording save destinations must be distinct.");
        destinations.push_back(std::move(resolved));
    }
    if (request.trackFolders)
        validateTrackFolderState(*request.trackFolders, *request.song);
    if (session && session->state)
        checkRetainedRecordingSources(*session->state, *request.song, session->resources);
    // A separate loop, so every archive index has been proved in range before it is used to reach
    // a group.
    for (const auto& archive : request.detachedArchives) {
        const auto& group = session->retainedGroups[archive.groupIndex];
        if (!group.capturedSong)
            throw RecordingStateError("Detached take recovery lost its source Song.");
        checkRetainedRecordingSources(group.state, *group.capturedSong, group.resources);
    }
}
} // namespace

// For digest D, Song.vlmp gives Song.vlmp/WindowsState/D.vlmw, and Song.vlm gives
// .Song.vlm.windows-state/D.vlmw in the same parent folder. The digest in the name lets companions
// of several versions exist side by side.
std::filesystem::path windowsStateCompanionPath(const std::filesystem::path& projectPath,
                                                const std::string& projectSha256)
{
    const auto name = projectSha256 + ".vlmw";
    if (isPackagePath(projectPath))
        return projectPath / "WindowsState" / name;
    return projectPath.parent_path() / ("." + projectPath.filename().string() + ".windows-state") / name;
}

// Compares optional digests, so a file that appeared or vanished counts as a change just like
// different contents. For a new project the empty saved digests demand that nothing is there.
void RecordingProjectTarget::requireUnchanged(const RecordingStorageOptions& options) const
{
    if (optionalRecordingFileDigest(musicalDocumentPath(path), recordingMusicalDocumentByteLimit, options)
        != savedProjectSha256)
        throw RecordingStateError("The saved musical document changed. Reload or choose a new destination.");
    if (optionalRecordingFileDigest(recordingStateFolder(path) / recordingIndexFileName, recordingIndexByteLimit,
                                    options)
        != savedIndexSha256)
        throw RecordingStateError("The saved take state changed. Reload or choose a new destination.");
    if (inspectTrackFoldersCompanion(path, options) != savedFoldersSha256)
        throw RecordingStateError("The saved track folders changed. Reload or choose a new destination.");
    // The Windows companion is named after the musical digest, so it can be looked up only when
    // there is a saved one.
    if (savedProjectSha256) {
        if (optionalRecordingFileDigest(windowsStateCompanionPath(path, *savedProjectSha256),
                                        recordingMusicalDocumentByteLimit, options)
            != savedWindowsStateSha256)
            throw RecordingStateError("The saved Windows row controls changed. Reload or choose a new destination.");
        return;
    }
    // Catches what the digests cannot see, such as an empty folder already standing at the package
    // path.
    if (recordingProjectItemExists(path))
        throw RecordingStateError("The new project destination already exists.");
}

// Turns standard exceptions into a status and message, and returns the captured song, session and
// folders with them, so the caller can tell which version the result belongs to.
RecordingProjectSaveResult saveRecordingProject(const RecordingProjectSaveRequest& request,
                                                const RecordingStorageOptions& options)
{
    RecordingProjectSaveResult result;
    result.publication.path = request.target.path;
    result.song = request.song;
    result.session = request.session;
    result.trackFolders = request.trackFolders;
    try {
        checkRequest(request);
        // Archives come first, so the detached takes are on disk before the main document is
        // replaced. The first archive that fails ends the request, and the main project is not
        // written.
        for (const auto& archive : request.detachedArchives) {
            const auto& group = request.session->retainedGroups[archive.groupIndex];
            // Added before the save runs, so a failed archive also appears in the result with the
            // progress it made. Nothing is added during the call, which keeps the reference to its
            // publication valid.
            result.archives.push_back({archive.groupIndex, group, {}});
            options.checkpoint("before-detached-archive");
            saveOne(*group.capturedSong, group.state, group.resources, archive.target,
                    result.archives.back().publication, options, nullptr);
            options.checkpoint("after-detached-archive");
        }
        // Named empty values give the save's reference members something that outlives the call
        // when there is no session.
        static const std::optional<RecordingState> noState;
        static const std::shared_ptr<const RecordingSessionResources> noResources;
        const auto& session = request.session;
        saveOne(*request.song, session ? session->state : noState, session ? session->resources : noResources,
                request.target, result.publication, options, request.trackFolders);
        result.status = RecordingSaveStatus::saved;
    } catch (const RecordingStorageCancelled& cancelled) {
        result.status = RecordingSaveStatus::cancelled;
        // The message is kept even if the status is raised to saved below, and then serves as the
        // warning.
        result.message = cancelled.what();
    } catch (const std::exception& error) {
        result.message = error.what();
    }
    // Once the musical document is committed the project is saved: what failed
    // afterwards is a warning beside an unconfirmed publication, never a failure.
    if (result.status != RecordingSaveStatus::saved && result.publication.projectPublished)
        result.status = RecordingSaveStatus::saved;
    return result;
}
} // namespace velmora
