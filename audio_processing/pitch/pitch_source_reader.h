#pragma once

// Frames of a pitch source range through two slots of 65,536-frame blocks
// (interleaved floats), chosen by bit 16 of the frame index, so two
// neighbouring blocks stay loaded. Every sample of a block is checked when it
// is loaded; a non-finite one refuses with "Pitch source contains nonfinite
// audio.". Frames outside the range read 0. One thread at a time.

#include <cstdint>
#include <vector>

#include "audio_processing/pitch/audio_pitch_analysis.h"

namespace velmora {

class PitchSourceReader {
public:
    static constexpr std::uint64_t blockFrames = 65536;

    explicit PitchSourceReader(const AudioPitchSource& source);

    float sample(std::int64_t frame, int channel)
    {
        if (frame < 0 || static_cast<std::uint64_t>(frame) >= length)
            return 0.0f;
        const auto f = static_cast<std::uint64_t>(frame);
        const std::uint64_t block = f & ~(blockFrames - 1);
        const int slot = static_cast<int>((f >> 16) & 1);
        if (held[slot] != block)
            load(slot, block);
        return slots[slot][static_cast<std::size_t>((f - block) * channels + static_cast<std::uint64_t>(channel))];
    }

    int channelCount() const noexcept { return static_cast<int>(channels); }

private:
    void load(int slot, std::uint64_t block);

    const AudioAsset& asset;
    std::uint64_t start, length, channels;
    std::vector<float> slots[2];
    std::uint64_t held[2] = {~std::uint64_t(0), ~std::uint64_t(0)};
};

} // namespace velmora
