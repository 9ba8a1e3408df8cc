#pragma once

// Steady background noise: a mean power spectrum learned from a noise-only
// passage, then a spectral gate that attenuates every bin not clearly above
// that power, smoothed over frequency and time. 2,048-point frames of the
// packed real transform, periodic Hann window, hop 512.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio_processing/cleanup/audio_cleanup.h"

namespace velmora {

inline constexpr std::uint64_t noiseFftSize = 2048;
inline constexpr std::uint64_t noiseHop = 512;
inline constexpr std::size_t noiseBins = 1025;

struct AudioNoiseProfile {
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint64_t fftSize = noiseFftSize;
    std::vector<double> power; // bins 0 (DC) to 1,024 (Nyquist), unnormalised transform units
    double rmsLevel = 0.0;
    std::uint64_t frames = 0;
    std::string sourceIdentity;
    std::uint64_t sourceStart = 0;

    bool operator==(const AudioNoiseProfile&) const = default;
};

// w[i] = 0.5 − 0.5·cos(2πi/2,048), computed in double.
const std::array<float, noiseFftSize>& cleanupHannWindow();

// Measures the passage (2,048 frames to 120 seconds); reports 0 to 1.
AudioNoiseProfile learnNoiseProfile(const AudioSourceRange& passage, const AudioCleanupCallbacks& callbacks);

// Refuses a missing profile or one that does not fit the source's rate and
// channels or holds invalid values. Identity and start are not compared: a
// profile may be applied to any audio of the same format.
void acceptNoiseProfile(const AudioNoiseProfile* profile, const AudioSourceRange& source);

// The window of the new asset ("<name> — noise reduced"), or the source
// window when the profile is silent. Reports from progressBase to 1.
AudioSourceRange reduceSpectralNoise(const AudioSourceRange& source, const AudioCleanupOptions& options,
                                     const AudioNoiseProfile& profile, CleanupProgressReporter& reporter,
                                     double progressBase);

} // namespace velmora
