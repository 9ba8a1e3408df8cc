#include "instruments/effects/zeroed_sample_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace velmora {
namespace {

// Below this the allocator's zeroed memory is as cheap as fresh pages.
constexpr std::size_t mappedFromBytes = 256 * 1024;

void* mapZeroedPages(std::size_t bytes) noexcept
{
#if defined(_WIN32)
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    // Populated: the kernel commits the zero pages now instead of at the first write.
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
#endif
}

void unmapPages(void* pages, std::size_t bytes) noexcept
{
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, bytes);
#endif
}

// Writes one zero into every page, so fresh heap pages are committed here rather
// than on the audio thread. The volatile store cannot be dropped as a dead write.
void commitPages(float* samples, std::size_t count) noexcept
{
    constexpr std::size_t pageFloats = 4096 / sizeof(float);
    volatile float* touch = samples;
    for (std::size_t i = 0; i < count; i += pageFloats)
        touch[i] = 0.0f;
    if (count > 0)
        touch[count - 1] = 0.0f;
}

// Mapped buffers given up, kept for the next of the same size: a reload after an edit
// rebuilds every delay, and a kept ring, already touched, costs only its clearing,
// where fresh pages cost their first touch again. Bounded, so that a closed project
// does not hold on to its rings. Message thread or offline workers, never the audio
// thread: a mutex guards it.
class KeptPages {
public:
    // A kept, zeroed buffer of exactly `bytes`, or null.
    void* take(std::size_t bytes) noexcept
    {
        void* pages = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            const auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.bytes == bytes; });
            if (found == kept.end())
                return nullptr;
            pages = found->pages;
            keptBytes -= bytes;
            kept.erase(found);
        }
        std::memset(pages, 0, bytes);
        return pages;
    }

    // Keeps the buffer when there is room, else unmaps it.
    void give(void* pages, std::size_t bytes) noexcept
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (keptBytes + bytes <= maxKeptBytes) {
                try {
                    kept.push_back({pages, bytes});
                    keptBytes += bytes;
                    return;
                } catch (...) {
                    // No room to note it down: it goes back to the system.
                }
            }
        }
        unmapPages(pages, bytes);
    }

private:
    static constexpr std::size_t maxKeptBytes = std::size_t{128} << 20;
    struct Kept {
        void* pages;
        std::size_t bytes;
    };
    std::mutex mutex;
    std::vector<Kept> kept;
    std::size_t keptBytes = 0;
};

// Never destroyed: buffers in static objects may be given up after static destruction.
KeptPages& keptPages()
{
    static KeptPages* const pages = new KeptPages;
    return *pages;
}

} // namespace

ZeroedSampleBuffer::~ZeroedSampleBuffer()
{
    release();
}

void ZeroedSampleBuffer::release() noexcept
{
    if (samples != nullptr) {
        if (mappedBytes > 0)
            keptPages().give(samples, mappedBytes);
        else
            std::free(samples);
    }
    samples = nullptr;
    length = 0;
    mappedBytes = 0;
}

void ZeroedSampleBuffer::allocate(std::size_t count)
{
    release();
    if (count == 0)
        return;
    if (count > static_cast<std::size_t>(-1) / sizeof(float))
        throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(float);
    if (bytes >= mappedFromBytes) {
        mappedBytes = bytes;
        samples = static_cast<float*>(keptPages().take(bytes));
        if (samples == nullptr) {
            samples = static_cast<float*>(mapZeroedPages(bytes));
            // Populating commits the pages, but under a hypervisor that shadows the page
            // tables the process's first touch of each page still traps (measured at 3-14 us
            // a page: a block whose delays touched 256 fresh pages took 1.5 times its
            // deadline). The touch happens here instead, off the audio thread.
            if (samples != nullptr)
                commitPages(samples, count);
        }
    } else {
        samples = static_cast<float*>(std::calloc(count, sizeof(float)));
        if (samples != nullptr)
            commitPages(samples, count);
    }
    if (samples == nullptr) {
        mappedBytes = 0;
        throw std::bad_alloc();
    }
    length = count;
}

void ZeroedSampleBuffer::clearFirst(std::size_t count) noexcept
{
    if (samples != nullptr)
        std::memset(samples, 0, std::min(count, length) * sizeof(float));
}

} // namespace velmora
