#include "persistence/request_execution.h"

#include "project_format/project_package_save.h"
#include "persistence/destination_versions.h"
#include "persistence/recording_publication.h"
#include "persistence/save_conflict.h"
#include "platform/files/file_status.h"
#include "platform/files/paths.h"
#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/checkpoint_publication.h"
#include "persistence/recovery/fresh_recovery.h"
#include "persistence/recovery/managed_history.h"
#include "persistence/recovery/publication_durability_error.h"
#include "persistence/recovery/reconciliation.h"
#include "persistence/recovery/recovery_limits.h"
#include "persistence/recovery/recovery_origin.h"
#include "persistence/recovery/recovery_stage.h"
#include "persistence/recovery/unmanaged_recovery.h"

#include <exception>

#include <stdexcept>

namespace velmora::persistence_detail {

namespace {

using Kind = PersistenceService::RequestKind;
using Status = PersistenceService::ResultStatus;

// The project write: the recording-aware writer when the project carries takes
// or track folders (or lands on a destination that has them), else the package
// writer with the publication check when the destination's version matters, the
// configured writer otherwise.
void writeProject(Request& request, const WorkerEnvironment& environment,
                  std::optional<WindowsProjectWriteReceipt>& packageReceipt)
{
    const auto& destination = request.result.destination;
    if (request.includeRecording
        && (hasRecordingContent(request.result.context) || hasCompanionState(inspectProjectDestination(destination)))) {
        writeWithRecording(request, environment, *request.snapshot, destination);
        return;
    }
    if (!environment.customWriter && (request.expectedVersion || request.result.kind == Kind::save)) {
        const auto expected = request.expectedVersion;
        packageReceipt = saveProjectPackage(*request.snapshot, destination, [&destination, &expected] {
            requireUnchangedBeforePublication(destination, expected);
        });
        return;
    }
    environment.options.projectWriter(*request.snapshot, destination);
}

std::optional<std::filesystem::path> openProjectPath(const Request& request)
{
    if (!request.result.context.projectPath)
        return std::nullopt;
    return extendedWindowsPath(*request.result.context.projectPath);
}

std::filesystem::path historyFolderOf(const std::filesystem::path& path)
{
    return path.parent_path() / "Project History";
}

// Enforces the history limits and keeps the outcome as the service's last recovery status.
void enforceLimits(const std::filesystem::path& historyFolder, const WorkerEnvironment& environment,
                   const std::optional<std::filesystem::path>& project)
{
    environment.storeRecoveryStatus(
        recovery_storage::enforceRecoveryLimits(historyFolder, environment.historyLimits(), project));
}

// The plain project writer for recovery storage. Takes and track folders need
// the recording-aware writer: a song that carries them is refused here rather
// than written without them.
PersistenceService::ProjectWriter writerWithoutRecording(const Request& request, const WorkerEnvironment& environment)
{
    if (request.includeRecording && hasRecordingContent(request.result.context))
        throw std::runtime_error("Saving takes and track folders is not available in this version of Velmora. "
                                 "The project on disk was not changed.");
    return environment.options.projectWriter;
}

// A history snapshot: a copy of the source (the recovery package) and, when
// asked, the written song, each published as a managed checkpoint; the limits
// are enforced afterwards even when a step failed, and the first failure is reported.
void takeHistorySnapshot(Request& request, const WorkerEnvironment& environment,
                         const std::optional<std::filesystem::path>& project)
{
    const auto& history = *request.historySource;
    const auto source = extendedWindowsPath(history.source);
    std::error_code error;
    const bool sourceExists = std::filesystem::exists(source, error);
    if (error)
        throw std::filesystem::filesystem_error("exists", source, error);
    if (!history.writeProject && !sourceExists) {
        request.result.status = Status::unchanged;
        return;
    }
    const auto folder = extendedWindowsPath(request.result.destination);
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("create_directories", folder, error);
    FileStatus status;
    if (statPathNoFollow(folder, status) != 0 || !isDirectory(status))
        throw std::runtime_error("Project History cannot redirect to another folder.");

    bool published = false;
    std::exception_ptr failure;
    try {
        if (sourceExists) {
            const char* suffix = recovery_storage::hasSupplementalState(source) ? "-recovery.vlmp" : "-recovery.vlm";
            published = recovery_storage::checkpointProjectCopy(source, folder / (history.stamp + suffix));
        }
        if (history.writeProject) {
            const bool recording = request.includeRecording && hasRecordingContent(request.result.context);
            const bool single = history.allowSingleFile && !hasRecordingContent(request.result.context);
            request.finalPath = folder / (history.stamp + (single ? "-project.vlm" : "-project.vlmp"));
            // Takes and folders: the recording-aware writer prepares the checkpoint
            // privately, and the pair is confirmed once it was published.
            const auto writer = recording
                ? PersistenceService::ProjectWriter([&](const Song& song, const std::filesystem::path& path) {
                      writeWithRecording(request, environment, song, path);
                  })
                : writerWithoutRecording(request, environment);
            const bool written = recovery_storage::checkpointWrittenSong(*request.snapshot, request.finalPath, writer);
            published = published || written;
            if (!written)
                request.result.recordingOutcome.reset();
            else if (recording)
                confirmRecordingPublication(request, environment, request.finalPath);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        enforceLimits(folder, environment, project);
    } catch (...) {
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!published)
        request.result.status = Status::unchanged;
}

} // namespace

void acceptSavedVersion(PersistenceService::Result& result,
                        const std::optional<WindowsProjectWriteReceipt>& packageReceipt)
{
    result.savedVersion = inspectProjectDestination(result.destination);
    const auto& saved = *result.savedVersion;
    if (result.recordingOutcome) {
        // The pair at the destination must be exactly the one the recording writer reported.
        auto& outcome = *result.recordingOutcome;
        const auto& receipt = outcome.publication;
        if (receipt.projectPublished && !receipt.confirmed)
            return; // the fingerprints are refreshed; the warning is already the result's message
        if (!saved.manifestDigest || *saved.manifestDigest != receipt.projectSha256
            || saved.recordingManifestDigest != receipt.indexSha256
            || saved.windowsStateDigest != receipt.windowsStateSha256
            || saved.trackFoldersDigest != receipt.foldersSha256) {
            outcome.status = RecordingSaveStatus::failed;
            outcome.message = "The saved recording pair changed before its receipt could be accepted.";
            throw SaveConflict();
        }
        return;
    }
    if (packageReceipt
        && (!saved.manifestDigest || !saved.windowsStateDigest
            || *saved.manifestDigest != packageReceipt->compatibleDigest
            || *saved.windowsStateDigest != packageReceipt->windowsStateDigest))
        throw SaveConflict();
}

namespace {

// The recovery package's writer that also keeps, inside the package, which song its
// edits belong to and how that song was on disk, for the next start to compare.
PersistenceService::ProjectWriter withOrigin(const Request& request, PersistenceService::ProjectWriter writer)
{
    return [song = request.result.context.projectPath, writer = std::move(writer)](const Song& snapshot,
                                                                                   const std::filesystem::path& path) {
        writer(snapshot, path);
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error)))
            writeRecoveryOrigin(path, song);
    };
}

// A recovery checkpoint of a song with takes or track folders: the recording-aware
// writer prepares the new package privately (its outcome says so), the
// fresh-recovery swap puts it in place without ever replacing the old one in
// place, and the pair is then confirmed where it landed.
void writeRecoveryCheckpoint(Request& request, const WorkerEnvironment& environment)
{
    request.finalPath = request.result.destination;
    recovery_storage::writeFreshRecovery(*request.snapshot, extendedWindowsPath(request.result.destination),
                                         withOrigin(request,
                                                    [&](const Song& song, const std::filesystem::path& path) {
                                                        writeWithRecording(request, environment, song, path);
                                                    }),
                                         true);
    confirmRecordingPublication(request, environment, request.finalPath);
}

void perform(Request& request, const WorkerEnvironment& environment,
             std::optional<WindowsProjectWriteReceipt>& packageReceipt)
{
    const auto kind = request.result.kind;
    const auto& options = environment.options;
    if (options.prepareRecoveryStorage
        && (request.historySource || request.managedReceipt || kind == Kind::recoveryCheckpoint
            || kind == Kind::recoveryInspection))
        options.prepareRecoveryStorage();

    if (request.expectedVersion && inspectProjectDestination(request.result.destination) != *request.expectedVersion)
        throw SaveConflict();

    const auto project = openProjectPath(request);
    if (request.historySource)
        recovery_storage::reconcileRecoveryDirectories(extendedWindowsPath(request.historySource->source), project);
    else if (kind == Kind::recoveryCheckpoint || kind == Kind::recoveryInspection) {
        const auto path = extendedWindowsPath(request.result.destination);
        if (recovery_storage::reconcileRecoveryDirectories(path, project) && kind == Kind::recoveryCheckpoint)
            enforceLimits(historyFolderOf(path), environment, project);
    }

    if (request.managedReceipt) {
        const bool published = recovery_storage::admitRecordingCheckpoint(*request.managedReceipt);
        enforceLimits(extendedWindowsPath(request.result.destination).parent_path(), environment, project);
        if (!published)
            request.result.status = Status::unchanged;
        return;
    }
    if (kind == Kind::recoveryInspection) {
        enforceLimits(historyFolderOf(extendedWindowsPath(request.result.destination)), environment, project);
        request.result.status = Status::unchanged;
        return;
    }
    if (request.historySource) {
        takeHistorySnapshot(request, environment, project);
        return;
    }
    if (kind == Kind::recoveryCheckpoint && !environment.customWriter) {
        // A package holding what no checkpoint writes would fail every checkpoint: it goes
        // aside as it is, and the checkpoint writes a fresh one.
        if (auto aside = recovery_storage::setAsideUnmanagedRecovery(extendedWindowsPath(request.result.destination))) {
            request.result.setAsidePackage = std::move(aside->package);
            request.result.setAsideNotice = std::move(aside->notice);
        }
        if (request.includeRecording && hasRecordingContent(request.result.context)) {
            writeRecoveryCheckpoint(request, environment);
            return;
        }
        request.finalPath = request.result.destination;
        recovery_storage::writeFreshRecovery(*request.snapshot, extendedWindowsPath(request.result.destination),
                                             withOrigin(request, writerWithoutRecording(request, environment)),
                                             hasRecordingContent(request.result.context));
        return;
    }

    if (kind == Kind::recoveryCheckpoint)
        request.finalPath = request.result.destination;
    writeProject(request, environment, packageReceipt);
    if (kind == Kind::save)
        acceptSavedVersion(request.result, packageReceipt);
}

} // namespace

PersistenceService::ProjectWriter defaultProjectWriter()
{
    return [](const Song& song, const std::filesystem::path& path) { writeProjectPackage(song, path); };
}

void performRequest(Request& request, const WorkerEnvironment& environment) noexcept
{
    recovery_storage::ScopedRecoveryStageHook hook(&environment.options.recoveryStageObserver);
    request.result.status = Status::completed;
    std::optional<WindowsProjectWriteReceipt> packageReceipt;
    bool durabilityUnconfirmed = false;
    try {
        perform(request, environment, packageReceipt);
    } catch (const SaveConflict& conflict) {
        request.result.status = Status::conflict;
        request.result.message = conflict.what()[0] != '\0' ? conflict.what() : "Unknown exception";
    } catch (const recovery_storage::PublicationDurabilityError& error) {
        // Visible but not proven on disk: the receipt must not read as confirmed.
        request.result.status = Status::failed;
        request.result.message = error.what();
        durabilityUnconfirmed = true;
    } catch (const std::exception& error) {
        request.result.status = Status::failed;
        request.result.message = error.what();
    } catch (...) {
        request.result.status = Status::failed;
        request.result.message = "Unknown project persistence error.";
    }
    if (request.result.status == Status::failed)
        analyseFailedPublication(request, durabilityUnconfirmed);
}

} // namespace velmora::persistence_detail
