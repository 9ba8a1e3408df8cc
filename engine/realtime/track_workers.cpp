#include "engine/realtime/track_workers.h"
#include "platform/threads/thread_start.h"

#include <stdexcept>
#include <string>

#include <pthread.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <immintrin.h>
#define VELMORA_TRACK_WORKERS_SSE 1
#endif

namespace velmora {
namespace {

constexpr int indexBits = 20;
constexpr std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;
constexpr std::uint64_t generationMask = (std::uint64_t{1} << 24) - 1;
// Rounds of polling (a short spin, then yields) before an idle worker sleeps: blocks
// that follow each other closely (an offline render, a small device buffer) find it
// awake.
constexpr int idleSpins = 2000;

std::uint64_t nextOf(std::uint64_t cursor) noexcept
{
    return cursor & indexMask;
}
std::uint64_t countOf(std::uint64_t cursor) noexcept
{
    return (cursor >> indexBits) & indexMask;
}
std::uint64_t generationOf(std::uint64_t cursor) noexcept
{
    return cursor >> (2 * indexBits);
}

inline void relax() noexcept
{
#if VELMORA_TRACK_WORKERS_SSE
    _mm_pause();
#endif
}

// Waiting for a task another thread holds: a short spin, then yielding the core on
// every round, so that a preempted holder on a busy machine gets to run. A yield
// never blocks; with nothing else runnable it returns at once.
class Backoff {
public:
    void operator()() noexcept
    {
        if (rounds < spinRounds) {
            ++rounds;
            relax();
        } else {
            std::this_thread::yield();
        }
    }

private:
    static constexpr int spinRounds = 256;
    int rounds = 0;
};

std::uint32_t currentFloatingPointMode() noexcept
{
#if VELMORA_TRACK_WORKERS_SSE
    return _mm_getcsr();
#else
    return 0;
#endif
}

void adoptFloatingPointMode(std::uint32_t mode) noexcept
{
#if VELMORA_TRACK_WORKERS_SSE
    if (_mm_getcsr() != mode)
        _mm_setcsr(mode);
#else
    (void)mode;
#endif
}

} // namespace

TrackWorkerPool::TrackWorkerPool(int threads)
{
    const auto count = static_cast<std::size_t>(std::max(0, threads));
    for (std::size_t i = 0; i < count; ++i)
        curves.push_back(std::make_unique<SharedEnvelopeCurves>());
    runs = std::make_unique<Run[]>(count + 1);
    workers.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i) {
            workers.push_back(startThread([this, i] { workerLoop(i); }));
            const std::string name = "velmora track " + std::to_string(i + 1);
            pthread_setname_np(workers.back().native_handle(), name.substr(0, 15).c_str());
        }
    } catch (const ThreadStartRefused&) {
        // The system allows no more threads (a per-user limit): the blocks render on the
        // workers it allowed, the same to the bit, since each channel's sums keep their
        // order whichever thread adds them.
    } catch (...) {
        stop();
        throw;
    }
    // No block runs yet: the workers read the count once one is published.
    runCount = workers.size() + 1;
    // Returns once every worker runs its loop: a thread's start belongs to the thread
    // library (and a sanitizer's runtime, which allocates there), and must not reach
    // into the first blocks.
    const int started = static_cast<int>(workers.size());
    for (int seen = running.load(std::memory_order_acquire); seen < started;
         seen = running.load(std::memory_order_acquire))
        running.wait(seen, std::memory_order_acquire);
}

TrackWorkerPool::~TrackWorkerPool()
{
    stop();
}

void TrackWorkerPool::stop() noexcept
{
    stopping.store(true, std::memory_order_seq_cst);
    bell.fetch_add(1, std::memory_order_seq_cst);
    bell.notify_all();
    for (std::thread& worker : workers)
        if (worker.joinable())
            worker.join();
    workers.clear();
}

std::vector<std::thread::id> TrackWorkerPool::threadIds() const
{
    std::vector<std::thread::id> ids;
    for (const std::thread& worker : workers)
        ids.push_back(worker.get_id());
    return ids;
}

void TrackWorkerPool::setPlan(const std::vector<std::vector<std::int32_t>>& waitsFor)
{
    if (waitsFor.size() > indexMask)
        throw std::invalid_argument("Too many tasks for the track workers.");
    std::vector<std::int32_t> newStarts{0};
    std::vector<std::int32_t> newWaits;
    for (std::size_t task = 0; task < waitsFor.size(); ++task) {
        for (const std::int32_t before : waitsFor[task]) {
            if (before < 0 || static_cast<std::size_t>(before) >= task)
                throw std::invalid_argument("A track worker task may only wait for an earlier task.");
            newWaits.push_back(before);
        }
        newStarts.push_back(static_cast<std::int32_t>(newWaits.size()));
    }
    auto flags = std::make_unique<std::atomic<std::uint32_t>[]>(waitsFor.size());
    for (std::size_t i = 0; i < waitsFor.size(); ++i)
        flags[i].store(0, std::memory_order_relaxed);
    starts = std::move(newStarts);
    waits = std::move(newWaits);
    done = std::move(flags);
}

void TrackWorkerPool::run(Task task, void* context) noexcept
{
    const std::size_t count = taskCount();
    if (count == 0)
        return;
    generation = (generation + 1) & generationMask;
    if (generation == 0) // 0 is every task's state before its first block
        generation = 1;
    currentTask = task;
    currentContext = context;
    floatingPointMode = currentFloatingPointMode();
    // Thread p's run is [count * p / threads, count * (p + 1) / threads).
    for (std::size_t p = 0; p < runCount; ++p) {
        const std::uint64_t begin = count * p / runCount;
        const std::uint64_t end = count * (p + 1) / runCount;
        runs[p].cursor.store(generation << (2 * indexBits) | end << indexBits | begin, std::memory_order_release);
    }
    published.store(generation, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) {
        bell.fetch_add(1, std::memory_order_seq_cst);
        bell.notify_all();
    }
    takeTasks(0);
    // Only tasks a worker has taken are left: wait for them to finish.
    const auto current = static_cast<std::uint32_t>(generation);
    Backoff backoff;
    for (std::size_t t = 0; t < count; ++t)
        while (done[t].load(std::memory_order_acquire) != current)
            backoff();
}

void TrackWorkerPool::takeTasks(std::size_t participant) noexcept
{
    takeRun(participant);
    for (std::size_t r = 0; r < runCount; ++r)
        if (r != participant)
            takeRun(r);
}

void TrackWorkerPool::takeRun(std::size_t run) noexcept
{
    std::atomic<std::uint64_t>& cursor = runs[run].cursor;
    std::uint64_t seen = cursor.load(std::memory_order_acquire);
    while (nextOf(seen) < countOf(seen)) {
        if (cursor.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            runTask(generationOf(seen), static_cast<std::int32_t>(nextOf(seen)));
        else
            relax();
        // A failed exchange has reloaded `seen`; a successful one reads it again.
        seen = cursor.load(std::memory_order_acquire);
    }
}

void TrackWorkerPool::runTask(std::uint64_t taskGeneration, std::int32_t task) noexcept
{
    const auto current = static_cast<std::uint32_t>(taskGeneration);
    const auto t = static_cast<std::size_t>(task);
    Backoff backoff;
    for (std::int32_t w = starts[t]; w < starts[t + 1]; ++w)
        while (done[static_cast<std::size_t>(waits[static_cast<std::size_t>(w)])].load(std::memory_order_acquire)
               != current)
            backoff();
    adoptFloatingPointMode(floatingPointMode);
    currentTask(currentContext, task);
    done[t].store(current, std::memory_order_release);
}

void TrackWorkerPool::workerLoop(std::size_t index) noexcept
{
    SharedEnvelopeCurves::bindToThisThread(curves[index].get());
    running.fetch_add(1, std::memory_order_release);
    running.notify_all();
    std::uint64_t taken = 0; // the last generation this worker took tasks of
    for (;;) {
        if (stopping.load(std::memory_order_acquire)) {
            SharedEnvelopeCurves::bindToThisThread(nullptr);
            return;
        }
        const std::uint64_t seen = published.load(std::memory_order_acquire);
        if (seen != taken) {
            taken = seen;
            takeTasks(index + 1);
            continue;
        }
        bool changed = false;
        Backoff backoff;
        for (int spin = 0; spin < idleSpins && !changed; ++spin) {
            backoff();
            changed = published.load(std::memory_order_relaxed) != seen || stopping.load(std::memory_order_relaxed);
        }
        if (changed)
            continue;
        const std::uint32_t ring = bell.load(std::memory_order_seq_cst);
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (published.load(std::memory_order_seq_cst) == seen && !stopping.load(std::memory_order_seq_cst))
            bell.wait(ring, std::memory_order_seq_cst);
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

} // namespace velmora
