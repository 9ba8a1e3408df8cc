#pragma once

// A float buffer whose memory comes zeroed from the operating system, for the
// stock effects' delay lines: clearing it again costs only the part written
// since the last clear. Every page is committed and touched when it is made, so
// the audio thread's first access to it takes no fault or trap. A large buffer
// given up is kept (up to 128 MiB in all) for the next one of its size, which
// then costs a clear instead of fresh pages. Made on the message thread (or an
// offline worker); cleared there or by the audio thread (a reset when the
// playhead jumps); read and written by the audio thread.

#include <cstddef>

namespace velmora {

class ZeroedSampleBuffer {
public:
    ZeroedSampleBuffer() = default;
    ~ZeroedSampleBuffer();
    ZeroedSampleBuffer(const ZeroedSampleBuffer&) = delete;
    ZeroedSampleBuffer& operator=(const ZeroedSampleBuffer&) = delete;

    // `length` zero samples in place of the old ones; throws std::bad_alloc
    // when the memory cannot be had (the old buffer is gone then, the size 0).
    void allocate(std::size_t length);
    // Zeroes samples [0, count) (limited to the size).
    void clearFirst(std::size_t count) noexcept;

    std::size_t size() const noexcept { return length; }
    bool empty() const noexcept { return length == 0; }
    float* data() noexcept { return samples; }
    const float* data() const noexcept { return samples; }
    float& operator[](std::size_t index) noexcept { return samples[index]; }
    const float& operator[](std::size_t index) const noexcept { return samples[index]; }

private:
    void release() noexcept;

    float* samples = nullptr;
    std::size_t length = 0;
    std::size_t mappedBytes = 0; // 0 when the memory came from calloc
};

} // namespace velmora
