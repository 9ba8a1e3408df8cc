#pragma once

// Click material and an onset detector for the timing render tests: clicks are
// short decaying 1 kHz bursts at known frames; onsets are the peaks of a 5 ms
// energy envelope, so a burst smeared by the stretcher still has one clear peak.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "storage/media/audio_asset.h"

namespace velmora::testing {

// A resident float asset with a burst starting every `period` frames from `first`.
inline std::shared_ptr<const AudioAsset> clickAsset(std::string id, int rate, std::uint64_t frames, double period,
                                                    int channels = 1, double first = 0.0)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = "Clicks";
    asset->sampleRate = rate;
    asset->channels = channels;
    asset->pcmFloat.assign(frames * static_cast<std::uint64_t>(channels), 0.0f);
    for (double start = first; start < static_cast<double>(frames); start += period) {
        const auto s = static_cast<std::uint64_t>(std::llround(start));
        for (std::uint64_t f = s; f < std::min<std::uint64_t>(frames, s + static_cast<std::uint64_t>(0.03 * rate));
             ++f) {
            const double t = static_cast<double>(f - s) / rate;
            const auto value =
                static_cast<float>(0.8 * std::exp(-t * 150.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
            for (int c = 0; c < channels; ++c)
                asset->pcmFloat[f * static_cast<std::uint64_t>(channels) + static_cast<std::uint64_t>(c)] = value;
        }
    }
    return asset;
}

// Channel 0 of an asset's frames [first, first + count).
inline std::vector<float> channelOf(const AudioAsset& asset, std::uint64_t first, std::uint64_t count, int channel = 0)
{
    std::vector<float> interleaved(count * static_cast<std::uint64_t>(asset.channels));
    readAudioAssetFrames(asset, first, count, interleaved.data());
    std::vector<float> out(count);
    for (std::uint64_t f = 0; f < count; ++f)
        out[f] = interleaved[f * static_cast<std::uint64_t>(asset.channels) + static_cast<std::uint64_t>(channel)];
    return out;
}

// Frames where bursts begin: the rise of the 2 ms energy envelope through a
// quarter of its maximum, at least `spacing` frames apart.
inline std::vector<double> detectOnsets(const std::vector<float>& x, int rate, double spacingSeconds = 0.2)
{
    const std::size_t hop = static_cast<std::size_t>(rate / 500);
    std::vector<double> energy(x.size() / hop, 0.0);
    for (std::size_t i = 0; i < energy.size(); ++i)
        for (std::size_t k = 0; k < hop; ++k)
            energy[i] += static_cast<double>(x[i * hop + k]) * x[i * hop + k];
    const double top = energy.empty() ? 0.0 : *std::max_element(energy.begin(), energy.end());
    std::vector<double> onsets;
    const double spacing = spacingSeconds * rate;
    for (std::size_t i = 1; i < energy.size(); ++i)
        if (energy[i] >= 0.25 * top && energy[i - 1] < 0.25 * top) {
            const double at = static_cast<double>(i * hop);
            if (onsets.empty() || at - onsets.back() >= spacing)
                onsets.push_back(at);
        }
    return onsets;
}

// The largest distance in frames from each expected onset to the nearest found
// one, and from each found one to the nearest expected (so extra onsets count).
inline double onsetError(const std::vector<double>& found, const std::vector<double>& expected)
{
    auto nearest = [](const std::vector<double>& list, double value) {
        double best = 1e300;
        for (double v : list)
            best = std::min(best, std::abs(v - value));
        return best;
    };
    double worst = 0.0;
    for (double e : expected)
        worst = std::max(worst, nearest(found, e));
    for (double f : found)
        worst = std::max(worst, nearest(expected, f));
    return worst;
}

} // namespace velmora::testing
