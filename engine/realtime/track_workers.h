#pragma once

// A fixed pool of threads that render a block's channels beside the thread running
// the block. Started on the message thread before any block, the workers park on an
// atomic between blocks (a short spin, then a futex wait). A block's tasks are taken
// in index order from one lock-free cursor by the workers and by the block's own
// thread, which never waits on anything but a task already taken (spinning, then
// yielding its core so that a preempted worker can finish); a task starts once the
// lower-indexed tasks it waits for are done. Nothing here allocates, locks or
// throws once started, on the workers as on the block's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmora {

class TrackWorkerPool {
public:
    using Task = void (*)(void* context, std::int32_t task) noexcept;

    // Message thread: starts `threads` workers (at least one) and returns once all run.
    explicit TrackWorkerPool(int threads);
    ~TrackWorkerPool(); // stops and joins the workers
    TrackWorkerPool(const TrackWorkerPool&) = delete;
    TrackWorkerPool& operator=(const TrackWorkerPool&) = delete;

    int threads() const noexcept { return static_cast<int>(workers.size()); }
    std::vector<std::thread::id> threadIds() const;

    // Message thread, while no block runs: the tasks of a block, each with the tasks it
    // waits for (lower indices only; a plan breaking that is refused with
    // std::invalid_argument).
    void setPlan(const std::vector<std::vector<std::int32_t>>& waitsFor);
    std::size_t taskCount() const noexcept { return starts.empty() ? 0 : starts.size() - 1; }

    // The block's thread: runs every task once, on the workers and this thread, and
    // returns when all have run. The workers take this thread's floating-point mode.
    void run(Task task, void* context) noexcept;

private:
    void workerLoop() noexcept;
    void stop() noexcept;
    void runTask(std::uint64_t generation, std::int32_t task) noexcept;
    // Takes and runs tasks of the published block until none is left to take.
    void takeTasks() noexcept;

    std::vector<std::int32_t> starts; // task i waits for waits[starts[i] .. starts[i + 1])
    std::vector<std::int32_t> waits;
    std::unique_ptr<std::atomic<std::uint32_t>[]> done; // the generation each task last finished
    Task currentTask = nullptr;
    void* currentContext = nullptr;
    std::uint32_t floatingPointMode = 0;
    std::uint64_t generation = 0;

    // generation << 40 | task count << 20 | next task to take.
    alignas(64) std::atomic<std::uint64_t> cursor{0};
    alignas(64) std::atomic<std::uint32_t> bell{0};
    std::atomic<std::int32_t> sleepers{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> running{0}; // workers that have entered their loop
    std::vector<std::thread> workers;
};

// An engine's workers with the plan of its current graph.
struct TrackWorkers {
    explicit TrackWorkers(int threads) : pool(threads) {}

    TrackWorkerPool pool;
    bool planned = false; // a graph whose channels may render in parallel is planned
    // Per position in the processing order: the routes summed into that channel before
    // it renders, in the order the single-thread block sums them.
    std::vector<std::vector<std::int32_t>> incoming;
    std::vector<std::int32_t> outputRoutes; // routes to the outputs, in that order
    std::vector<juce::AudioBuffer<float>> processing; // a channel's own, in place of the shared one
    std::vector<std::uint8_t> audible; // this block's, per channel

    // The block the tasks render (set by the block's thread before run).
    int frames = 0;
    float decay = 1.0f;
    float* outLeft = nullptr;
    float* outRight = nullptr;
};

} // namespace velmora
