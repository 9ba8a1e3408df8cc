#pragma once

// A paced audio callback without a sound card: a thread that asks the arrangement
// engine for one 512-frame block at the moment a real device would, and measures
// how late each block started, how long it took, how often the transport wrapped,
// and whether the audio went silent, lost a track or turned non-finite.
//
// The thread asks for SCHED_FIFO; where that is refused (CI machines, containers)
// it says so once on standard error and runs at ordinary priority, which is why
// lateness is reported and never judged. Blocks are due at absolute times on
// CLOCK_MONOTONIC, so a late block does not push the ones after it.

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>

#include <juce_core/juce_core.h>

namespace velmora {
class ArrangementEngine;
}

namespace velmora::desktop {
class Workspace;
}

namespace velmora::tests {

inline constexpr int controlBlockFrames = 512;
inline constexpr int controlTrackCount = 6;

// What one run shares between the check and the audio thread. The check sets the
// inputs before starting the thread; the thread writes the results, which the check
// reads only after the thread has exited (the join orders them). `stop`, `done` and
// `blocksRendered` are the only fields read while the thread runs.
struct ControlStallStatistics {
    std::int32_t blockCount = 0;
    std::atomic<bool> stop{false};
    double sampleRate = 44100.0;
    std::int32_t measureFrom = 0; // first frame counted for silence and peaks

    double maxLateness = 0.0; // seconds
    double maxProcessing = 0.0; // seconds
    std::int32_t wraps = 0;
    std::uint64_t silentSamples = 0;
    std::array<float, controlTrackCount> trackMinPeaks = filledPeaks();
    std::exception_ptr error;
    std::atomic<bool> done{false};
    // Blocks handed to the engine so far, for the check's stall watch.
    std::atomic<std::int64_t> blocksRendered{0};

    // Injected faults, so tests can prove the failures are reported: the thread stops
    // calling the engine from this block on, or writes a NaN into this block (-1: never).
    std::int32_t stallFromBlock = -1;
    std::int32_t nonfiniteBlock = -1;

    static std::array<float, controlTrackCount> filledPeaks()
    {
        std::array<float, controlTrackCount> peaks{};
        peaks.fill(std::numeric_limits<float>::max());
        return peaks;
    }
};

// A thread that runs its body once. Destroying it waits for the body to end.
class ControlAudioThread : public juce::Thread {
public:
    ControlAudioThread(const juce::String& name, std::function<void()> body);
    ~ControlAudioThread() override;

    void run() override;

private:
    std::function<void()> body;
};

// The render loop; never throws (its failure lands in `statistics.error`), and sets
// `done` as its very last action.
void runControlStallCallbacks(ArrangementEngine& engine, ControlStallStatistics& statistics);
void runControlStallCallbacks(desktop::Workspace& workspace, ControlStallStatistics& statistics);

} // namespace velmora::tests
