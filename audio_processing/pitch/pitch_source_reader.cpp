/*
 * Loads and checks the blocks that sample() serves; the asset is held by reference, so it must
 * outlive the reader.
 */
#include "audio_processing/pitch/pitch_source_reader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora {

PitchSourceReader::PitchSourceReader(const AudioPitchSource& source)
    : asset(*source.asset),
      start(source.start),
      length(source.length),
      channels(static_cast<std::uint64_t>(std::max(1, source.asset->channels)))
{
    for (auto& slot : slots)
        slot.assign(static_cast<std::size_t>(blockFrames * channels), 0.0f);
}

void PitchSourceReader::load(int slot, std::uint64_t block)
{
    // Marked empty first: if the read or the finite check throws, the slot must not claim a block
    // whose data was overwritten.
    held[slot] = ~std::uint64_t(0);
    const std::uint64_t count = std::min(length - block, blockFrames);
    float* data = slots[slot].data();
    readAudioAssetFrames(asset, start + block, count, data);
    const std::uint64_t samples = count * channels;
    for (std::uint64_t i = 0; i < samples; ++i)
        if (!std::isfinite(data[i]))
            throw std::invalid_argument("Pitch source contains nonfinite audio.");
    held[slot] = block;
}

} // namespace velmora
