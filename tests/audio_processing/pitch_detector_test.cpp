/*
 * These tests feed windows of generated samples at 12 kHz to a detector built for one frequency
 * range and window length, and check the lags it derives, the pitch, the confidence and the level.
 * A window passes the level gate first and is then searched for its period, so a refused window
 * still reports its level. The detector keeps its work space between calls and may change the
 * window it is given, which is why tests that need a tone again pass a copy.
 */
#include "audio_processing/pitch/audio_pitch_detector.h"
#include "tests/support/pitch_tones.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Sums the partials with amplitudes 1, 1/2, 1/3 and so on before scaling, so with more than one
// partial the peak is not simply the amplitude argument.
std::vector<double> periodic(std::size_t length, double rate, double frequency, int harmonics = 1,
                             double amplitude = 0.5, double offset = 0.0)
{
    std::vector<double> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        double value = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            value += std::sin(2.0 * std::numbers::pi * frequency * k * static_cast<double>(i) / rate) / k;
        x[i] = amplitude * value + offset;
    }
    return x;
}

TEST(AudioPitchDetector, DerivesLagsAndTransformSizeFromTheWindow)
{
    struct Case {
        double minimumHz, maximumHz;
        std::size_t window, tauMax, compared, transform, tauMin;
    };
    // Lags are rate over frequency: 12000 / 60 = 200 at most and 12000 / 1000 = 12 at least. The
    // samples compared are 800 - 200 - 1 = 599, so that each stays inside the window at the
    // longest lag.
    for (const Case& c : {Case{60, 1000, 800, 200, 599, 2048, 12}, Case{30, 2000, 1600, 400, 1199, 4096, 6}}) {
        AudioPitchDetector detector(12000.0, c.minimumHz, c.maximumHz, c.window);
        EXPECT_EQ(detector.maximumLag(), c.tauMax);
        EXPECT_EQ(detector.comparedSamples(), c.compared);
        EXPECT_EQ(detector.transformSize(), c.transform);
        EXPECT_EQ(detector.minimumLag(), c.tauMin);
    }
}

// Sines and harmonic tones of known frequency come back within a few cents,
// with a confidence near 1; the DC offset is removed first.
TEST(AudioPitchDetector, FindsTheFundamentalOfSinesAndHarmonicTones)
{
    struct Case {
        double frequency;
        int harmonics;
        double offset;
    };
    const Case cases[] = {{82.41, 1, 0.0}, {110.0, 1, 0.2},   {220.0, 1, 0.0}, {261.63, 4, 0.0},
                          {440.0, 6, 0.0}, {523.25, 1, -0.1}, {880.0, 3, 0.0}, {97.0, 8, 0.0}};
    AudioPitchDetector detector(12000.0, 60.0, 1000.0, 800);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frequency) + " Hz, " + std::to_string(c.harmonics) + " partials");
        std::vector<double> window = periodic(800, 12000.0, c.frequency, c.harmonics, 0.4, c.offset);
        const AudioPitchEstimate estimate = detector.detect(window.data(), 0.001);
        ASSERT_TRUE(estimate.voiced);
        // Whole lags are too coarse for this tolerance: 440 Hz has a period of 27.27 samples, and
        // 27 would read as 444.4 Hz, 17 cents sharp. The lag has to be refined between samples.
        EXPECT_NEAR(estimate.pitch, testing::midiOf(c.frequency), 0.05);
        EXPECT_GT(estimate.confidence, 0.84);
        EXPECT_LE(estimate.confidence, 1.0);
    }
}

// A tone whose fundamental is weaker than its second partial still reads at
// the fundamental, not an octave up.
TEST(AudioPitchDetector, WeakFundamentalStillGivesTheFundamental)
{
    std::vector<double> window(800);
    // The partials share a period of 80 samples. At 40, the period of the strong 300 Hz partial,
    // the 150 and 450 Hz ones are inverted, so that lag must not win.
    for (std::size_t i = 0; i < window.size(); ++i) {
        const double t = static_cast<double>(i) / 12000.0;
        window[i] = 0.15 * std::sin(2.0 * std::numbers::pi * 150.0 * t)
            + 0.4 * std::sin(2.0 * std::numbers::pi * 300.0 * t) + 0.2 * std::sin(2.0 * std::numbers::pi * 450.0 * t);
    }
    AudioPitchDetector detector(12000.0, 60.0, 1000.0, 800);
    const AudioPitchEstimate estimate = detector.detect(window.data(), 0.001);
    ASSERT_TRUE(estimate.voiced);
    EXPECT_NEAR(estimate.pitch, testing::midiOf(150.0), 0.05);
}

TEST(AudioPitchDetector, GatesOnTheLevelAndRefusesFrequenciesOutsideTheRange)
{
    AudioPitchDetector detector(12000.0, 60.0, 1000.0, 800);
    // A constant window has level 0 after its mean is removed.
    std::vector<double> constant(800, 0.3);
    // A threshold of 0 gates nothing out, so a window without any variation has to come out
    // unvoiced by itself.
    AudioPitchEstimate estimate = detector.detect(constant.data(), 0.0);
    EXPECT_NEAR(estimate.level, 0.0, 1e-12);
    EXPECT_FALSE(estimate.voiced);

    std::vector<double> tone = periodic(800, 12000.0, 220.0);
    // Kept untouched, because the threshold tests below need the level to come out identical to
    // the last bit on each call.
    std::vector<double> copy = tone;
    const double level = detector.detect(copy.data(), 0.0).level;
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.01);
    copy = tone;
    estimate = detector.detect(copy.data(), level); // equal to the threshold: analysed
    EXPECT_TRUE(estimate.voiced);
    copy = tone;
    estimate = detector.detect(copy.data(), std::nextafter(level, 1.0)); // just above: gated
    EXPECT_FALSE(estimate.voiced);
    EXPECT_EQ(estimate.pitch, 0.0);
    EXPECT_EQ(estimate.confidence, 0.0);
    // A gated window still carries its measured level; only pitch and confidence are zero.
    EXPECT_EQ(estimate.level, level);

    // 1,500 Hz is above the range's 1,000 Hz.
    std::vector<double> high = periodic(800, 12000.0, 1500.0);
    // The period is 8 samples, below the minimum lag of 12. Lag 16 fits the tone as well and would
    // read as 750 Hz, inside the range, but must not be reported.
    estimate = detector.detect(high.data(), 0.001);
    EXPECT_FALSE(estimate.voiced);
    EXPECT_EQ(estimate.pitch, 0.0);
}

TEST(AudioPitchDetector, DetectAllocatesNothing)
{
    AudioPitchDetector detector(12000.0, 30.0, 2000.0, 1600);
    std::vector<double> window = periodic(1600, 12000.0, 196.0, 3);
    // Starts after the detector and the window have taken their memory, so only the calls are
    // counted; the first is included, and would show work space that is set up late.
    test::AllocationCounter counter;
    for (int i = 0; i < 4; ++i)
        detector.detect(window.data(), 0.001);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace velmora
