#pragma once

// Counts the calling thread's minor page faults while a counter is alive: the
// first write to a page the audio thread was handed but nobody touched. Next to
// AllocationCounter in the realtime proofs: a block path that faults after its
// first block writes memory that was never committed off the audio thread.

#include <cstdint>

#include <sys/resource.h>

namespace velmora::test {

// Minor page faults of the calling thread so far.
inline std::int64_t threadMinorFaults() noexcept
{
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0)
        return 0;
    return static_cast<std::int64_t>(usage.ru_minflt);
}

class PageFaultCounter {
public:
    PageFaultCounter() noexcept : start(threadMinorFaults()) {}

    // Minor faults of this thread since construction or reset().
    std::int64_t count() const noexcept { return threadMinorFaults() - start; }
    void reset() noexcept { start = threadMinorFaults(); }

private:
    std::int64_t start;
};

} // namespace velmora::test
