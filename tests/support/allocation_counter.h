#pragma once

// Counts heap allocations made by the calling thread while a counter is alive.
// Linked into every test program: the replacement allocation functions live in
// allocation_counter.cpp and count only while some AllocationCounter on this
// thread is alive, so other tests pay nothing. Realtime paths are proven
// allocation-free by wrapping them in a counter and expecting count() == 0.

#include <cstddef>
#include <cstdint>

namespace velmora::test {

class AllocationCounter {
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations (C and C++ heap) of this thread since construction or reset().
    std::size_t count() const noexcept;
    void reset() noexcept;

private:
    std::size_t start;
};

// Bytes of heap in use by the whole process: glibc's count in a plain build, the
// sanitizer allocator's under ASan and ThreadSanitizer (which own malloc, so glibc's
// count stays still there).
std::int64_t heapBytesInUse() noexcept;

} // namespace velmora::test
