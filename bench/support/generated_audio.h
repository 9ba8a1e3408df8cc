#pragma once

// The synthetic material the audio processing benchmarks run on: a resident
// float asset filled by a generator.

#include <cstdint>
#include <memory>
#include <string>

#include "storage/media/audio_asset.h"

namespace velmora::bench {

// A resident float asset "Bench" whose sample at each frame and channel is
// sample(frame, channel). The generator is asked frame by frame, channel by
// channel, so it may carry state (a phase, a random generator) between calls.
template <typename Generator>
std::shared_ptr<const AudioAsset> generatedAsset(std::string id, int sampleRate, int channels, std::uint64_t frames,
                                                 Generator sample)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = "Bench";
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    const auto width = static_cast<std::uint64_t>(channels);
    asset->pcmFloat.resize(frames * width);
    for (std::uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            asset->pcmFloat[f * width + static_cast<std::uint64_t>(c)] = sample(f, c);
    return asset;
}

} // namespace velmora::bench
