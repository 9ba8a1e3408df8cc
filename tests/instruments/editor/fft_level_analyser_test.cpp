#include "instruments/editor/fft_level_analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace velmora {
namespace {

// The windowed DFT of one bin in double precision, as dB of a full-scale sine.
double referenceLevel(const std::vector<float>& samples, std::size_t bin)
{
    const std::size_t n = samples.size();
    std::complex<double> sum;
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        windowSum += w;
        sum += w * samples[i]
            * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(bin * i % n) / static_cast<double>(n));
    }
    return 20.0 * std::log10(std::max(std::abs(sum) * 2.0 / windowSum, 1.0e-7));
}

TEST(FftLevelAnalyser, MatchesADirectWindowedTransform)
{
    constexpr std::size_t n = 4096;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> samples(n);
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = noise(random) + 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 997.0 * i / 48000.0));
    FftLevelAnalyser analyser(n);
    std::vector<float> levels(n / 2 + 1);
    analyser.analyse(samples.data(), n, levels.data());
    for (const std::size_t bin : {std::size_t{0}, std::size_t{1}, std::size_t{85}, std::size_t{777}, n / 4, n / 2})
        EXPECT_NEAR(levels[bin], referenceLevel(samples, bin), 0.01) << bin;
}

TEST(FftLevelAnalyser, ReadsAFullScaleSineOnABinAsZeroDecibels)
{
    constexpr std::size_t n = 4096;
    struct Case {
        std::size_t bin;
        float amplitude;
        double expected;
    } cases[]{{64, 1.0f, 0.0}, {512, 0.5f, -6.0206}, {2000, 0.1f, -20.0}};
    FftLevelAnalyser analyser(n);
    std::vector<float> levels(n / 2 + 1);
    for (const auto& c : cases) {
        std::vector<float> samples(n);
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = c.amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * c.bin * i / n));
        analyser.analyse(samples.data(), n, levels.data());
        EXPECT_NEAR(levels[c.bin], c.expected, 0.01) << c.bin;
        EXPECT_LT(levels[c.bin + 3], -100.0f) << c.bin; // a periodic Hann leaks into one neighbour only
    }
    // Short input counts as silence beyond its end; silence is the floor.
    std::vector<float> none;
    analyser.analyse(none.data(), 0, levels.data());
    EXPECT_FLOAT_EQ(levels[10], -140.0f);
}

} // namespace
} // namespace velmora
