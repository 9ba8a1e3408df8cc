/*
 * Runs persistence requests one at a time on a worker thread. The public calls validate their
 * arguments, build a Request and either queue it or hold it as the single pending recovery
 * checkpoint; run() takes entries out, performs them and delivers results through a promise or a
 * completion. One mutex guards the queue, the pending checkpoint and the generation counters, and
 * it is released while requests are performed and results delivered. The latest recovery
 * generation tells whether a checkpoint result still counts. Destruction withdraws recovery work,
 * lets the queue finish and joins the worker.
 */
#include "persistence/persistence_service.h"

#include "model/song.h"
#include "persistence/recording_publication.h"
#include "persistence/request_execution.h"
#include "platform/threads/thread_start.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps the recovery delay independent of changes to the system time. run() turns
// the same nanosecond count back into a time point for its timed wait.
std::int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool containsNul(const std::filesystem::path& path)
{
    return path.native().find('\0') != std::string::npos;
}

// The stamp must be one plain file name: "a/b", "a\b", "." and ".." are refused. The explicit
// length 3 keeps the NUL in the set of forbidden characters, since the literal would otherwise end
// before it.
void checkStamp(const std::string& stamp)
{
    if (stamp.empty() || stamp == "." || stamp == ".."
        || stamp.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw std::invalid_argument("History requires a single unique filename stamp.");
}

void checkReceipt(const PersistenceService::RecordingProjectPublication& receipt)
{
    // The index digest, the published flag and the recording state must be all present or all
    // absent; a receipt with only some of them is refused.
    const bool consistent = receipt.indexSha256.has_value() == receipt.recordingStatePublished
        && receipt.recordingStatePublished == receipt.recordingState.has_value();
    if (receipt.path.empty() || containsNul(receipt.path) || !receipt.confirmed || !receipt.projectPublished
        || receipt.projectSha256.empty() || !consistent)
        throw std::invalid_argument("Managed recording history requires an exact confirmed publication receipt.");
}

// For requests that carry no document: base and identity keep their defaults, so such a context
// would not be fit for validatePersistenceRequest.
EditContext contextWithProjectPath(std::optional<std::filesystem::path> projectPath)
{
    EditContext context;
    context.projectPath = std::move(projectPath);
    return context;
}

// The fields every request kind sets the same way.
persistence_detail::Request makeRequest(PersistenceService::RequestKind kind, EditContext context,
                                        std::filesystem::path destination, std::shared_ptr<const Song> snapshot,
                                        PersistenceService::Completion completion)
{
    persistence_detail::Request request;
    request.result.kind = kind;
    request.result.context = std::move(context);
    request.result.destination = std::move(destination);
    request.snapshot = std::move(snapshot);
    request.completion = std::move(completion);
    return request;
}

} // namespace

void validatePersistenceRequest(const std::shared_ptr<const Song>& snapshot, const EditContext& context,
                                const std::filesystem::path& path)
{
    if (snapshot == nullptr)
        throw std::invalid_argument("Persistence requires a captured document snapshot.");
    // The snapshot may be the context's own base or an equal copy. Comparing the pointers first
    // avoids comparing whole songs in the common case. Identity 0 is refused.
    if (context.base == nullptr || context.identity == 0 || (snapshot != context.base && !(*snapshot == *context.base)))
        throw std::invalid_argument("Persistence source does not match its edit context.");
    if (path.empty() || containsNul(path))
        throw std::invalid_argument("Persistence requires a valid destination path.");
}

// State shared by the calling threads and the worker. It lives on the heap, so the raw pointer
// held by the worker stays valid when the owning unique_ptr is moved.
class PersistenceService::Impl {
public:
    using Request = persistence_detail::Request;
    // A barrier is a promise without a value; drain waits until the worker reaches it.
    using Entry = std::variant<Request, std::shared_ptr<std::promise<void>>>;

    explicit Impl(Options o) : options(std::move(o)) {}

    Options options;
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Performed strictly from front to back, which is what lets a barrier stand for everything
    // queued before it.
    std::deque<Entry> queue;
    // Kept out of the queue because it waits for dueTime and can be replaced until then.
    std::optional<Request> pendingRecovery;
    std::int64_t dueTime = 0;
    // The last number handed out; 0 means that none has been.
    std::uint64_t generationCounter = 0;
    std::uint64_t latestRecoveryGeneration = 0;
    bool stopping = false;
    bool customWriter = false;
    std::optional<RecoveryStorageStatus> lastStatus;
    std::vector<persistence_detail::ArchiveRegistration> archiveRegistrations; // worker only
    std::thread worker;

    // Call with the mutex held. The limit is tested before the increment, so the counter never
    // wraps round to 0, which isLatestRecovery treats as no generation.
    std::uint64_t nextGeneration()
    {
        if (generationCounter == std::numeric_limits<std::uint64_t>::max())
            throw std::overflow_error("Persistence generation limit reached.");
        return ++generationCounter;
    }

    // Under the mutex: the pending checkpoint, then every queued one nobody waits for, in order.
    std::vector<Request> withdrawRecoveryWork()
    {
        std::vector<Request> withdrawn;
        if (pendingRecovery) {
            withdrawn.push_back(std::move(*pendingRecovery));
            pendingRecovery.reset();
        }
        for (auto entry = queue.begin(); entry != queue.end();) {
            auto* request = std::get_if<Request>(&*entry);
            // Only recovery checkpoints leave the queue; saves, history checkpoints, inspections
            // and barriers keep their places. A request with a waiter stays too, because a thread
            // is blocked on its result.
            if (request != nullptr && request->result.kind == RequestKind::recoveryCheckpoint
                && request->waiter == nullptr) {
                withdrawn.push_back(std::move(*request));
                // Erasing from a deque invalidates its iterators, so the loop must go on from the
                // one returned.
                entry = queue.erase(entry);
            } else
                ++entry;
        }
        return withdrawn;
    }

    // Call without the mutex. The dispatcher is supplied by the owner of the service, and if it
    // ran a completion at once that called back into the service, a held mutex would deadlock.
    void deliverWithdrawn(std::vector<Request>& withdrawn, ResultStatus status)
    {
        for (auto& request : withdrawn) {
            request.result.status = status;
            deliver(std::move(request));
        }
    }

    // The waiter is given a copy of the result first, so a dispatcher that throws cannot leave a
    // waiting thread blocked. The completion is moved into the posted function and therefore
    // outlives the request.
    void deliver(Request request)
    {
        if (request.waiter != nullptr)
            request.waiter->set_value(request.result);
        if (request.completion) {
            options.completionDispatcher([completion = std::move(request.completion),
                                          result = request.result]() mutable { completion(std::move(result)); });
        }
    }

    // Queues a request and, for waiting calls, blocks until its result is set.
    Result queueAndWait(Request request, bool takesRecoveryGeneration)
    {
        requireNotOnWorker();
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        request.waiter = promise;
        std::vector<Request> withdrawn;
        {
            // Numbering, withdrawal and queueing happen under one lock, so queue order agrees with
            // generation order for waiting calls. If the generation limit is reached, the
            // exception leaves the queue untouched.
            std::lock_guard lock(mutex);
            request.result.generation = nextGeneration();
            if (takesRecoveryGeneration) {
                latestRecoveryGeneration = request.result.generation;
                withdrawn = withdrawRecoveryWork();
            }
            queue.emplace_back(std::move(request));
        }
        wake.notify_one();
        deliverWithdrawn(withdrawn, ResultStatus::cancelled);
        return future.get();
    }

    // Only the worker can fulfil the promises that waiting calls block on, so a writer running
    // there and calling back would wait for itself forever.
    void requireNotOnWorker() const
    {
        if (std::this_thread::get_id() == worker.get_id())
            throw std::logic_error("A persistence writer cannot wait on its own queue.");
    }

    void run()
    {
        for (;;) {
            std::optional<Entry> entry;
            {
                std::unique_lock lock(mutex);
                for (;;) {
                    // The queue is looked at before stopping, so requests queued before
                    // destruction are still performed. It also comes before the pending
                    // checkpoint, which therefore waits for queued work even when it is already
                    // due.
                    if (!queue.empty()) {
                        entry.emplace(std::move(queue.front()));
                        queue.pop_front();
                        break;
                    }
                    if (stopping)
                        return;
                    if (pendingRecovery) {
                        if (nowNanoseconds() >= dueTime) {
                            entry.emplace(std::move(*pendingRecovery));
                            pendingRecovery.reset();
                            break;
                        }
                        // The loop checks everything again after each wake-up. A new queue entry
                        // is thus taken before the deadline, a replaced checkpoint brings its own
                        // later dueTime, and a spurious wake-up does no harm.
                        wake.wait_until(lock, Clock::time_point(std::chrono::nanoseconds(dueTime)));
                    } else
                        wake.wait(lock);
                }
            }

            if (auto* barrier = std::get_if<std::shared_ptr<std::promise<void>>>(&*entry))
                (*barrier)->set_value();
            else {
                auto& request = std::get<Request>(*entry);
                // The mutex is free here, so callers can go on queueing and scheduling during a
                // long write.
                persistence_detail::performRequest(request, environment());
                // Nothing leaves the worker: a dispatcher that cannot post (the
                // message loop is going away) loses only that completion.
                try {
                    deliver(std::move(request));
                } catch (...) {}
            }
        }
    }

    // The callbacks take the mutex themselves, so they must be called without it. The archive
    // registrations are handed over as a plain pointer without a lock because only the worker
    // touches them.
    persistence_detail::WorkerEnvironment environment()
    {
        persistence_detail::WorkerEnvironment env{options, customWriter, {}, {}, {}, nullptr};
        env.storeRecoveryStatus = [this](RecoveryStorageStatus status) {
            std::lock_guard lock(mutex);
            lastStatus = std::move(status);
        };
        env.historyLimits = [this] {
            std::lock_guard lock(mutex);
            return options.historyLimits;
        };
        env.detachedArchiveFolder = [this] {
            std::lock_guard lock(mutex);
            return options.detachedArchiveFolder;
        };
        env.archiveRegistrations = &archiveRegistrations;
        return env;
    }
};

PersistenceService::PersistenceService(Options options)
{
    auto created = std::make_unique<Impl>(std::move(options));
    if (created->options.recoveryDelayMilliseconds < 0)
        throw std::invalid_argument("Recovery delay cannot be negative.");
    if (created->options.historyLimits.maximumCheckpoints == 0 || created->options.historyLimits.maximumBytes == 0)
        throw std::invalid_argument("Recovery history limits must be greater than zero.");
    // Must be recorded before the default writer is filled in, after which the two cases could no
    // longer be told apart.
    created->customWriter = static_cast<bool>(created->options.projectWriter);
    if (!created->customWriter)
        created->options.projectWriter = persistence_detail::defaultProjectWriter();
    if (!created->options.completionDispatcher)
        throw std::invalid_argument("A completion dispatcher is required on this platform.");
    // The thread starts last: it uses the options at once, and a constructor that throws in the
    // checks above leaves no running thread behind.
    created->worker = startThread([impl = created.get()] { impl->run(); });
    impl = std::move(created);
}

PersistenceService::~PersistenceService()
{
    std::vector<Impl::Request> withdrawn;
    {
        std::lock_guard lock(impl->mutex);
        // Set under the mutex so that the worker cannot test the flag, miss the notification and
        // then sleep for good.
        impl->stopping = true;
        withdrawn = impl->withdrawRecoveryWork();
    }
    impl->wake.notify_one();
    try {
        impl->deliverWithdrawn(withdrawn, ResultStatus::cancelled);
    } catch (...) {
        // A dispatcher that can no longer post loses those completions; the worker is joined regardless.
    }
    // Blocks until the requests still in the queue have been performed. The state must outlive the
    // worker, which uses it through a raw pointer.
    impl->worker.join();
}

std::uint64_t PersistenceService::scheduleRecovery(std::shared_ptr<const Song> snapshot, EditContext context,
                                                   std::filesystem::path recoveryPackage, Completion completion)
{
    // Validation has to come before makeRequest, which moves the snapshot, the context and the
    // path away.
    validatePersistenceRequest(snapshot, context, recoveryPackage);
    auto request = makeRequest(RequestKind::recoveryCheckpoint, std::move(context), std::move(recoveryPackage),
                               std::move(snapshot), std::move(completion));
    request.includeRecording = true;

    std::vector<Impl::Request> withdrawn;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(impl->mutex);
        generation = impl->nextGeneration();
        request.result.generation = generation;
        // Withdrawing must come before the new checkpoint is stored, or it would be withdrawn as
        // well. The earlier checkpoint is reported as superseded, not cancelled.
        withdrawn = impl->withdrawRecoveryWork();
        impl->latestRecoveryGeneration = generation;
        impl->pendingRecovery.emplace(std::move(request));
        // Milliseconds become nanoseconds: a delay of 1500 adds 1,500,000,000. Each call sets the
        // time anew, so a run of quick edits leads to one checkpoint after the last of them.
        impl->dueTime = nowNanoseconds() + impl->options.recoveryDelayMilliseconds * 1'000'000;
    }
    impl->wake.notify_one();
    impl->deliverWithdrawn(withdrawn, ResultStatus::superseded);
    return generation;
}

void PersistenceService::cancelRecovery()
{
    std::vector<Impl::Request> withdrawn;
    {
        std::lock_guard lock(impl->mutex);
        // Takes a number that no request carries. A checkpoint already being performed cannot be
        // withdrawn, but its result then fails isLatestRecovery: after generation 7 is cancelled
        // with 8, 7 is no longer the latest.
        impl->latestRecoveryGeneration = impl->nextGeneration();
        withdrawn = impl->withdrawRecoveryWork();
    }
    impl->wake.notify_one();
    impl->deliverWithdrawn(withdrawn, ResultStatus::cancelled);
}

PersistenceService::Result PersistenceService::saveAndWait(std::shared_ptr<const Song> snapshot, EditContext context,
                                                           std::filesystem::path destination,
                                                           std::optional<FileVersion> expectedVersion)
{
    impl->requireNotOnWorker();
    validatePersistenceRequest(snapshot, context, destination);
    auto request = makeRequest(RequestKind::save, std::move(context), std::move(destination), std::move(snapshot), {});
    request.expectedVersion = std::move(expectedVersion);
    request.includeRecording = true;
    // A save passes false, so a pending recovery checkpoint keeps its place and its generation
    // stays the latest.
    return impl->queueAndWait(std::move(request), false);
}

std::uint64_t PersistenceService::checkpointHistory(EditContext context, std::filesystem::path source,
                                                    std::string stamp, bool writeProject, Completion completion)
{
    // The snapshot is copied out of the context before the context is moved into the request.
    auto snapshot = context.base;
    validatePersistenceRequest(snapshot, context, source);
    checkStamp(stamp);
    auto request = makeRequest(RequestKind::historyCheckpoint, std::move(context),
                               source.parent_path() / "Project History", std::move(snapshot), std::move(completion));
    request.historySource = HistorySource{std::move(source), std::move(stamp), writeProject, false};
    request.includeRecording = true;

    std::vector<Impl::Request> withdrawn;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(impl->mutex);
        generation = impl->nextGeneration();
        request.result.generation = generation;
        // A history checkpoint takes over from recovery work: older checkpoints are withdrawn as
        // cancelled, and one already running no longer counts as the latest.
        impl->latestRecoveryGeneration = generation;
        withdrawn = impl->withdrawRecoveryWork();
        impl->queue.emplace_back(std::move(request));
    }
    impl->wake.notify_one();
    impl->deliverWithdrawn(withdrawn, ResultStatus::cancelled);
    return generation;
}

PersistenceService::Result PersistenceService::checkpointHistoryAndWait(std::shared_ptr<const Song> snapshot,
                                                                        EditContext context,
                                                                        std::filesystem::path source, std::string stamp,
                                                                        bool writeProject, bool allowSingleFile)
{
    impl->requireNotOnWorker();
    validatePersistenceRequest(snapshot, context, source);
    checkStamp(stamp);
    auto request = makeRequest(RequestKind::historyCheckpoint, std::move(context),
                               source.parent_path() / "Project History", std::move(snapshot), {});
    request.historySource = HistorySource{std::move(source), std::move(stamp), writeProject, allowSingleFile};
    request.includeRecording = true;
    // Passing true withdraws recovery work, as checkpointHistory does. Unlike that call, this one
    // lets its caller choose allowSingleFile.
    return impl->queueAndWait(std::move(request), true);
}

void PersistenceService::drain(bool discardPendingRecovery)
{
    impl->requireNotOnWorker();
    auto barrier = std::make_shared<std::promise<void>>();
    // The future is taken before the barrier is moved into the queue.
    auto reached = barrier->get_future();
    std::vector<Impl::Request> withdrawn;
    {
        std::lock_guard lock(impl->mutex);
        if (discardPendingRecovery) {
            impl->latestRecoveryGeneration = impl->nextGeneration();
            withdrawn = impl->withdrawRecoveryWork();
        } else if (impl->pendingRecovery) {
            // Queued ahead of the barrier, the checkpoint runs without waiting for its due time
            // and drain waits for it too. It keeps its generation, so its result can still be the
            // latest.
            impl->queue.emplace_back(std::move(*impl->pendingRecovery));
            impl->pendingRecovery.reset();
        }
        impl->queue.emplace_back(std::move(barrier));
    }
    impl->wake.notify_one();
    impl->deliverWithdrawn(withdrawn, ResultStatus::cancelled);
    // Returns once everything queued before the barrier is done; requests added later by other
    // threads are not waited for.
    reached.get();
}

void PersistenceService::inspectRecovery(std::filesystem::path recoveryPackage, Completion completion,
                                         std::optional<std::filesystem::path> projectPath)
{
    if (recoveryPackage.empty() || containsNul(recoveryPackage))
        throw std::invalid_argument("Recovery storage inspection requires a valid path.");
    // There is no snapshot, and the recovery package takes the destination field. The inspection
    // gets a generation but leaves the latest recovery generation and the pending checkpoint
    // alone.
    auto request = makeRequest(RequestKind::recoveryInspection, contextWithProjectPath(std::move(projectPath)),
                               std::move(recoveryPackage), nullptr, std::move(completion));
    {
        std::lock_guard lock(impl->mutex);
        request.result.generation = impl->nextGeneration();
        impl->queue.emplace_back(std::move(request));
    }
    impl->wake.notify_one();
}

std::uint64_t PersistenceService::registerManagedHistory(RecordingProjectPublication receipt, Completion completion,
                                                         std::optional<std::filesystem::path> projectPath)
{
    checkReceipt(receipt);
    // The receipt's path is copied as the destination before the whole receipt is moved into the
    // request.
    auto request = makeRequest(RequestKind::managedHistoryRegistration, contextWithProjectPath(std::move(projectPath)),
                               receipt.path, nullptr, std::move(completion));
    request.managedReceipt = std::move(receipt);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(impl->mutex);
        generation = impl->nextGeneration();
        request.result.generation = generation;
        impl->queue.emplace_back(std::move(request));
    }
    impl->wake.notify_one();
    return generation;
}

// A completion can arrive after newer recovery work was scheduled or cancelled, and this tells
// whether its result still matters. Results of other request kinds give false, even when their
// generation is the latest.
bool PersistenceService::isLatestRecovery(const Result& result) const
{
    std::lock_guard lock(impl->mutex);
    return result.kind == RequestKind::recoveryCheckpoint && result.generation != 0
        && result.generation == impl->latestRecoveryGeneration;
}

// Returns a copy made under the mutex, since the worker may replace the status at any time. It is
// empty until the worker has stored one.
std::optional<PersistenceService::RecoveryStorageStatus> PersistenceService::lastRecoveryStatus() const
{
    std::lock_guard lock(impl->mutex);
    return impl->lastStatus;
}

// Setting the maximum value makes the next numbered request throw std::overflow_error. A lower
// value than the current one would hand out numbers a second time.
void persistence_detail::setGenerationCounter(PersistenceService& service, std::uint64_t value)
{
    std::lock_guard lock(service.impl->mutex);
    service.impl->generationCounter = value;
}

} // namespace velmora
