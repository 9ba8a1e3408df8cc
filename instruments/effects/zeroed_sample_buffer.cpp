#include "instruments/effects/zeroed_sample_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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

} // namespace

ZeroedSampleBuffer::~ZeroedSampleBuffer()
{
    release();
}

void ZeroedSampleBuffer::release() noexcept
{
    if (samples != nullptr) {
        if (mappedBytes > 0)
            unmapPages(samples, mappedBytes);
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
        samples = static_cast<float*>(mapZeroedPages(bytes));
        mappedBytes = bytes;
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
