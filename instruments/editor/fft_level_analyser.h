#pragma once

// Levels by frequency of a fixed-size block for the EQ display: a periodic Hann
// window and an in-place radix-2 FFT, with every buffer made at construction so
// that an analysis never allocates. Levels are dB relative to a full-scale sine.

#include <complex>
#include <cstddef>
#include <vector>

namespace velmora {

class FftLevelAnalyser {
public:
    // size must be a power of two.
    explicit FftLevelAnalyser(std::size_t size);

    std::size_t size() const noexcept { return window.size(); }
    // Writes size / 2 + 1 levels in dB (at least -140) into out, which must hold them.
    // Samples beyond count are taken as 0.
    void analyse(const float* samples, std::size_t count, float* out) noexcept;

private:
    std::vector<float> window;
    std::vector<std::complex<float>> twiddles;
    std::vector<std::complex<float>> work;
    float amplitudeScale = 1.0f;
};

} // namespace velmora
