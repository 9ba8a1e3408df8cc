#pragma once

// What the persistence worker does with one request. Internal to the service.

#include "project_format/project_package_save.h"
#include "persistence/persistence_service.h"

#include <future>
#include <vector>

namespace velmora::persistence_detail {

struct ArchiveRegistration;

struct Request {
    PersistenceService::Result result;
    std::shared_ptr<const Song> snapshot;
    PersistenceService::Completion completion;
    std::shared_ptr<std::promise<PersistenceService::Result>> waiter;
    std::optional<PersistenceService::HistorySource> historySource;
    std::optional<PersistenceService::RecordingProjectPublication> managedReceipt;
    std::optional<PersistenceService::FileVersion> expectedVersion;
    bool includeRecording = false;
    std::filesystem::path finalPath;
};

// What the worker may reach of its service while it performs a request.
struct WorkerEnvironment {
    const PersistenceService::Options& options;
    bool customWriter = false;
    std::function<void(PersistenceService::RecoveryStorageStatus)> storeRecoveryStatus;
    std::function<PersistenceService::HistoryLimits()> historyLimits;
    std::function<std::filesystem::path()> detachedArchiveFolder; // read under the service mutex
    std::vector<ArchiveRegistration>* archiveRegistrations = nullptr; // the service's, worker only
};

// The package writer installed when no project writer is given.
PersistenceService::ProjectWriter defaultProjectWriter();

// After a save: the destination's version as found now, which must hold exactly
// what the writer reported (the recording outcome's receipt when there is one,
// else the package writer's digests); otherwise SaveConflict, and a recording
// outcome is marked not confirmed. A recording save that committed but could not
// confirm its read-back only refreshes the version: it stays saved, with its warning.
void acceptSavedVersion(PersistenceService::Result& result,
                        const std::optional<WindowsProjectWriteReceipt>& packageReceipt);

// Performs the request and fills its result; never throws.
void performRequest(Request& request, const WorkerEnvironment& environment) noexcept;

} // namespace velmora::persistence_detail
