#pragma once

// What the EQ's display reads of the audio passing through it: the newest
// 16,384 samples before and after the EQ (mono sums), written by the audio
// thread only while a display is attached. Lock-free: the rings are relaxed
// atomic floats, `written` is published with release order after each block.

#include <array>
#include <atomic>
#include <cstdint>

namespace velmora {

struct EqAnalyzerTap {
    static constexpr std::size_t ringSize = 16384;

    std::array<std::atomic<float>, ringSize> input{};
    std::array<std::atomic<float>, ringSize> output{};
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::int32_t> attached{0};

    // Audio thread: the block's (left + right) / 2, or its one channel.
    void capture(std::array<std::atomic<float>, ringSize>& ring, const float* const* channels, int numChannels,
                 int frames) noexcept
    {
        if (numChannels < 1 || channels[0] == nullptr)
            return;
        const std::uint64_t start = written.load(std::memory_order_relaxed);
        const bool stereo = numChannels > 1 && channels[1] != nullptr;
        for (int i = 0; i < frames; ++i) {
            const float value = stereo ? (channels[0][i] + channels[1][i]) / 2.0f : channels[0][i];
            ring[(start + static_cast<std::uint64_t>(i)) % ringSize].store(value, std::memory_order_relaxed);
        }
    }

    void publish(int frames) noexcept
    {
        written.store(written.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(frames),
                      std::memory_order_release);
    }
};

} // namespace velmora
