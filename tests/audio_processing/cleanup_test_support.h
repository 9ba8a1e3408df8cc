#pragma once

// Sources and measurements for the audio cleanup tests: resident float assets
// built from a per-sample function, whole-window reads, and the level of one
// frequency measured by a direct DFT bin over a stretch of whole cycles.

#include "tests/support/paused_media_workers.h"
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio_processing/cleanup/audio_cleanup.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/private_media_folder.h"

namespace velmora::testing {

// A resident float asset whose sample at (frame, channel) is `sampleAt`.
inline std::shared_ptr<const AudioAsset> cleanupAsset(std::uint64_t frames, int channels, int sampleRate,
                                                      const std::function<float(std::uint64_t, int)>& sampleAt,
                                                      std::string name = "Take 1")
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "cleanup-source";
    asset->name = std::move(name);
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    asset->pcmFloat.resize(static_cast<std::size_t>(frames * static_cast<std::uint64_t>(channels)));
    for (std::uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            asset->pcmFloat[static_cast<std::size_t>(f * channels + c)] = sampleAt(f, c);
    return asset;
}

inline AudioSourceRange wholeWindow(const std::shared_ptr<const AudioAsset>& asset)
{
    return AudioSourceRange{asset, 0, audioAssetFrameCount(*asset)};
}

// Interleaved samples of a window.
inline std::vector<float> readWindow(const std::shared_ptr<const AudioAsset>& asset, std::uint64_t start,
                                     std::uint64_t frames)
{
    std::vector<float> samples(static_cast<std::size_t>(frames * static_cast<std::uint64_t>(asset->channels)));
    readAudioAssetFrames(*asset, start, frames, samples.data());
    return samples;
}

// Amplitude of the sinusoid at `frequency` in one channel of interleaved
// samples, over [first, first + count): a DFT bin on whole cycles, so
// neighbouring whole-cycle components do not leak into it.
inline double amplitudeAt(const std::vector<float>& samples, int channels, int channel, std::uint64_t first,
                          std::uint64_t count, double frequency, double sampleRate)
{
    double re = 0.0;
    double im = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(first + i) / sampleRate;
        const double value = samples[static_cast<std::size_t>((first + i) * channels + channel)];
        re += value * std::cos(phase);
        im += value * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

inline double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// PCM files currently in this process's private media folder.
inline std::size_t privateMediaFileCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(privateMediaFolder()))
        ++count;
    return count;
}

} // namespace velmora::testing
