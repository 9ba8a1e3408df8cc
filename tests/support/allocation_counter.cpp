// The one replacement of the allocation functions for all test programs.
// Every operator new/delete form is replaced consistently (all on malloc/free),
// so sanitizers see matched pairs. The C allocator is counted too, so that
// allocations inside C libraries show: directly through glibc's entry points in
// a plain build, and through the sanitizer's allocation hooks under ASan, which
// must own malloc itself. Under ThreadSanitizer nothing is replaced: its runtime
// must own malloc and operator new to see every heap access, so the counter
// counts through the same hooks, plus thin counting wrappers around the aligned
// C entry points, whose interceptors in this runtime skip the hooks.

#include "tests/support/allocation_counter.h"
#include "tests/support/thread_allocation_counter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test is nested inside the defined() check because a preprocessor without
// __has_feature could not parse both in one condition.
#define VELMORA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro. Should both tests hold, the repeated define is
// identical and therefore allowed.
#define VELMORA_TEST_ASAN 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VELMORA_TEST_TSAN 1
#endif

namespace {

// A count rather than a flag, so nested counters on one thread work: counting stops only when the
// outermost one is gone.
thread_local int countersAlive = 0;
// Running total of this thread, never set back. Each counter keeps its own starting value, so
// resetting one does not disturb another.
thread_local std::size_t allocations = 0;

// The threads a ThreadAllocationCounter watches: written before watchedCount is
// published, cleared after it is withdrawn.
constexpr int maxWatchedThreads = 32;
std::thread::id watchedThreads[maxWatchedThreads];
std::atomic<int> watchedCount{0};
std::atomic<std::size_t> watchedAllocations{0};

// Runs inside the allocation functions, so it must not allocate itself: in the plain build that
// would re-enter it without end. With no counter alive it costs one thread-local read and one
// atomic load.
inline void noteAllocation() noexcept
{
    if (countersAlive > 0)
        ++allocations;
    // The acquire load pairs with the release store in the ThreadAllocationCounter constructor: a
    // thread that sees the new count also sees the ids written before it.
    const int watched = watchedCount.load(std::memory_order_acquire);
    if (watched > 0) {
        const std::thread::id self = std::this_thread::get_id();
        for (int i = 0; i < watched; ++i)
            if (watchedThreads[i] == self)
                watchedAllocations.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

namespace velmora::test {

// The counters are thread-local, so an AllocationCounter has to be created, read and destroyed on
// the same thread. With a total of 5 at construction and 7 now, count() gives 2.
AllocationCounter::AllocationCounter() noexcept : start(allocations)
{
    ++countersAlive;
}
AllocationCounter::~AllocationCounter()
{
    --countersAlive;
}
std::size_t AllocationCounter::count() const noexcept
{
    return allocations - start;
}
void AllocationCounter::reset() noexcept
{
    start = allocations;
}

ThreadAllocationCounter::ThreadAllocationCounter(const std::vector<std::thread::id>& threads) noexcept
    : start(watchedAllocations.load(std::memory_order_acquire))
{
    // Only the first 32 ids are watched; any beyond that are ignored.
    const int count = std::min(maxWatchedThreads, static_cast<int>(threads.size()));
    for (int i = 0; i < count; ++i)
        watchedThreads[i] = threads[static_cast<std::size_t>(i)];
    watchedCount.store(count, std::memory_order_release);
}
ThreadAllocationCounter::~ThreadAllocationCounter()
{
    // With the count at 0, noteAllocation no longer looks at the id array.
    watchedCount.store(0, std::memory_order_release);
}
std::size_t ThreadAllocationCounter::count() const noexcept
{
    return watchedAllocations.load(std::memory_order_acquire) - start;
}
void ThreadAllocationCounter::reset() noexcept
{
    start = watchedAllocations.load(std::memory_order_acquire);
}

} // namespace velmora::test

#if defined(VELMORA_TEST_ASAN) || defined(VELMORA_TEST_TSAN)

// Declared here: g++ ships the sanitizer runtime's entry point but not clang's
// header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

// The sanitizer calls this on the allocating thread, so the thread-local counters are the right
// ones.
void onMalloc(const volatile void*, std::size_t)
{
    noteAllocation();
}
// Frees are not counted; the hooks are simply installed as a pair.
void onFree(const volatile void*) {}

// Installed before main; the hooks count every heap allocation, C++ ones included.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);

} // namespace

#endif

#ifdef VELMORA_TEST_TSAN

// ThreadSanitizer's own entry points, which the wrappers below forward to.
extern "C" {
void* __interceptor_memalign(std::size_t, std::size_t);
void* __interceptor_aligned_alloc(std::size_t, std::size_t);
int __interceptor_posix_memalign(void**, std::size_t, std::size_t);
void* __interceptor_valloc(std::size_t);
void* __interceptor_pvalloc(std::size_t);

// Counts here, then goes straight to the interceptor; calling memalign by name would come back to
// this wrapper.
void* memalign(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __interceptor_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __interceptor_aligned_alloc(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __interceptor_posix_memalign(out, alignment, size);
}
void* valloc(std::size_t size)
{
    noteAllocation();
    return __interceptor_valloc(size);
}
void* pvalloc(std::size_t size)
{
    noteAllocation();
    return __interceptor_pvalloc(size);
}
}

#elif defined(VELMORA_TEST_ASAN)

namespace {

// No noteAllocation here: std::malloc already triggers the hook, and a second call would count
// each operator new twice. A request for 0 bytes becomes 1, because operator new must return a
// non-null pointer.
void* allocate(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    const std::size_t a = static_cast<std::size_t>(alignment);
    // aligned_alloc expects a size that is a multiple of the alignment. For 100 bytes at alignment
    // 64 this gives 163 / 64 * 64 = 128; size 0 rounds to 0 and is raised to one full alignment
    // unit below.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}

} // namespace

#else

extern "C" {
// glibc's own entry points. The replacements below must use these, since a call to malloc from
// inside malloc would recurse.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

void* allocate(std::size_t size)
{
    noteAllocation();
    // Goes past the replaced malloc, which would note the same allocation a second time.
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const std::size_t a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = __libc_memalign(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}

} // namespace

extern "C" {
void* malloc(std::size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}
// Every call counts as one allocation, even if the block is shrunk or resized in place.
void* realloc(void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    // The alignment must be a power of two and at least pointer-sized: 32 & 31 is 0 and passes, 24
    // & 23 is 16 and is refused. Errors are returned as the result, and *out is left untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

#endif

#ifndef VELMORA_TEST_TSAN

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// The function is noexcept, so the bad_alloc from allocate has to be caught and turned into null;
// letting it escape would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
// All delete forms end in free, whatever size or alignment they are given, because every form of
// new takes its block from the malloc family, and free accepts aligned blocks as well.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

#endif

namespace velmora::test {

// Signed, so that a caller can subtract two readings and get a negative result when the heap
// shrank.
std::int64_t heapBytesInUse() noexcept
{
#if defined(VELMORA_TEST_ASAN) || defined(VELMORA_TEST_TSAN)
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    // glibc reports blocks it mapped separately with mmap in hblkhd, not in uordblks, so large
    // buffers show only in the sum.
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

} // namespace velmora::test
