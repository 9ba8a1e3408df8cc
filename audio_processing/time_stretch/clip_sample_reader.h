#pragma once

#include "audio_processing/time_stretch/stretcher.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora {

struct AudioAsset;

// Reads one window of an audio asset, forwards or reversed, for the
// stretcher. Keeps one cached block of up to 65,536 frames aligned to a
// multiple of 65,536, so sequential reads cost one block load per block.
// The cache is allocated at construction; a cache miss reads the asset
// (a disk read for a disk-backed asset) and may throw its failure.
class ClipSampleReader final : public StretchSampleReader {
public:
    static constexpr std::int64_t blockFrames = 65536;

    // frameCount is the reader's window length from sourceStart (asset frames).
    ClipSampleReader(std::shared_ptr<const AudioAsset> asset, std::int64_t sourceStart, std::int64_t frameCount,
                     bool reversed = false);

    // 0 outside the window; a mono asset answers every channel.
    float sample(std::int64_t index, int channel) override;

    std::int64_t frameCount() const noexcept { return frames; }
    bool isReversed() const noexcept { return reversed; }
    std::int64_t cachedBlockStart() const noexcept { return cacheStart; }
    std::uint64_t blockLoads() const noexcept { return loads; }

private:
    std::shared_ptr<const AudioAsset> asset;
    std::int64_t sourceStart;
    std::int64_t frames;
    bool reversed;
    int channels;
    std::int64_t assetFrames;
    std::vector<float> cache;
    std::int64_t cacheStart = -1;
    std::uint64_t loads = 0;
};

} // namespace velmora
