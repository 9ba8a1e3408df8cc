#include "storage/persistence/request_execution.h"

#include "project_format/project_package_save.h"
#include "storage/persistence/destination_inspection.h"
#include "storage/persistence/save_conflict.h"
#include "storage/recovery/recovery_stage.h"

#include <stdexcept>

namespace velmora::persistence_detail {

namespace {

using Kind = PersistenceService::RequestKind;
using Status = PersistenceService::ResultStatus;

bool hasRecordingContent (const EditContext& context)
{
    if (context.folders != nullptr)
        return true;
    return context.recording != nullptr
           && (context.recording->state.has_value() || ! context.recording->retainedGroups.empty());
}

// The project write: the package writer with the publication check when the
// destination's version matters, the configured writer otherwise. A project
// that carries takes or track folders (or lands on a destination that has them)
// needs the recording-aware writer; until it is joined here such a request is
// refused rather than written without its takes.
void writeProject (Request& request, const WorkerEnvironment& environment,
                   std::optional<WindowsProjectWriteReceipt>& packageReceipt)
{
    const auto& destination = request.result.destination;
    if (request.includeRecording)
    {
        const bool content = hasRecordingContent (request.result.context);
        if (content || hasCompanionState (inspectProjectDestination (destination)))
        {
            if (environment.customWriter)
                throw std::runtime_error ("The configured project writer does not support saved takes or track folders.");
            throw std::runtime_error ("Saving takes and track folders is not available in this version of Velmora. "
                                      "The project on disk was not changed.");
        }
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
        const auto& receipt = outcome.receipt;
        if (! saved.manifestDigest || *saved.manifestDigest != receipt.projectSignature
            || saved.recordingManifestDigest != receipt.recordingStateSignature
            || saved.windowsStateDigest != receipt.windowsStateSignature
            || saved.trackFoldersDigest != receipt.folderStateSignature)
        {
            outcome.state = 2;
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

    if (request.managedReceipt)
        throw std::runtime_error ("Managed recording history is not available in this version of Velmora.");
    if (kind == Kind::recoveryInspection)
    {
        request.result.status = Status::unchanged;
        return;
    }
    if (request.historySource)
        throw std::runtime_error ("Project History snapshots are not available in this version of Velmora.");

    if (kind == Kind::recoveryCheckpoint)
        request.finalPath = request.result.destination;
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
}

} // namespace velmora::persistence_detail
