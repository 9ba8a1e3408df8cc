/*
 * Writes a project together with its takes, track folders and detached take archives, then
 * establishes what really lies on disk. writeWithRecording chooses between the plain writer and
 * the recording save; the latter leaves its outcome in the request. After a write to a private
 * path that outcome stays marked failed until confirmRecordingPublication has reloaded the pair at
 * its final place, while analyseFailedPublication makes the same comparison after a failure. The
 * steps read and change one outcome and receipt. Successive saves share the archive registrations
 * of the worker environment, which are changed here without a lock and so need a single thread.
 */
#include "persistence/recording_publication.h"

#include "model/folders/track_folder_edits.h"
#include "model/folders/track_folder_state.h"
#include "model/song.h"
#include "platform/files/file_status.h"
#include "platform/files/paths.h"
#include "persistence/destination_versions.h"
#include "persistence/request_execution.h"
#include "persistence/save_conflict.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace velmora::persistence_detail {

namespace {

// Stands in the outcome between a write to a private path and its confirmation: a confirmed
// publication clears it, a failed one replaces it with the request's own message.
constexpr const char* privatelyPreparedMessage =
    "Prepared privately; final project publication has not been confirmed.";

// Uses the weak form because a first save targets a path whose last part does not exist yet, which
// std::filesystem::canonical would reject.
std::filesystem::path canonicalTargetPath(const std::filesystem::path& path)
{
    return plainWindowsPath(std::filesystem::weakly_canonical(extendedWindowsPath(path)));
}

// The same retained group: the same shared song and sources, an equal state and text.
bool sameRetainedGroup(const RetainedRecordingGroup& a, const RetainedRecordingGroup& b)
{
    return a.capturedSong == b.capturedSong && a.resources == b.resources && a.state == b.state
        && a.explanation == b.explanation;
}

// A missing musical digest never matches, even against an empty one. Companions may be absent, but
// then on both sides: a receipt without a folders digest matches only while none is found on disk
// either.
bool matchesReceipt(const FileVersion& version, const RecordingProjectPublication& receipt)
{
    return version.manifestDigest && *version.manifestDigest == receipt.projectSha256
        && version.recordingManifestDigest == receipt.indexSha256
        && version.windowsStateDigest == receipt.windowsStateSha256
        && version.trackFoldersDigest == receipt.foldersSha256;
}

std::filesystem::path archiveFolder(const WorkerEnvironment& environment)
{
    const auto configured = environment.detachedArchiveFolder();
    if (configured.empty())
        throw std::runtime_error("Choose a recording recovery location before saving detached takes.");
    std::error_code error;
    std::filesystem::create_directories(extendedWindowsPath(configured), error);
    if (error)
        throw std::filesystem::filesystem_error("create_directories", configured, error);
    // Must come before canonical() below, which resolves links: afterwards a folder that is itself
    // a link would look like the plain directory it points to.
    FileStatus status;
    if (statPathNoFollow(configured, status) != 0 || !isDirectory(status))
        throw std::runtime_error("The detached recording archive folder is unavailable or redirected.");
    const auto canonical = std::filesystem::canonical(extendedWindowsPath(configured), error);
    if (error)
        throw std::filesystem::filesystem_error("canonical", configured, error);
    return plainWindowsPath(canonical);
}

// The archive of each retained group: the registration kept from an earlier
// save while its archive is exactly as that save left it, else a new one.
std::vector<RecordingDetachedArchive> archiveTargets(Request& request, const WorkerEnvironment& environment)
{
    std::vector<RecordingDetachedArchive> archives;
    const auto& session = request.result.context.recording;
    if (session == nullptr || session->retainedGroups.empty())
        return archives;
    const auto folder = archiveFolder(environment);
    auto& registrations = *environment.archiveRegistrations;
    for (std::uint64_t index = 0; index < session->retainedGroups.size(); ++index) {
        const auto& group = session->retainedGroups[index];
        // Owners are held weakly, so a registration does not keep a closed session alive. Once the
        // owner is gone its group can no longer be compared, and the entry is of no further use.
        std::erase_if(registrations, [](const ArchiveRegistration& r) { return r.owner.expired(); });
        // Groups are matched by content, not by index or session: an edit gives a new session
        // state, and a group that was at index 2 in the old one may be at index 1 now and still
        // find its archive.
        const auto found = std::find_if(registrations.begin(), registrations.end(), [&](const ArchiveRegistration& r) {
            const auto owner = r.owner.lock();
            return owner && r.groupIndex < owner->retainedGroups.size()
                && sameRetainedGroup(owner->retainedGroups[r.groupIndex], group);
        });
        // A copy rather than a reference, because the erase and push_back below can invalidate
        // anything pointing into the registrations.
        std::optional<ArchiveRegistration> kept;
        if (found != registrations.end()) {
            bool keep = false;
            // An entry without a version was never verified, since acceptArchives is what sets it.
            // It is dropped like an archive that was changed or cannot be inspected, and the group
            // gets a fresh name instead of overwriting what is there.
            if (found->version) {
                try {
                    keep = inspectProjectDestination(found->archivePath) == *found->version;
                } catch (...) {}
            }
            if (keep)
                kept = *found;
            else
                registrations.erase(found);
        }
        if (!kept) {
            kept = ArchiveRegistration{
                session, index, folder / ("Retained takes " + freshRecordingIdentifier() + ".vlmp"), std::nullopt};
            // Registered before the save runs and still without a version, so that acceptArchives
            // can find the entry by its path. If the save fails first, the next save discards it.
            registrations.push_back(*kept);
        }
        // For a kept archive this is the version just proven to be on disk; for a new name the
        // path is inspected now, so the target's expected digests describe what the save will
        // really meet.
        const auto version = kept->version ? *kept->version : inspectProjectDestination(kept->archivePath);
        archives.push_back({index, recordingTargetOf(kept->archivePath, version)});
    }
    return archives;
}

// Every archive the save reports as confirmed must be found exactly so.
void acceptArchives(PersistenceService::RecordingSaveOutcome& outcome, const WorkerEnvironment& environment)
{
    auto& registrations = *environment.archiveRegistrations;
    for (auto& archive : outcome.archives) {
        auto& receipt = archive.publication;
        if (!receipt.confirmed)
            continue;
        // An inspection that throws leaves this empty and is treated like a mismatch.
        std::optional<FileVersion> version;
        try {
            version = inspectProjectDestination(receipt.path);
        } catch (...) {}
        if (version && matchesReceipt(*version, receipt)) {
            for (auto& registration : registrations)
                if (registration.archivePath == receipt.path)
                    registration.version = version;
            continue;
        }
        // The registration is dropped along with the confirmation, so the next save archives the
        // group under a new name and leaves the changed file alone.
        receipt.confirmed = false;
        outcome.status = RecordingSaveStatus::failed;
        outcome.message = "A retained archive changed after publication.";
        std::erase_if(registrations, [&](const ArchiveRegistration& r) { return r.archivePath == receipt.path; });
        throw std::runtime_error(
            "A retained recording archive changed after publication. The captured originals remain "
            "available; save again to retain a separate copy.");
    }
}

// Loads the pair at F and compares it with the receipt.
bool pairIsAt(const std::filesystem::path& finalPath, const RecordingProjectPublication& receipt,
              const RecordingStorageOptions& options, RecordingStateLoadResult& loaded)
{
    std::filesystem::path canonical;
    {
        std::error_code error;
        canonical = std::filesystem::weakly_canonical(extendedWindowsPath(finalPath), error);
        if (error)
            throw std::filesystem::filesystem_error("weakly_canonical", finalPath, error);
    }
    loaded = loadRecordingStateFolder(canonical, options);
    const auto version = inspectProjectDestination(finalPath);
    // A receipt with a state needs an equal state that loaded completely; a receipt without one
    // needs that no state is found, so leftovers of an earlier save count as a mismatch.
    const bool stateMatches = receipt.recordingState
        ? loaded.status == RecordingStateLoadStatus::loaded && loaded.state == receipt.recordingState
        : !loaded.state.has_value();
    return version.windowsStateDigest == receipt.windowsStateSha256
        && version.trackFoldersDigest == receipt.foldersSha256 && loaded.musicalSha256 == receipt.projectSha256
        && loaded.indexSha256 == receipt.indexSha256 && stateMatches;
}

} // namespace

std::string freshRecordingIdentifier()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    unsigned char bytes[16];
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(generator() & 0xFF);
    // Fixes the version and variant bits and keeps the other random ones: 0xAB in byte 6 becomes
    // 0x4B, and 0xC7 in byte 8 becomes 0x87.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10; at two digits a byte that gives groups of 8, 4,
        // 4, 4 and 12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

RecordingProjectTarget recordingTargetOf(const std::filesystem::path& path, const FileVersion& version)
{
    RecordingProjectTarget target;
    target.path = canonicalTargetPath(path);
    target.savedProjectSha256 = version.manifestDigest;
    target.savedIndexSha256 = version.recordingManifestDigest;
    target.savedWindowsStateSha256 = version.windowsStateDigest;
    target.savedFoldersSha256 = version.trackFoldersDigest;
    target.generationId = freshRecordingIdentifier();
    target.previousGenerationId = freshRecordingIdentifier();
    return target;
}

bool hasRecordingContent(const EditContext& context)
{
    if (context.folders != nullptr)
        return true;
    // A session that exists but holds neither a state nor a retained group does not count, so such
    // a song can still take the plain writer.
    return context.recording != nullptr
        && (context.recording->state.has_value() || !context.recording->retainedGroups.empty());
}

void writeWithRecording(Request& request, const WorkerEnvironment& environment, const Song& snapshot,
                        const std::filesystem::path& path)
{
    const auto& options = environment.options;
    const auto version = inspectProjectDestination(path);
    const auto& context = request.result.context;
    // Companion state at the destination forces the recording path even for a song without takes.
    // The plain writer receives just the song and the path, so it could not bring those companions
    // in line with the new musical document.
    if (!request.includeRecording || !(hasRecordingContent(context) || hasCompanionState(version))) {
        options.projectWriter(snapshot, path);
        return;
    }
    // Refused outright, because a custom writer would drop the takes and folders without a word.
    if (environment.customWriter)
        throw std::runtime_error("The configured project writer does not support saved takes or track folders.");

    RecordingProjectSaveRequest save;
    // Shares the request's song when it is the same object or equal, and copies only when the
    // writer was called with a different one.
    save.song = request.snapshot && (request.snapshot.get() == &snapshot || *request.snapshot == snapshot)
        ? request.snapshot
        : std::make_shared<const Song>(snapshot);
    save.session = context.recording;
    save.trackFolders = reconcileTrackFolderState(context.folders, snapshot);
    save.target = recordingTargetOf(path, version);
    save.detachedArchives = archiveTargets(request, environment);

    // A copy, so that the hook set below belongs to this save alone. The hook refers to locals of
    // this function and must not outlive the call.
    RecordingStorageOptions storage = options.recordingStorage;
    const bool finalDestination = path == request.result.destination;
    bool conflict = false;
    storage.stage = [observer = options.recordingStorage.stage, finalDestination, &request,
                     &conflict](std::string_view name) {
        // The caller's observer runs first, so a change it makes to the destination is still seen
        // by the version check after it.
        if (observer)
            observer(name);
        // The last look at the destination before it is replaced. A write to a private path skips
        // it, as the destination is not being touched yet.
        if (finalDestination && name == "before-project-publication") {
            try {
                requireUnchangedBeforePublication(request.result.destination, request.expectedVersion);
            } catch (const SaveConflict&) {
                // Remembered in a flag because saveRecordingProject reports the exception as a
                // failed status and its type is lost on the way.
                conflict = true;
                throw;
            }
        }
    };

    request.result.recordingOutcome = saveRecordingProject(save, storage);
    auto& outcome = *request.result.recordingOutcome;
    // Archives published before the project's own publication was refused are
    // still on disk: they keep their version, so the next save reuses them.
    try {
        acceptArchives(outcome, environment);
    } catch (const std::exception&) {
        // With a conflict pending, an archive error is swallowed so that the request ends as the
        // conflict and not as an archive failure.
        if (!conflict)
            throw;
    }
    // The save turned the conflict into its failure text; the request still ends as a conflict.
    if (conflict && outcome.status != RecordingSaveStatus::saved)
        throw SaveConflict();
    if (outcome.status != RecordingSaveStatus::saved)
        throw std::runtime_error(outcome.message);
    // A committed save whose read-back failed is still saved; the user is told why.
    if (!outcome.message.empty())
        request.result.message = outcome.message;
    // The files so far lie at a private path, so nothing may claim publication yet. The digests in
    // the receipt stay, as confirmRecordingPublication compares them with the final location.
    if (!finalDestination) {
        auto& receipt = outcome.publication;
        receipt.recordingStatePublished = receipt.projectPublished = receipt.confirmed = receipt.foldersPublished =
            false;
        outcome.status = RecordingSaveStatus::failed;
        outcome.message = privatelyPreparedMessage;
    }
}

void confirmRecordingPublication(Request& request, const WorkerEnvironment& environment,
                                 const std::filesystem::path& finalPath)
{
    if (!request.result.recordingOutcome)
        return;
    auto& outcome = *request.result.recordingOutcome;
    auto& receipt = outcome.publication;
    receipt.path = finalPath;
    RecordingStateLoadResult loaded;
    if (!pairIsAt(finalPath, receipt, environment.options.recordingStorage, loaded))
        throw std::runtime_error("The saved recording pair could not be confirmed at its final location.");
    // No digest means the save wrote no folders, and pairIsAt has already made sure that none are
    // found. Otherwise the content is compared as well, with the song's default folder state
    // standing in when the outcome carries none.
    if (receipt.foldersSha256) {
        const auto folders = persistence_seam::loadTrackFoldersCompanion(
            finalPath, *outcome.song, receipt.projectSha256, environment.options.recordingStorage);
        // The folders found there must be the ones this save wrote.
        const TrackFolderState expected =
            outcome.trackFolders != nullptr ? *outcome.trackFolders : makeTrackFolderState(*outcome.song);
        if (!folders.loaded || *folders.folders != expected)
            throw std::runtime_error("The saved track folders could not be confirmed at their final location.");
    }
    // Flags are raised only after every check above has passed, so an exception leaves the outcome
    // marked as it was.
    receipt.foldersPublished = receipt.foldersSha256.has_value();
    receipt.projectPublished = true;
    receipt.recordingStatePublished = loaded.indexSha256.has_value();
    receipt.confirmed = true;
    outcome.status = RecordingSaveStatus::saved;
    outcome.message.clear();
}

void analyseFailedPublication(Request& request, bool durabilityUnconfirmed) noexcept
{
    if (!request.result.recordingOutcome || request.finalPath.empty())
        return;
    auto& outcome = *request.result.recordingOutcome;
    auto& receipt = outcome.publication;
    try {
        receipt.path = request.finalPath;
        RecordingStateLoadResult loaded;
        // Runs with default storage options, so the configured stage observer and other settings
        // play no part in this check.
        if (pairIsAt(request.finalPath, receipt, {}, loaded)) {
            receipt.projectPublished = true;
            // A matching pair proves that the content arrived, not that it would survive a power
            // loss; with durability in doubt it counts as published but not confirmed.
            receipt.confirmed = !durabilityUnconfirmed;
            receipt.recordingStatePublished = loaded.indexSha256.has_value();
            receipt.foldersPublished = inspectProjectDestination(request.finalPath).trackFoldersDigest.has_value();
        }
    } catch (...) {}
    // Repeated here for the cases where the comparison failed or threw, in which a confirmation
    // set earlier would otherwise remain.
    if (durabilityUnconfirmed)
        receipt.confirmed = false;
    // Copying the message can run out of memory. The separate block keeps that from escaping a
    // noexcept function, and the status is already set by then.
    try {
        outcome.status = RecordingSaveStatus::failed;
        outcome.message = request.result.message;
    } catch (...) {}
}

} // namespace velmora::persistence_detail
