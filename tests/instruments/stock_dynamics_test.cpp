// EQ, filter, compressor, limiter and saturation, measured on their outputs.

#include "instruments/stock_processor.h"

#include "tests/instruments/effect_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora {
namespace {

using tests::dftMagnitude;
using tests::impulse;
using tests::makeEffect;
using tests::run;
using tests::Stereo;

// Labels the engine in failure traces. The same flag goes to makeEffect, so the label matches the
// engine under test.
const char* engineName(bool studio)
{
    return studio ? "studio" : "classic";
}

// Converts an amplitude ratio to decibels, so 0.5 gives about -6.02. Zero gives minus infinity and
// a negative ratio gives NaN, so callers pass magnitudes or divide samples of equal sign.
double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}

// The two levels are separate so that a caller can feed opposite polarities or unequal channels.
Stereo constant(std::size_t frames, float left, float right)
{
    return {std::vector<float>(frames, left), std::vector<float>(frames, right)};
}

// The spectrum of an impulse response is the frequency response, so one run per setting is enough
// to check the reported curve at every test frequency.
TEST(StockEq, MeasuredResponseMatchesEqResponseDb)
{
    struct Setting {
        float low, mid, high, frequency;
        double rate;
    };
    // The last row asks for 10000 Hz at a rate of 22050, where 0.4 of the rate is 8820 Hz, so the
    // limit is in force there. The second row sets neighbouring bands to opposite extremes.
    const Setting settings[]{{6.0f, -9.0f, 4.5f, 2500.0f, 48000.0},
                             {-18.0f, 18.0f, -12.0f, 180.0f, 44100.0},
                             {12.0f, 7.0f, 18.0f, 10000.0f, 22050.0}}; // mid and high limited to 0.4 of the rate
    const double frequencies[]{25.0,   60.0,   120.0,  400.0,   1000.0,  2500.0,
                               4000.0, 7000.0, 9000.0, 10500.0, 15000.0, 20000.0};
    for (const auto& s : settings)
        for (const bool studio : {false, true}) {
            SCOPED_TRACE(std::string(engineName(studio)) + " at " + std::to_string(s.rate));
            auto eq = makeEffect(
                "eq", studio, {{"low", s.low}, {"mid", s.mid}, {"high", s.high}, {"frequency", s.frequency}}, s.rate);
            // The response has to die away within these 32768 samples, about 0.68 s at 48 kHz,
            // because a tail cut off early would show up as an error in the measured spectrum.
            const Stereo response = run(*eq, impulse(32768));
            for (const double f : frequencies) {
                // Nothing can be measured at or above half the rate. At 22050 Hz that is 11025 Hz,
                // so 10500 is still tested while 15000 and 20000 are skipped.
                if (f >= s.rate / 2.0)
                    continue;
                const double measured = toDb(dftMagnitude(response.left, f, s.rate));
                EXPECT_NEAR(measured, eq->eqResponseDb(f), 0.1) << f << " Hz";
                // Left and right are held to 0.001 dB of each other, a hundred times tighter than
                // the match with the curve, because both channels should get the same filtering.
                EXPECT_NEAR(toDb(dftMagnitude(response.right, f, s.rate)), measured, 1e-3) << f << " Hz";
            }
        }

    // A processor of another kind has no EQ curve and reports exactly 0 dB.
    StockProcessor other("delay");
    EXPECT_EQ(other.eqResponseDb(1000.0), 0.0);
    auto eq = makeEffect("eq", true, {{"low", 6.0f}}, 48000.0);
    // Both ends of the range, 0 Hz and half the rate, give exactly 0 dB. At 0 Hz this is a fixed
    // answer and not the curve, since the low shelf is raised by 6 dB here.
    EXPECT_EQ(eq->eqResponseDb(0.0), 0.0);
    EXPECT_EQ(eq->eqResponseDb(24000.0), 0.0);
    EXPECT_NEAR(eq->eqResponseDb(20.0), 6.0, 0.1); // deep in the low shelf
}

// Compares sample by sample and not by spectrum, so a delay or a phase shift would fail as well as
// a change of level. It relies on the default band gains being flat.
TEST(StockEq, FlatSettingsAreTransparent)
{
    for (const bool studio : {false, true}) {
        auto eq = makeEffect("eq", studio);
        const Stereo input = tests::sine(4096, 997.0, 0.8, 48000.0);
        const Stereo output = run(*eq, input);
        for (std::size_t i = 0; i < input.left.size(); ++i)
            ASSERT_NEAR(output.left[i], input.left[i], 1e-6) << engineName(studio) << " " << i;
    }
}

TEST(StockFilter, ClassicModesPassAndStopWhereTheyShould)
{
    struct Case {
        float mode;
        double passHz, stopHz;
    };
    // Each row names a frequency that must pass and one that must be stopped: low-pass, high-pass,
    // band-pass. The last row shows that the classic engine does not blend modes: 0.4 has to
    // behave as 0.
    const Case cases[]{{0.0f, 100.0, 15000.0}, {1.0f, 15000.0, 100.0}, {2.0f, 1000.0, 20.0}, {0.4f, 100.0, 15000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto filter = makeEffect("filter", false, {{"mode", c.mode}, {"cutoff", 1000.0f}, {"resonance", 0.0f}});
        const Stereo response = run(*filter, impulse(16384));
        const double pass = toDb(dftMagnitude(response.left, c.passHz, 48000.0));
        const double stop = toDb(dftMagnitude(response.left, c.stopHz, 48000.0));
        // The band-pass is allowed 0.5 dB of loss at its centre, the other modes 0.2 dB in their
        // pass band.
        EXPECT_GT(pass, c.mode == 2.0f ? -0.5 : -0.2);
        EXPECT_LT(stop, -25.0);
    }
    // Mix 0 is the dry signal.
    auto dry = makeEffect("filter", false, {{"mix", 0.0f}, {"cutoff", 200.0f}});
    const Stereo input = tests::sine(1024, 5000.0, 0.5, 48000.0);
    // Exact equality is intended: at mix 0 not even rounding may alter a sample.
    EXPECT_EQ(run(*dry, input).left, input.left);
}

TEST(StockFilter, StudioModeMorphsBetweenItsOutputs)
{
    const Stereo input = tests::sine(4096, 700.0, 0.5, 48000.0);
    // Builds a new filter for each mode, so no state left by one run can colour the next.
    const auto through = [&](float mode) {
        auto filter = makeEffect("filter", true, {{"mode", mode}, {"cutoff", 1200.0f}, {"resonance", 0.4f}});
        return run(*filter, input).left;
    };
    const auto low = through(0.0f);
    const auto high = through(1.0f);
    // Halfway between modes 0 and 1 the output must be the plain average of the two, sample for
    // sample. That holds only while the mode weights the filter's outputs and leaves its inner
    // state alone.
    const auto half = through(0.5f);
    for (std::size_t i = 0; i < input.left.size(); ++i)
        ASSERT_NEAR(half[i], 0.5f * (low[i] + high[i]), 1e-6) << i;

    auto lowPass = makeEffect("filter", true, {{"mode", 0.0f}, {"cutoff", 1000.0f}, {"resonance", 0.0f}});
    const Stereo response = run(*lowPass, impulse(16384));
    EXPECT_NEAR(toDb(dftMagnitude(response.left, 50.0, 48000.0)), 0.0, 0.05);
    EXPECT_LT(toDb(dftMagnitude(response.left, 12000.0, 48000.0)), -35.0);
}

// The steady-state gain of the compressor for a constant input level.
double steadyGainDb(StockProcessor& compressor, double levelDb, bool sidechainLoud = false)
{
    // For example, -18 dB becomes an amplitude of about 0.126.
    const auto level = static_cast<float>(std::pow(10.0, levelDb / 20.0));
    // The right channel carries the inverted level. Both channels then have the same magnitude,
    // and the check below shows that they received the same gain with their signs kept. Only the
    // last sample is read, after the envelope has had 24000 samples to settle.
    const Stereo output = run(*&compressor, constant(24000, level, -level));
    (void)sidechainLoud;
    EXPECT_FLOAT_EQ(output.left.back(), -output.right.back());
    return toDb(output.left.back() / level);
}

// With x dB over the threshold, ratio R and knee W, the reduction is (1 - 1/R) x above the knee
// and (1 - 1/R)(x + W/2)^2 / (2W) inside it. A 6 dB knee around -18 therefore spans -21 to -15 dB.
TEST(StockCompressor, StaticCurveFollowsThresholdRatioAndKnee)
{
    struct Case {
        bool studio;
        float ratio, knee, makeup, mix;
        // The expected value is output over input, so makeup counts too: -7.5 + 6 = -1.5. The
        // parallel mix adds amplitudes and not decibels: 0.5 x 0.422 + 0.5 = 0.711, or about -2.96
        // dB.
        double levelDb, expectedDb;
    };
    // Threshold -18 dB throughout; fast attack and release so the envelope settles.
    const Case cases[]{
        {true, 4.0f, 6.0f, 0.0f, 1.0f, -18.0, -0.5625}, // at the threshold: (1 - 1/4) x 0.75 dB
        {true, 4.0f, 6.0f, 0.0f, 1.0f, -16.0, -1.5625}, // inside the knee: 0.75 x 5^2 / 12
        {true, 4.0f, 6.0f, 0.0f, 1.0f, -8.0, -7.5}, // above it: 10 dB over at 4:1
        {true, 4.0f, 6.0f, 0.0f, 1.0f, -28.0, 0.0}, // below it
        {true, 4.0f, 0.0f, 0.0f, 1.0f, -18.0, 0.0}, // hard knee
        {true, 1.0f, 6.0f, 0.0f, 1.0f, -3.0, 0.0}, // ratio 1: no reduction
        {true, 4.0f, 6.0f, 6.0f, 1.0f, -8.0, -1.5}, // makeup
        {true, 4.0f, 6.0f, 0.0f, 0.5f, -8.0, toDb(0.5 * std::pow(10.0, -7.5 / 20.0) + 0.5)}, // parallel mix
        {false, 4.0f, 6.0f, 0.0f, 1.0f, -18.0, 0.0}, // classic: hard knee, no mix
        {false, 4.0f, 6.0f, 0.0f, 0.0f, -8.0, -7.5},
        {false, 10.0f, 6.0f, 3.0f, 1.0f, -8.0, -6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(engineName(c.studio)) + " ratio " + std::to_string(c.ratio) + " level "
                     + std::to_string(c.levelDb));
        auto compressor = makeEffect("compressor", c.studio,
                                     {{"threshold", -18.0f},
                                      {"ratio", c.ratio},
                                      {"knee", c.knee},
                                      {"makeup", c.makeup},
                                      {"mix", c.mix},
                                      {"attack", 0.1f},
                                      {"release", 10.0f}});
        EXPECT_NEAR(steadyGainDb(*compressor, c.levelDb), c.expectedDb, 0.01);
    }
}

TEST(StockCompressor, ReportsItsLargestReductionOnce)
{
    auto compressor = makeEffect("compressor", false, {{"attack", 0.1f}, {"release", 10.0f}});
    run(*compressor, constant(4800, 1.0f, 1.0f)); // 18 dB over at 4:1
    // The default threshold is -18 dB and the default ratio 4, so a full-scale input is reduced by
    // 18 x 3/4 = 13.5 dB. The value is reported as a positive number.
    EXPECT_NEAR(compressor->takeGainReductionPeak(), 13.5f, 0.01f);
    // Reading the peak also clears it, so a second read with no audio in between returns zero.
    EXPECT_EQ(compressor->takeGainReductionPeak(), 0.0f);
}

TEST(StockCompressor, SidechainBusDrivesTheDetectorButOnlyMainChannelsChange)
{
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "sidechain on" : "sidechain off");
        auto compressor = makeEffect("compressor", true, {{"attack", 0.1f}, {"release", 10.0f}, {"knee", 0.0f}});
        // The sidechain is input bus 1 and must be switched on explicitly; the run without it
        // shows what happens otherwise.
        if (enabled)
            ASSERT_TRUE(compressor->getBus(true, 1)->enable());
        // Channels 0 and 1 are the main signal, 2 and 3 the sidechain. The loud pair is present in
        // both runs, so only the state of the bus can explain a difference.
        juce::AudioBuffer<float> buffer(4, 480);
        juce::MidiBuffer midi;
        const float quiet = static_cast<float>(std::pow(10.0, -30.0 / 20.0));
        // Processing works in place, so the input is written again before each block. Without
        // that, the gain would pile up from block to block.
        for (int block = 0; block < 20; ++block) {
            for (int i = 0; i < 480; ++i) {
                buffer.setSample(0, i, quiet);
                buffer.setSample(1, i, quiet);
                buffer.setSample(2, i, 1.0f);
                buffer.setSample(3, i, -1.0f);
            }
            compressor->processBlock(buffer, midi);
        }
        // At -30 dB the main signal lies below the -18 dB threshold and is left alone by itself.
        // The full-scale sidechain is 18 dB over, which gives 13.5 dB of reduction on both main
        // channels.
        EXPECT_NEAR(toDb(buffer.getSample(0, 479) / quiet), enabled ? -13.5 : 0.0, 0.01);
        EXPECT_NEAR(toDb(buffer.getSample(1, 479) / quiet), enabled ? -13.5 : 0.0, 0.01);
        EXPECT_EQ(buffer.getSample(2, 479), 1.0f);
        EXPECT_EQ(buffer.getSample(3, 479), -1.0f);
    }
}

TEST(StockCompressor, DetectorHighPassIgnoresLowFrequencies)
{
    // A loud 30 Hz tone: with the detector high-pass at 400 Hz it barely triggers the compressor.
    const Stereo input = tests::sine(48000, 30.0, 0.9, 48000.0);
    auto plain = makeEffect("compressor", true, {{"attack", 1.0f}});
    auto filtered = makeEffect("compressor", true, {{"attack", 1.0f}, {"sidechainHP", 400.0f}});
    run(*plain, input);
    run(*filtered, input);
    // The tone peaks at about -0.9 dB, 17.1 dB over the threshold, so full reduction would be near
    // 12.8 dB. The limit of 9 leaves room for a detector that does not hold the peak.
    EXPECT_GT(plain->takeGainReductionPeak(), 9.0f);
    EXPECT_LT(filtered->takeGainReductionPeak(), 0.5f);
}

TEST(StockLimiter, AnImpulseLeaves64SamplesLaterAtTheCeiling)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto limiter = makeEffect("limiter", studio, {{"ceiling", -6.0f}});
        // The reported latency has to equal the real delay measured below, because hosts use it to
        // line up tracks.
        EXPECT_EQ(limiter->getLatencySamples(), 64);
        const Stereo output = run(*limiter, impulse(1024, 1.0f, 100), 100);
        const float ceiling = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
        // The impulse enters at sample 100 and may appear only at 100 + 64 = 164. Gain changes
        // around it cannot show, since zero times any gain is exactly zero.
        for (std::size_t i = 0; i < output.left.size(); ++i)
            if (i == 164) {
                EXPECT_NEAR(output.left[i], ceiling, 1e-6);
                EXPECT_NEAR(output.right[i], ceiling, 1e-6);
            } else {
                ASSERT_EQ(output.left[i], 0.0f) << i;
            }
        EXPECT_NEAR(limiter->takeGainReductionPeak(), 6.0f, 1e-3f);
    }
}

TEST(StockLimiter, NeverExceedsItsCeilingOnALoudSignal)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto limiter = makeEffect("limiter", studio, {{"ceiling", -1.0f}, {"release", 10.0f}});
        // A loud chord with sudden bursts up to +12 dB.
        Stereo input{std::vector<float>(96000), std::vector<float>(96000)};
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < input.left.size(); ++i) {
            const double t = static_cast<double>(i) / 48000.0;
            // One stretch of 3000 samples in every three is four times louder, which is +12 dB.
            // The limiter meets sudden rises as well as recoveries.
            const double burst = (i / 3000) % 3 == 0 ? 4.0 : 1.0;
            // The unsigned arithmetic wraps by design and the seed is fixed, so each run gets the
            // same noise.
            noise = noise * 1664525u + 1013904223u;
            input.left[i] = static_cast<float>(
                burst * (0.7 * std::sin(6.2831853 * 110.0 * t) + 0.5 * std::sin(6.2831853 * 1733.0 * t)));
            // The shift leaves 24 bits; dividing by 2^23 and subtracting 1 maps them to -1 up to
            // just under 1.
            input.right[i] = static_cast<float>(burst * ((noise >> 8) / 8388608.0 - 1.0));
        }
        const Stereo output = run(*limiter, input, 333);
        const double ceiling = std::pow(10.0, -1.0 / 20.0);
        double loudest = 0.0;
        for (std::size_t i = 0; i < output.left.size(); ++i)
            loudest = std::max({loudest, std::abs(static_cast<double>(output.left[i])),
                                std::abs(static_cast<double>(output.right[i]))});
        // The small relative margin only covers float rounding of the ceiling.
        EXPECT_LE(loudest, ceiling * (1.0 + 1e-6));
        EXPECT_GT(loudest, ceiling * 0.95); // it limits, it does not just turn down
    }
}

TEST(StockSaturation, DryPathIsTheInputOneSampleLaterTimesTheOutputGain)
{
    const Stereo input = tests::sine(2048, 440.0, 0.9, 48000.0);
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        // Drive is set high on purpose: at mix 0 it must have no influence on the result.
        auto saturation = makeEffect("saturation", studio, {{"mix", 0.0f}, {"output", -6.0f}, {"drive", 20.0f}});
        EXPECT_EQ(saturation->getLatencySamples(), 1);
        const Stereo output = run(*saturation, input);
        const double gain = std::pow(10.0, -6.0 / 20.0);
        // The one-sample delay starts out empty, so the first output is exactly zero.
        EXPECT_EQ(output.left[0], 0.0f);
        for (std::size_t i = 1; i < input.left.size(); ++i)
            ASSERT_NEAR(output.left[i], input.left[i - 1] * gain, 1e-6) << i;
    }
}

TEST(StockSaturation, WetPathIsAlignedWithTheDryPathAndSaturates)
{
    // A quiet low tone is nearly linear: the wet path then equals the input one
    // sample later times sqrt(drive), in both engines.
    const Stereo quiet = tests::sine(4800, 50.0, 0.001, 48000.0);
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto saturation = makeEffect("saturation", studio, {{"mix", 1.0f}, {"drive", 12.0f}});
        const Stereo output = run(*saturation, quiet);
        // The square root halves the drive in decibels: 12 dB of drive becomes a gain of about
        // 1.995, or 6 dB.
        const double scale = std::sqrt(std::pow(10.0, 12.0 / 20.0));
        // The first 100 samples are left out so that the start-up of the wet path does not count.
        for (std::size_t i = 100; i < quiet.left.size(); ++i)
            ASSERT_NEAR(output.left[i], quiet.left[i - 1] * scale, 2e-6) << i;
    }
    // A loud tone is squashed: its third harmonic rises.
    auto saturation = makeEffect("saturation", true, {{"mix", 1.0f}, {"drive", 24.0f}});
    const Stereo output = run(*saturation, tests::sine(48000, 200.0, 0.8, 48000.0));
    // Both tones fit a whole number of cycles into 48000 samples, so neither leaks into the
    // other's measurement. For scale, a perfect square wave has a third harmonic of 1/3.
    EXPECT_GT(dftMagnitude(output.left, 600.0, 48000.0), 0.2 * dftMagnitude(output.left, 200.0, 48000.0));
}

} // namespace
} // namespace velmora
