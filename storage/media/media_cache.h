#pragma once

#include "storage/media/audio_asset.h"

#include <cstdint>

// The media service: one process-wide block cache of 384 entries of 65,536
// frames over every open disk PCM source, a prefetch worker (every 3 ms) that
// serves read-ahead requests, and a peak-overview worker (every 30 ms).

namespace velmora {

struct MediaStatistics {
    std::uint64_t mediaBytes = 0; // cache buffers plus peak overviews
    std::uint64_t missCount = 0; // realtime reads that found no cached block
    std::uint64_t residentBytes = 0; // resident audio budget total
};

// One sample of the asset (0 outside it). Any thread, including the audio thread:
// never blocks, allocates or locks. An uncached block reads as 0 and is requested.
float audioAssetSample(const AudioAsset& asset, std::uint64_t frame, std::uint32_t channel) noexcept;

// Largest absolute sample over the range (approximate for resident media, from
// the peak overview for disk media; 0 until the overview is built).
float audioAssetPeak(const AudioAsset& asset, std::uint64_t firstFrame, std::uint64_t frameCount,
                     std::uint32_t channel);

// Reads the blocks of the range into the cache (blocking; holds the cache lock
// and reads the file). firstFrame -1 serves the source's pending requests.
void prefetchPcmBlocks(const AudioPCMSource& source, std::int64_t firstFrame, std::uint64_t frameCount);

// Builds the source's peak overview once (the overview worker calls it).
void buildPeakOverview(const AudioPCMSource& source);

MediaStatistics mediaStatistics();

} // namespace velmora
