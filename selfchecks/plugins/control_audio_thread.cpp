/*
 * Calls the arrangement engine block by block against absolute deadlines and gathers timing, wrap
 * and loudness figures while it goes. The public entry point wraps the render loop, turns an
 * exception into a stored error and then publishes `done`. The loop raises its own thread's
 * priority, sleeps until each block is due, renders it and inspects the samples. All results go
 * into one statistics object owned by the caller, which has to outlive the thread.
 */
#include "selfchecks/plugins/control_audio_thread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>

#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"

namespace velmora::tests {

namespace {

// The seconds are widened to 64 bits before they are multiplied; 12 s and 5 ns become 12000000005.
std::int64_t monotonicNanoseconds() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Realtime priority for the life of the loop, given back before the thread ends.
// Without the right to it (no CAP_SYS_NICE, no rtprio limit) the loop still runs:
// the check measures pacing, it does not promise it.
class RealtimePriorityScope {
public:
    RealtimePriorityScope()
    {
        // If the old settings cannot be read there is nothing to give back, so the priority is
        // left alone and `raised` stays false.
        if (::pthread_getschedparam(::pthread_self(), &previousPolicy, &previousParameters) != 0)
            return;
        sched_param wanted{};
        wanted.sched_priority = std::min(::sched_get_priority_max(SCHED_FIFO), 70);
        const int result = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &wanted);
        raised = result == 0;
        // Shared by all scopes in the process, so repeated runs print the refusal once. `exchange`
        // is reached only after a refusal, so a successful raise does not use up the message.
        static std::atomic<bool> told{false};
        if (!raised && !told.exchange(true))
            std::fprintf(stderr,
                         "The control audio thread runs at ordinary priority: SCHED_FIFO was refused (error %d).\n",
                         result);
    }
    ~RealtimePriorityScope()
    {
        if (raised)
            ::pthread_setschedparam(::pthread_self(), previousPolicy, &previousParameters);
    }
    RealtimePriorityScope(const RealtimePriorityScope&) = delete;
    RealtimePriorityScope& operator=(const RealtimePriorityScope&) = delete;

private:
    int previousPolicy = SCHED_OTHER;
    sched_param previousParameters{};
    bool raised = false;
};

// Sleeps until the absolute monotonic time; an early wake-up (a signal) sleeps again.
void waitUntil(std::int64_t due)
{
    // The deadline is absolute, so sleeping again after a signal adds no delay. A due time of
    // 2500000000 ns splits into 2 s and 500000000 ns. `clock_nanosleep` returns its error number
    // directly and does not set `errno`.
    while (monotonicNanoseconds() < due) {
        timespec target{};
        target.tv_sec = static_cast<time_t>(due / 1000000000);
        target.tv_nsec = static_cast<long>(due % 1000000000);
        const int result = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
        if (result != 0 && result != EINTR)
            throw std::runtime_error("The high-resolution callback timer failed");
    }
}

void renderLoop(ArrangementEngine& engine, ControlStallStatistics& s)
{
    const RealtimePriorityScope priority;
    float left[controlBlockFrames] = {};
    float right[controlBlockFrames] = {};
    const std::int64_t start = monotonicNanoseconds();
    double previous = engine.positionSeconds();
    std::int64_t rendered = 0;
    // At 44100 Hz block 100 is due 100 * 512 / 44100 = 1.161 s after the start. `stop` is looked
    // at once per block, so a stop request takes effect after the current block.
    for (std::int64_t b = 0; b < s.blockCount && !s.stop.load(std::memory_order_relaxed); ++b) {
        // From the start every time, so that lateness never accumulates.
        const auto due =
            start + static_cast<std::int64_t>(static_cast<double>(b) * controlBlockFrames / s.sampleRate * 1.0e9);
        waitUntil(due);
        const std::int64_t began = monotonicNanoseconds();
        s.maxLateness = std::max(s.maxLateness, static_cast<double>(began - due) / 1.0e9);
        // A stalled run keeps waiting for each due time and so lasts as long as a normal one, but
        // `blocksRendered` and the wrap count stand still.
        if (s.stallFromBlock >= 0 && b >= s.stallFromBlock)
            continue;

        engine.processTestBlock(left, right, controlBlockFrames);
        // Written after the engine has filled the buffer, so that the finite check below meets it
        // and throws.
        if (b == s.nonfiniteBlock)
            left[controlBlockFrames / 2] = std::numeric_limits<float>::quiet_NaN();
        s.maxProcessing = std::max(s.maxProcessing, static_cast<double>(monotonicNanoseconds() - began) / 1.0e9);
        s.blocksRendered.store(++rendered, std::memory_order_release);

        const double position = engine.positionSeconds();
        // Only a jump back of more than 0.1 s is a wrap: from 1.99 s to 0.00 s counts, a small
        // backward correction does not.
        if (previous - position > 0.1)
            ++s.wraps;
        previous = position;

        const std::int64_t first = b * controlBlockFrames;
        for (int i = 0; i < controlBlockFrames; ++i) {
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                throw std::runtime_error("Looped playback emitted nonfinite audio.");
            if (first + i >= s.measureFrom && std::abs(left[i]) + std::abs(right[i]) < 1.0e-7f)
                ++s.silentSamples;
        }
        // Silence is counted frame by frame, peaks only for blocks that lie wholly in the measured
        // range. With `measureFrom` at 700, frames 700 to 1023 of block 1 count for silence, while
        // peaks start with block 2 at frame 1024.
        if (first >= s.measureFrom)
            for (int track = 0; track < controlTrackCount; ++track) {
                // The louder side of each block is taken, so a track heard on one side is not
                // silent; the minimum then keeps the quietest block of the run.
                const auto [l, r] = engine.trackOutputPeaks(track);
                s.trackMinPeaks[static_cast<std::size_t>(track)] =
                    std::min(s.trackMinPeaks[static_cast<std::size_t>(track)], std::max(l, r));
            }
    }
}

} // namespace

ControlAudioThread::ControlAudioThread(const juce::String& name, std::function<void()> threadBody)
    : juce::Thread(name), body(std::move(threadBody))
{}

ControlAudioThread::~ControlAudioThread()
{
    // The wait has to happen here, before `body` is destroyed, because the thread may still be
    // running it. -1 waits without a limit.
    waitForThreadToExit(-1);
}

void ControlAudioThread::run()
{
    body();
}

void runControlStallCallbacks(ArrangementEngine& engine, ControlStallStatistics& statistics)
{
    // An exception that left the thread's body would end the process. It is stored before `done`
    // is released, so whoever sees `done` also sees the error.
    try {
        renderLoop(engine, statistics);
    } catch (...) {
        statistics.error = std::current_exception();
    }
    statistics.done.store(true, std::memory_order_release);
}

void runControlStallCallbacks(desktop::Workspace& workspace, ControlStallStatistics& statistics)
{
    runControlStallCallbacks(workspace.arrangementEngine(), statistics);
}

} // namespace velmora::tests
