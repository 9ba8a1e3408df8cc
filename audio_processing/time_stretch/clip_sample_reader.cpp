/*
 * Serves single samples of an asset window by mapping each index to an asset frame, mirrored when
 * reversed, and reading it from one cached block of interleaved frames.
 */
#include "audio_processing/time_stretch/clip_sample_reader.h"

#include "storage/media/audio_asset.h"

#include <algorithm>

namespace velmora {

ClipSampleReader::ClipSampleReader(std::shared_ptr<const AudioAsset> source, std::int64_t start, std::int64_t count,
                                   bool reverse)
    : asset(std::move(source)),
      sourceStart(start),
      frames(std::max<std::int64_t>(count, 0)),
      reversed(reverse),
      channels(asset ? std::max(asset->channels, 0) : 0),
      assetFrames(asset ? static_cast<std::int64_t>(audioAssetFrameCount(*asset)) : 0)
{
    cache.assign(static_cast<std::size_t>(blockFrames) * static_cast<std::size_t>(std::max(channels, 1)), 0.0f);
}

float ClipSampleReader::sample(std::int64_t index, int channel)
{
    if (index < 0 || index >= frames || channels <= 0 || channel < 0)
        return 0.0f;
    // In a reversed window of 10 frames, index 0 reads frame sourceStart + 9.
    if (reversed)
        index = frames - 1 - index;
    const std::int64_t frame = index + sourceStart;
    if (frame < 0 || frame >= assetFrames)
        return 0.0f;
    // Rounds down to a block boundary: frame 70000 lies in the block that starts at 65536.
    const std::int64_t block = frame / blockFrames * blockFrames;
    if (block != cacheStart) {
        const std::int64_t count = std::min(blockFrames, assetFrames - block);
        // Marked empty before the read, so that a read that throws cannot leave partly overwritten
        // data under the old block's number.
        cacheStart = -1;
        readAudioAssetFrames(*asset, static_cast<std::uint64_t>(block), static_cast<std::uint64_t>(count),
                             cache.data());
        cacheStart = block;
        ++loads;
    }
    const int sourceChannel = channels == 1 ? 0 : channel;
    if (sourceChannel >= channels)
        return 0.0f;
    return cache[static_cast<std::size_t>(frame - block) * static_cast<std::size_t>(channels)
                 + static_cast<std::size_t>(sourceChannel)];
}

} // namespace velmora
