#pragma once

// The one place where background persistence work is serialised: one worker
// thread performs saves, delayed crash-recovery checkpoints, Project History
// snapshots, recovery inspections and managed-history registrations strictly
// one after another. A recovery checkpoint waits as the single pending request
// until its delay has passed; every newer one replaces it (superseded), so a
// burst of edits gives one checkpoint of the newest snapshot.
//
// Every request ends in a Result. Waiting calls block on a future; every other
// call passes a completion, which never runs on the worker: it is handed to the
// completion dispatcher given at construction (the workspace posts it to the
// message loop). All operations may be called from any thread.
//
// Layering: the service writes songs through the project format and reads edit
// contexts of the document session, so it is built in the persistence library
// above them (persistence/, see README.md), not in the low storage library.

#include "document/document_session.h"
#include "persistence/file_version.h"
#include "persistence/neighbour_services.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

struct Song;
class PersistenceService;

namespace persistence_detail {
// Test support: sets the service's generation counter, so that the limit can be reached.
void setGenerationCounter(PersistenceService& service, std::uint64_t value);
} // namespace persistence_detail

class PersistenceService {
public:
    using FileVersion = persistence_detail::FileVersion;
    using RecordingSaveOutcome = persistence_seam::RecordingSaveOutcome;
    using RecordingProjectPublication = persistence_seam::RecordingProjectPublication;
    using RecordingStorageOptions = persistence_seam::RecordingStorageOptions;

    struct HistoryLimits {
        std::uint64_t maximumCheckpoints = 0;
        std::uint64_t maximumBytes = 0;
    };

    struct RecoveryStorageStatus {
        std::uint64_t checkpointCount = 0;
        std::uint64_t checkpointBytes = 0;
        std::uint64_t unmanagedCount = 0;
        std::uint64_t unmanagedBytes = 0;
        std::uint64_t activePrivateCount = 0;
        std::uint64_t activePrivateBytes = 0;
        std::uint64_t preservedPrivateCount = 0;
        std::uint64_t preservedPrivateBytes = 0;
        bool aboveLimit = false;
        std::string message;
    };

    enum class RequestKind : std::uint32_t {
        recoveryCheckpoint = 0,
        save = 1,
        historyCheckpoint = 2,
        recoveryInspection = 5,
        managedHistoryRegistration = 6
    };

    enum class ResultStatus : std::uint32_t {
        completed = 0,
        unchanged = 1,
        cancelled = 2,
        superseded = 3,
        conflict = 4,
        failed = 5
    };

    struct Result {
        RequestKind kind = RequestKind::recoveryCheckpoint;
        ResultStatus status = ResultStatus::failed;
        EditContext context;
        std::filesystem::path destination;
        std::uint64_t generation = 0;
        std::string message;
        std::optional<FileVersion> savedVersion;
        std::optional<RecordingSaveOutcome> recordingOutcome;
        // A recovery checkpoint that found in the package something Velmora never writes
        // there (a link, a device, a FIFO, a socket) moved the package here as it was, then
        // wrote a fresh one; the notice says what was found and where, in the user's
        // sentence. Both empty otherwise.
        std::filesystem::path setAsidePackage;
        std::string setAsideNotice;
    };

    struct HistorySource {
        std::filesystem::path source;
        std::string stamp;
        bool writeProject = false;
        bool allowSingleFile = false;
    };

    using Completion = std::function<void(Result)>;
    using ProjectWriter = std::function<void(const Song&, const std::filesystem::path&)>;

    struct Options {
        std::int64_t recoveryDelayMilliseconds = 250;
        HistoryLimits historyLimits{20, 10'737'418'240ull};
        ProjectWriter projectWriter; // empty: the project package writer
        std::function<void(std::function<void()>)> completionDispatcher; // required
        std::function<void(int)> recoveryStageObserver;
        std::function<void()> prepareRecoveryStorage;
        std::filesystem::path detachedArchiveFolder;
        RecordingStorageOptions recordingStorage;
    };

    // Validates the options and starts the worker; any failure is thrown and no worker remains.
    explicit PersistenceService(Options options);
    // Cancels the pending recovery checkpoint, finishes every queued request, joins the worker.
    ~PersistenceService();

    PersistenceService(const PersistenceService&) = delete;
    PersistenceService& operator=(const PersistenceService&) = delete;

    std::uint64_t scheduleRecovery(std::shared_ptr<const Song> snapshot, EditContext context,
                                   std::filesystem::path recoveryPackage, Completion completion);
    void cancelRecovery();
    Result saveAndWait(std::shared_ptr<const Song> snapshot, EditContext context, std::filesystem::path destination,
                       std::optional<FileVersion> expectedVersion = std::nullopt);
    std::uint64_t checkpointHistory(EditContext context, std::filesystem::path source, std::string stamp,
                                    bool writeProject, Completion completion);
    Result checkpointHistoryAndWait(std::shared_ptr<const Song> snapshot, EditContext context,
                                    std::filesystem::path source, std::string stamp, bool writeProject,
                                    bool allowSingleFile);
    void drain(bool discardPendingRecovery);
    void inspectRecovery(std::filesystem::path recoveryPackage, Completion completion,
                         std::optional<std::filesystem::path> projectPath = std::nullopt);
    std::uint64_t registerManagedHistory(RecordingProjectPublication receipt, Completion completion,
                                         std::optional<std::filesystem::path> projectPath = std::nullopt);

    bool isLatestRecovery(const Result& result) const;
    std::optional<RecoveryStorageStatus> lastRecoveryStatus() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    friend void persistence_detail::setGenerationCounter(PersistenceService&, std::uint64_t);
};

// Throws std::invalid_argument unless the snapshot is the context's base snapshot
// (or an equal song) and the path is usable.
void validatePersistenceRequest(const std::shared_ptr<const Song>& snapshot, const EditContext& context,
                                const std::filesystem::path& path);

} // namespace velmora
