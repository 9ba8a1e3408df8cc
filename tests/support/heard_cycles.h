#pragma once

// Where cycles heard through a JACK server sit in the sound they should carry (a
// render, a signal played into a port): a heard cycle that is not silent must equal
// that sound sample for sample, one cycle further along for every cycle the server
// ran since the last one placed. A cycle the server itself dropped shows as misplaced.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/media/audio_asset.h"

namespace velmora::tests {

// `frames` frames whose every pair of neighbouring samples is unique, so a heard cycle
// tells where in the sound it was. Each is a whole multiple of 2^-23 within ±0.25, so
// a 24-bit file keeps it exactly.
inline std::vector<float> uniqueNoise(std::uint64_t frames)
{
    std::vector<float> samples;
    samples.reserve(frames);
    std::uint32_t state = 12345u;
    for (std::uint64_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const auto step = static_cast<std::int32_t>(state >> 11) - (1 << 20); // ±2^20
        samples.push_back(static_cast<float>(step) * 2.0f / 8388608.0f);
    }
    return samples;
}

// The same noise as a mono 48 kHz source.
inline std::shared_ptr<const AudioAsset> uniqueNoiseAsset(std::uint64_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "noise";
    asset->name = "Noise";
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->pcmFloat = uniqueNoise(frames);
    return asset;
}

struct HeardPlacement {
    std::size_t exact = 0; // where the sound had to be
    std::size_t silent = 0; // nothing reached the port
    std::size_t misplaced = 0; // anything else: a gap, a repeat or other samples
    std::string firstMisplaced;
};

inline std::uint64_t samplePairKey(const float* samples)
{
    std::uint32_t a = 0, b = 0;
    std::memcpy(&a, samples, sizeof a);
    std::memcpy(&b, samples + 1, sizeof b);
    return (static_cast<std::uint64_t>(a) << 32) | b;
}

// Cycles [first, last) of `heard`, each `frames` long, against `sound`.
inline HeardPlacement placeHeardCycles(const std::vector<float>& heard, std::size_t first, std::size_t last,
                                       std::size_t frames, const std::vector<float>& sound)
{
    std::unordered_map<std::uint64_t, std::size_t> where;
    for (std::size_t i = 0; i + 1 < sound.size(); ++i)
        if (sound[i] != 0.0f)
            where.emplace(samplePairKey(&sound[i]), i);
    HeardPlacement placement;
    bool placedBefore = false;
    std::size_t lastCycle = 0, lastOffset = 0;
    for (std::size_t c = first; c < last && (c + 1) * frames <= heard.size(); ++c) {
        const float* block = heard.data() + c * frames;
        if (std::all_of(block, block + frames, [](float s) { return s == 0.0f; })) {
            ++placement.silent;
            continue;
        }
        const auto found = where.find(samplePairKey(block));
        const bool equal = found != where.end() && found->second + frames <= sound.size()
            && std::equal(block, block + frames, sound.begin() + static_cast<std::ptrdiff_t>(found->second));
        const bool inStep = placedBefore && equal && found->second == lastOffset + (c - lastCycle) * frames;
        if (equal && (inStep || !placedBefore)) {
            ++placement.exact;
        } else {
            ++placement.misplaced;
            if (placement.firstMisplaced.empty())
                placement.firstMisplaced = "cycle " + std::to_string(c)
                    + (equal ? " at frame " + std::to_string(found->second) + " of the sound" : " not in the sound");
        }
        if (equal) {
            placedBefore = true;
            lastCycle = c;
            lastOffset = found->second;
        }
    }
    return placement;
}

} // namespace velmora::tests
