/*
 * Proves that the allocation counter used by the realtime tests notices C and C++ heap calls, and
 * that it ignores other threads. The first test runs a table of allocate-and-free functions, each
 * under a fresh counter that must read exactly one. The second makes two threads take turns
 * through atomic flags, so that a foreign allocation surely happens while the counter is alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <string>
#include <thread>

#include "tests/support/allocation_counter.h"

// The zero-allocation proofs of the realtime paths are only as good as the
// counter: in every build (plain, AddressSanitizer, ThreadSanitizer) it must see
// each way code reaches the heap, or those proofs would pass on a path that
// allocates.

namespace velmora {
namespace {

// Kept in a global so that the compiler cannot drop an allocation it can see freed.
void* volatile kept = nullptr;

// An alignment of 64 is above what plain operator new guarantees on common platforms, so new Wide
// goes through the aligned overloads, which are separate entry points.
struct alignas(64) Wide {
    char bytes[64];
};

TEST(AllocationCounter, SeesEveryHeapEntryPoint)
{
    struct Case {
        const char* name;
        std::function<void()> allocateAndFree;
    };
    const Case cases[] = {
        {"malloc",
         [] {
             kept = std::malloc(24);
             std::free(kept);
         }},
        {"calloc",
         [] {
             kept = std::calloc(3, 8);
             std::free(kept);
         }},
        {"realloc of null",
         [] {
             kept = std::realloc(nullptr, 24);
             std::free(kept);
         }},
        {"aligned_alloc",
         [] {
             kept = std::aligned_alloc(64, 128);
             std::free(kept);
         }},
        {"posix_memalign",
         [] {
             // posix_memalign writes its result through a void**, which cannot point at the
             // volatile global, hence the local pointer that is copied afterwards.
             void* p = nullptr;
             ASSERT_EQ(posix_memalign(&p, 64, 100), 0);
             kept = p;
             std::free(kept);
         }},
        {"memalign",
         [] {
             kept = memalign(64, 100);
             std::free(kept);
         }},
        {"strdup",
         [] {
             kept = strdup("a string");
             std::free(kept);
         }},
        {"new",
         [] {
             kept = new int(7);
             delete static_cast<int*>(kept);
         }},
        {"new[]",
         [] {
             kept = new char[40];
             delete[] static_cast<char*>(kept);
         }},
        {"nothrow new",
         [] {
             kept = new (std::nothrow) int(7);
             delete static_cast<int*>(kept);
         }},
        {"aligned new",
         [] {
             kept = new Wide;
             delete static_cast<Wide*>(kept);
         }},
        {"aligned new[]",
         [] {
             kept = new Wide[2];
             delete[] static_cast<Wide*>(kept);
         }},
        {"std::string",
         [] {
             // A hundred characters do not fit the string's internal buffer, so the constructor
             // has to go to the heap.
             std::string s(100, 'x');
             kept = s.data();
         }},
    };
    for (const Case& c : cases) {
        // The counter starts after the table and its std::function objects exist, so their own
        // allocations stay out. A count of exactly one also means that frees add nothing and that
        // a new which calls malloc inside is not counted twice.
        test::AllocationCounter counter;
        c.allocateAndFree();
        EXPECT_EQ(counter.count(), 1u) << c.name;
    }
}

TEST(AllocationCounter, CountsOnlyItsOwnThread)
{
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!go.load(std::memory_order_acquire))
            std::this_thread::yield();
        kept = std::malloc(24);
        std::free(kept);
        done.store(true, std::memory_order_release);
    });
    {
        test::AllocationCounter counter;
        // Released only once the counter exists, so the other thread's malloc falls within its
        // lifetime. Starting the thread, which may allocate here, happened earlier.
        go.store(true, std::memory_order_release);
        while (!done.load(std::memory_order_acquire))
            std::this_thread::yield();
        EXPECT_EQ(counter.count(), 0u);
        // An allocation on this thread shows that the counter was working all along; without it, a
        // counter that never counts would pass the zero check above.
        kept = std::malloc(24);
        std::free(kept);
        EXPECT_EQ(counter.count(), 1u);
    }
    other.join();
}

} // namespace
} // namespace velmora
