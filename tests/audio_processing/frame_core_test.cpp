/*
 * Checks an overlap-add FFT frame core by its numbers: transform sizes, window normalisation,
 * silence after a reset, and audio that passes through unchanged. Samples enter a ring, the newest
 * window becomes a spectrum, and inverse frames are summed and read out in order. The tests that
 * move audio call configure, setWindow and reset first. Channels share the input and output
 * positions, so both are served before an advance.
 */
#include "audio_processing/time_stretch/frame_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace velmora {
namespace {

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);
    return x;
}

TEST(SpectralFrameCore, FftSizeFollowsTheWindow)
{
    EXPECT_EQ(SpectralFrameCore::fftSizeForWindow(5292), 6144u);
    EXPECT_EQ(SpectralFrameCore::fftSizeForWindow(5760), 6144u);
    EXPECT_EQ(SpectralFrameCore::fftSizeForWindow(11520), 12288u);
    // Dividing out the twos leaves the odd part, which must be 1, 3 or 5. 6144 is 3 × 2048 and
    // passes; 5760 is 45 × 128, so that window has to grow to 6144.
    for (std::size_t w = 1; w < 20000; w += 7) {
        const std::size_t n = SpectralFrameCore::fftSizeForWindow(w);
        ASSERT_GE(n, w) << w;
        std::size_t odd = n;
        while (odd % 2 == 0)
            odd /= 2;
        ASSERT_TRUE(odd == 1 || odd == 3 || odd == 5) << w << " gives " << n;
    }
}

TEST(SpectralFrameCore, WindowCentresAndPerPhaseNormalisation)
{
    struct Case {
        std::size_t window, hop, centre;
    };
    // The last two windows are not whole multiples of their hop: 2646 is 4 × 661 + 2, so phases 0
    // and 1 sum five taps and the rest four. Their centres are not plain halves either: 1324, not
    // 1323.
    const Case cases[] = {{5292, 1323, 2646}, {5760, 1440, 2880}, {64, 16, 32}, {2646, 661, 1324}, {1323, 330, 659}};
    for (const Case& c : cases) {
        SCOPED_TRACE("W = " + std::to_string(c.window) + ", hop = " + std::to_string(c.hop));
        SpectralFrameCore core;
        core.configure(1, 1, c.window, c.hop + 1);
        core.setWindow(c.hop);
        EXPECT_EQ(core.analysisCentre(), c.centre);
        EXPECT_EQ(core.synthesisCentre(), c.centre);
        EXPECT_EQ(core.analysisWindow(), core.synthesisWindow());
        // A sample passes through both windows, which are equal, so its weight is the square.
        // Squares one hop apart must add to 1, or the output level would ripple with the hop.
        for (std::size_t phase = 0; phase < c.hop; ++phase) {
            double sum = 0;
            for (std::size_t i = phase; i < c.window; i += c.hop)
                sum += static_cast<double>(core.synthesisWindow()[i]) * core.synthesisWindow()[i];
            ASSERT_NEAR(sum, 1.0, 1e-5) << "phase " << phase;
        }
    }
}

TEST(SpectralFrameCore, ReadingRightAfterResetGivesZeros)
{
    SpectralFrameCore core;
    core.configure(2, 2, 64, 17);
    core.setWindow(16);
    core.reset(0.1f);
    float out[64];
    for (int c = 0; c < 2; ++c) {
        core.readOutput(c, 0, 64, out);
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
    }
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_GE(core.normaliserAt(i), SpectralFrameCore::normaliserFloor);
}

// Feeds hop samples, analyses and synthesises every channel with the spectra
// untouched, reads hop samples: the input comes back delayed by the window
// geometry once the overlap is complete.
TEST(SpectralFrameCore, UnchangedSpectraReproduceTheInput)
{
    struct Case {
        std::size_t window, hop;
    };
    for (const Case& c : {Case{64, 16}, Case{5292, 1323}, Case{2646, 661}, Case{1000, 250}}) {
        SCOPED_TRACE("W = " + std::to_string(c.window));
        SpectralFrameCore core;
        core.configure(2, 2, c.window, c.hop + 1);
        core.setWindow(c.hop);
        core.reset(0.1f);
        const std::size_t total = c.window * 8;
        const std::vector<float> in[2] = {noise(total, 1), noise(total, 2)};
        std::vector<float> out[2] = {std::vector<float>(total), std::vector<float>(total)};
        std::size_t fed = 0, read = 0;
        while (fed + c.hop <= total) {
            for (int ch = 0; ch < 2; ++ch)
                core.writeInput(ch, 0, c.hop, in[ch].data() + fed);
            core.advanceInput(c.hop);
            fed += c.hop;
            for (int ch = 0; ch < 2; ++ch)
                core.analyse(ch, 0);
            for (int ch = 0; ch < 2; ++ch)
                core.synthesise(ch);
            for (std::size_t i = 0; i < c.hop; ++i) {
                for (int ch = 0; ch < 2; ++ch)
                    core.readOutput(ch, 0, 1, out[ch].data() + read);
                core.advanceOutput(1);
                ++read;
            }
        }
        // Output sample j is the input at j - (W - analysisCentre) + ... find the delay.
        const std::size_t delay = c.window - core.analysisCentre() + core.synthesisCentre() - c.hop;
        for (int ch = 0; ch < 2; ++ch) {
            double worst = 0;
            // Early output lacks some overlapping frames, so two windows are skipped. That also
            // keeps the unsigned j - delay from wrapping below zero.
            for (std::size_t j = 2 * c.window; j < read; ++j)
                worst = std::max(worst, static_cast<double>(std::abs(out[ch][j] - in[ch][j - delay])));
            EXPECT_LT(worst, 1e-5);
        }
        // After the last advance, position 0 still lacks the frame that begins there. One more
        // completes the overlap: the squares add to 1 and the inverse transform's gain of fftSize
        // remains.
        core.analyse(0, 0);
        core.synthesise(0);
        EXPECT_NEAR(core.normaliserAt(0), static_cast<float>(core.fftSize()), core.fftSize() * 1e-5);
    }
}

TEST(SpectralFrameCore, WritingAWholeRingWrapsOnceAndAnalysesTheNewestWindow)
{
    const std::size_t window = 64, hop = 16, history = window + hop + 1;
    SpectralFrameCore core;
    core.configure(1, 1, window, hop + 1);
    core.setWindow(hop);
    core.reset(0.1f);
    std::vector<float> ramp(history);
    // The ramp holds 1 to 81, so the newest 64 samples start at value 18.
    for (std::size_t i = 0; i < history; ++i)
        ramp[i] = static_cast<float>(i + 1);
    core.writeInput(0, 0, history, ramp.data());
    core.advanceInput(history);
    core.analyse(0, 0);

    SpectralFft fft;
    fft.prepareHalfBinReal(core.fftSize());
    std::vector<float> time(core.fftSize());
    fft.inverseHalfBin(core.spectrum(0), time.data());
    const std::size_t n = core.fftSize(), centre = core.analysisCentre();
    for (std::size_t j = 0; j < window; ++j) {
        // The frame is stored with its centre at index 0. Earlier samples land at the end with
        // their sign flipped, because a half-bin transform changes sign after n samples: with
        // centre 32, j = 31 is -time[n - 1].
        const float stored = j >= centre ? time[j - centre] : -time[n + j - centre];
        const float expected = ramp[history - window + j] * core.analysisWindow()[j] * static_cast<float>(n);
        ASSERT_NEAR(stored, expected, std::abs(expected) * 1e-4 + 1e-3) << j;
    }
}

} // namespace
} // namespace velmora
