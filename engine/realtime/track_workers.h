#pragma once

// A fixed pool of threads that render a block's channels beside the thread running
// the block. Started on the message thread before any block, the workers park on an
// atomic between blocks (a short spin, then a futex wait). A block's tasks are split
// into one run of consecutive indices for each thread (the block's own first), each
// with a lock-free cursor: a thread takes its own run in index order, then takes
// what is left of the others' runs, in index order. So a channel mostly renders on
// the same core block after block (its voices and buffers stay in that core's
// cache), while a late or preempted thread's tasks are still taken by the others.
// The block's thread never waits on anything but a task already taken (spinning,
// then yielding its core so that a preempted worker can finish); a task starts once
// the lower-indexed tasks it waits for are done. Each worker binds kept envelope
// curves of its own, so that renderers on the workers never find the program's
// set taken and work the curves out again. Nothing here allocates, locks or
// throws once started, on the workers as on the block's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "instruments/voices/shared_envelope_curves.h"

namespace velmora {

class TrackWorkerPool {
public:
    using Task = void (*)(void* context, std::int32_t task) noexcept;

    // Message thread: starts `threads` workers, or as many as the system allows (none,
    // under a tight thread limit: the block's thread then runs every task), and returns
    // once all that started run.
    explicit TrackWorkerPool(int threads);
    ~TrackWorkerPool(); // stops and joins the workers
    TrackWorkerPool(const TrackWorkerPool&) = delete;
    TrackWorkerPool& operator=(const TrackWorkerPool&) = delete;

    int threads() const noexcept { return static_cast<int>(workers.size()); } // those that started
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
    void workerLoop(std::size_t index) noexcept;
    void stop() noexcept;
    void runTask(std::uint64_t generation, std::int32_t task) noexcept;
    // Takes and runs tasks of the published block until none is left to take: the
    // run of `participant` (0 the block's thread, 1 + i worker i) first.
    void takeTasks(std::size_t participant) noexcept;
    // Takes and runs tasks of one run until none is left in it.
    void takeRun(std::size_t run) noexcept;

    std::vector<std::int32_t> starts; // task i waits for waits[starts[i] .. starts[i + 1])
    std::vector<std::int32_t> waits;
    std::unique_ptr<std::atomic<std::uint32_t>[]> done; // the generation each task last finished
    Task currentTask = nullptr;
    void* currentContext = nullptr;
    std::uint32_t floatingPointMode = 0;
    std::uint64_t generation = 0;

    // Per thread (the block's first): generation << 40 | end of its run << 20 | next
    // task of the run to take.
    struct alignas(64) Run {
        std::atomic<std::uint64_t> cursor{0};
    };
    std::unique_ptr<Run[]> runs;
    std::size_t runCount = 0;
    alignas(64) std::atomic<std::uint64_t> published{0}; // the generation of the block to render
    alignas(64) std::atomic<std::uint32_t> bell{0};
    std::atomic<std::int32_t> sleepers{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> running{0}; // workers that have entered their loop
    std::vector<std::unique_ptr<SharedEnvelopeCurves>> curves; // per worker, made before it starts
    std::vector<std::thread> workers;
};

// An engine's workers with the plan of its current graph.
struct TrackWorkers {
    explicit TrackWorkers(int threads) : asked(threads), pool(threads) {}

    // How far a channel's feeds are summed this block. Only the thread holding `busy`
    // sums; a thread that finds it held leaves the summing to the holder, who looks
    // again after letting go.
    struct alignas(64) FeedSum {
        std::atomic<std::int32_t> summed{0}; // of its incoming routes, in their order
        std::atomic<bool> busy{false};
    };

    int asked; // the workers the pool was asked for: those that started may be fewer
    TrackWorkerPool pool;
    bool planned = false; // a graph whose channels may render in parallel is planned
    // Per position in the processing order: the routes summed into that channel before
    // it renders, in the order the single-thread block sums them.
    std::vector<std::vector<std::int32_t>> incoming;
    // Per position: the positions it feeds (in order), and its feeds' progress.
    std::vector<std::vector<std::int32_t>> feeds;
    std::unique_ptr<FeedSum[]> feedSums;
    // Per position: the block it last rendered in; per channel: its position (-1: none,
    // else a task renders the channel and clears its outputs).
    std::unique_ptr<std::atomic<std::uint32_t>[]> rendered;
    std::vector<std::int32_t> positionOf;
    std::vector<std::int32_t> outputRoutes; // routes to the outputs, in that order
    std::vector<juce::AudioBuffer<float>> processing; // a channel's own, in place of the shared one
    std::vector<std::uint8_t> audible; // this block's, per channel, set by its task

    // The block the tasks render (set by the block's thread before run).
    std::uint32_t block = 0;
    int frames = 0;
    float decay = 1.0f;
    bool anySolo = false;
    float* outLeft = nullptr;
    float* outRight = nullptr;
};

} // namespace velmora
