/*
 * Turns a block of samples into a level for each frequency bin. The constructor works out the
 * window, the twiddle factors and the scale once; each analysis then overwrites the shared work
 * buffer, so one object must not run two analyses at the same time.
 */
#include "instruments/editor/fft_level_analyser.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace velmora {

FftLevelAnalyser::FftLevelAnalyser(std::size_t n) : window(n), twiddles(n / 2), work(n)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
        sum += window[i];
    }
    for (std::size_t i = 0; i < n / 2; ++i) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        twiddles[i] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    // A sine of amplitude 1 centred on a bin gives a magnitude of sum / 2, so 2 / sum brings it to
    // 1, which is 0 dB.
    amplitudeScale = sum > 0.0 ? static_cast<float>(2.0 / sum) : 0.0f;
}

void FftLevelAnalyser::analyse(const float* samples, std::size_t count, float* out) noexcept
{
    const std::size_t n = work.size();
    for (std::size_t i = 0; i < n; ++i)
        work[i] = {i < count ? window[i] * samples[i] : 0.0f, 0.0f};

    // Puts the input in bit-reversed order, with j counted from the top bit down: for n = 8, i =
    // 1, 2, 3 gives j = 4, 2, 6. The i < j test keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(work[i], work[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t half = length / 2;
        const std::size_t stride = n / length;
        for (std::size_t start = 0; start < n; start += length)
            for (std::size_t k = 0; k < half; ++k) {
                const auto t = twiddles[k * stride] * work[start + k + half];
                work[start + k + half] = work[start + k] - t;
                work[start + k] += t;
            }
    }
    // The 1.0e-7 floor keeps silence away from log10(0).
    for (std::size_t k = 0; k <= n / 2; ++k)
        out[k] = 20.0f * std::log10(std::max(std::abs(work[k]) * amplitudeScale, 1.0e-7f));
}

} // namespace velmora
