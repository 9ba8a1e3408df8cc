#include "storage/persistence/request_execution.h"

#include "project_format/project_package_save.h"
#include "storage/persistence/destination_inspection.h"
#include "storage/persistence/recording_publication.h"
#include "storage/persistence/save_conflict.h"
#include "storage/recovery/recovery_stage.h"

#include <stdexcept>

namespace velmora::persistence_detail {

namespace {

using Kind = PersistenceService::RequestKind;
using Status = PersistenceService::ResultStatus;

// The project write: the recording-aware writer when the project carries takes
// or track folders (or lands on a destination that has them), else the package
// writer with the publication check when the destination's version matters, the
// configured writer otherwise.
void writeProject (Request& request, const WorkerEnvironment& environment,
                   std::optional<WindowsProjectWriteReceipt>& packageReceipt)
{
    const auto& destination = request.result.destination;
    if (request.includeRecording
        && (hasRecordingContent (request.result.context) || hasCompanionState (inspectProjectDestination (destination))))
    {
        writeWithRecording (request, environment, *request.snapshot, destination);
        return;
    }
    if (! environment.customWriter && (request.expectedVersion || request.result.kind == Kind::save))
    {
        const auto expected = request.expectedVersion;
        packageReceipt = saveProjectPackage (*request.snapshot, destination,
                                             [&destination, &expected] { requireUnchangedBeforePublication (destination, expected); });
        return;
    }
    environment.options.projectWriter (*request.snapshot, destination);
}

} // namespace

void acceptSavedVersion (PersistenceService::Result& result, const std::optional<WindowsProjectWriteReceipt>& packageReceipt)
{
    result.savedVersion = inspectProjectDestination (result.destination);
    const auto& saved = *result.savedVersion;
    if (result.recordingOutcome)
    {
        // The pair at the destination must be exactly the one the recording writer reported.
        auto& outcome = *result.recordingOutcome;
        const auto& receipt = outcome.publication;
        if (receipt.projectPublished && ! receipt.confirmed)
            return; // the fingerprints are refreshed; the warning is already the result's message
        if (! saved.manifestDigest || *saved.manifestDigest != receipt.projectSha256
            || saved.recordingManifestDigest != receipt.indexSha256
            || saved.windowsStateDigest != receipt.windowsStateSha256
            || saved.trackFoldersDigest != receipt.foldersSha256)
        {
            outcome.status = RecordingSaveStatus::failed;
            outcome.message = "The saved recording pair changed before its receipt could be accepted.";
            throw SaveConflict();
        }
        return;
    }
    if (packageReceipt
        && (! saved.manifestDigest || ! saved.windowsStateDigest || *saved.manifestDigest != packageReceipt->compatibleDigest
            || *saved.windowsStateDigest != packageReceipt->windowsStateDigest))
        throw SaveConflict();
}

namespace {

// Interrupted recovery work is resolved by the recovery storage's reconciliation
// before a recovery checkpoint or inspection; that call belongs here once the
// recovery storage provides it, together with the history limits it enforces.
void reconcile (const Request&, const WorkerEnvironment&)
{
}

// A recovery checkpoint: the recovery storage's fresh-recovery writer prepares a
// private copy with the recording-aware writer and publishes it; until it is
// joined here the recording-aware writer writes the recovery package in place,
// and the pair is confirmed where it landed either way.
void writeRecoveryCheckpoint (Request& request, const WorkerEnvironment& environment)
{
    request.finalPath = request.result.destination;
    writeWithRecording (request, environment, *request.snapshot, request.finalPath);
    confirmRecordingPublication (request, environment, request.finalPath);
}

void perform (Request& request, const WorkerEnvironment& environment,
              std::optional<WindowsProjectWriteReceipt>& packageReceipt)
{
    const auto kind = request.result.kind;
    const auto& options = environment.options;
    if (options.prepareRecoveryStorage
        && (request.historySource || request.managedReceipt || kind == Kind::recoveryCheckpoint
            || kind == Kind::recoveryInspection))
        options.prepareRecoveryStorage();

    if (request.expectedVersion && inspectProjectDestination (request.result.destination) != *request.expectedVersion)
        throw SaveConflict();

    if (request.historySource || kind == Kind::recoveryCheckpoint || kind == Kind::recoveryInspection)
        reconcile (request, environment);

    if (request.managedReceipt)
        throw std::runtime_error ("Managed recording history is not available in this version of Velmora.");
    if (kind == Kind::recoveryInspection)
    {
        request.result.status = Status::unchanged;
        return;
    }
    if (request.historySource)
        throw std::runtime_error ("Project History snapshots are not available in this version of Velmora.");

    if (kind == Kind::recoveryCheckpoint && ! environment.customWriter)
        writeRecoveryCheckpoint (request, environment);
    else
        writeProject (request, environment, packageReceipt);
    if (kind == Kind::save)
        acceptSavedVersion (request.result, packageReceipt);
}

} // namespace

PersistenceService::ProjectWriter defaultProjectWriter()
{
    return [] (const Song& song, const std::filesystem::path& path) { writeProjectPackage (song, path); };
}

void performRequest (Request& request, const WorkerEnvironment& environment) noexcept
{
    recovery_storage::ScopedRecoveryStageHook hook (&environment.options.recoveryStageObserver);
    request.result.status = Status::completed;
    std::optional<WindowsProjectWriteReceipt> packageReceipt;
    try
    {
        perform (request, environment, packageReceipt);
    }
    catch (const SaveConflict& conflict)
    {
        request.result.status = Status::conflict;
        request.result.message = conflict.what()[0] != '\0' ? conflict.what() : "Unknown exception";
    }
    catch (const std::exception& error)
    {
        request.result.status = Status::failed;
        request.result.message = error.what();
    }
    catch (...)
    {
        request.result.status = Status::failed;
        request.result.message = "Unknown project persistence error.";
    }
    // Durability of a published recovery copy is the recovery storage's to report; none is unconfirmed here.
    if (request.result.status == Status::failed)
        analyseFailedPublication (request, false);
}

} // namespace velmora::persistence_detail
