#pragma once

// Counts heap allocations made by other threads, named by id, while the counter is
// alive (one such counter at a time): the proof that a pool of realtime worker
// threads does not allocate. Shares the replaced allocation functions with
// AllocationCounter (allocation_counter.cpp), which counts the calling thread.

#include <cstddef>
#include <thread>
#include <vector>

namespace velmora::test {

class ThreadAllocationCounter {
public:
    // At most 32 threads; the rest are not watched.
    explicit ThreadAllocationCounter(const std::vector<std::thread::id>& threads) noexcept;
    ~ThreadAllocationCounter();
    ThreadAllocationCounter(const ThreadAllocationCounter&) = delete;
    ThreadAllocationCounter& operator=(const ThreadAllocationCounter&) = delete;

    // Allocations of the watched threads since construction or reset().
    std::size_t count() const noexcept;
    void reset() noexcept;

private:
    std::size_t start;
};

} // namespace velmora::test
