/*
 * Exercises SpectralStretcher on synthetic tones, noise and silence, checking timing, pitch,
 * level, formant settings, the peak list and repeatability. A typical test fills a VectorReader,
 * calls prepare(), makes its pitch or formant settings, and lets stretchWhole() prime and process
 * the whole source before it looks at the output or at the state left by the last frame. The tests
 * of changing ratios, held sources, the silence bypass and priming drive the stretcher directly,
 * because they need their own advances or positions. Each test makes its own stretchers, so no
 * state passes between tests.
 */
#include "audio_processing/time_stretch/stretcher.h"
#include "tests/audio_processing/stretch_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace velmora {
namespace {

using testing::VectorReader;

constexpr double rate = 44100.0;
// Exactly four hops (4 x 1,323), so tests with these sizes do not cover hops that fail to divide
// the window.
constexpr std::size_t window = 5292; // 0.12 s at 44.1 kHz
constexpr std::size_t hop = 1323; // 0.03 s

// Three tones with no common simple period, plus weak noise that puts some energy in every part of
// the spectrum. The seed fixes the noise, so different seeds give channels that differ only in
// their noise.
std::vector<float> musicLike(std::size_t frames, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> x = testing::sine(frames, 220.0, rate, 0.3);
    const std::vector<float> b = testing::sine(frames, 331.0, rate, 0.2, 1.0);
    const std::vector<float> c = testing::sine(frames, 1234.5, rate, 0.1, 2.0);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] += b[i] + c[i] + noise(gen);
    return x;
}

TEST(SpectralStretcher, StatesItsLatencyAndLeadForTheUsualSizes)
{
    struct Case {
        double rate;
        std::size_t window, hop, latency, fft;
    };
    // Latency and lead are both half the window, as in 5,292 / 2 = 2,646. The FFT is longer than
    // the window, and the first two rates share the size 6,144 although their windows differ.
    for (const Case& c : {Case{44100, 5292, 1323, 2646, 6144}, Case{48000, 5760, 1440, 2880, 6144},
                          Case{96000, 11520, 2880, 5760, 12288}}) {
        EXPECT_EQ(SpectralStretcher::windowLengthForRate(c.rate), c.window);
        EXPECT_EQ(SpectralStretcher::hopForRate(c.rate), c.hop);
        SpectralStretcher stretcher;
        stretcher.prepare(2, c.window, c.hop);
        EXPECT_EQ(stretcher.outputLatency(), c.latency);
        EXPECT_EQ(stretcher.inputLead(), c.latency);
        EXPECT_EQ(stretcher.fftSize(), c.fft);
        EXPECT_EQ(stretcher.binCount(), c.fft / 2);
    }
}

// The same reproduction at the other usual rates, in odd block sizes.
TEST(SpectralStretcher, RatioOneReproducesTheInputAtEveryUsualRate)
{
    for (double sampleRate : {48000.0, 96000.0}) {
        SCOPED_TRACE("rate " + std::to_string(sampleRate));
        const std::size_t frames = static_cast<std::size_t>(sampleRate * 1.5);
        std::vector<float> x = testing::sine(frames, 220.0, sampleRate, 0.4);
        const std::vector<float> y = testing::sine(frames, 3000.0, sampleRate, 0.2, 0.5);
        for (std::size_t i = 0; i < frames; ++i)
            x[i] += y[i];
        VectorReader reader({x});
        SpectralStretcher stretcher;
        stretcher.prepare(1, SpectralStretcher::windowLengthForRate(sampleRate),
                          SpectralStretcher::hopForRate(sampleRate));
        // Blocks of 333 do not divide the hops of 1,440 and 2,880, so frame boundaries fall at
        // changing places inside the blocks.
        const auto out = testing::stretchWhole(stretcher, reader, 1.0, 333);
        double worst = 0;
        // The output is compared at the same index as the source, which works because
        // stretchWhole() primes with the latency's pre-roll by default. The first latency is left
        // out.
        for (std::size_t j = stretcher.outputLatency(); j < frames; ++j)
            worst = std::max(worst, static_cast<double>(std::abs(out[0][j] - x[j])));
        EXPECT_LT(worst, 1e-5);
    }
}

// Primed like the timing render (one latency of pre-roll), the output lines
// up with the source; everything after the first latency is exact.
TEST(SpectralStretcher, RatioOneReproducesTheInputAfterTheLatency)
{
    // 441 is a third of a hop, 512 does not divide it, and 4,096 spans more than three hops, so a
    // single call has to run several frames.
    for (std::size_t block : {441u, 512u, 1u << 12}) {
        SCOPED_TRACE("block " + std::to_string(block));
        const std::size_t frames = 44100 * 2;
        VectorReader reader({musicLike(frames, 1), musicLike(frames, 2)});
        SpectralStretcher stretcher;
        stretcher.prepare(2, window, hop);
        const auto out = testing::stretchWhole(stretcher, reader, 1.0, block);
        const std::size_t latency = stretcher.outputLatency();
        for (int c = 0; c < 2; ++c) {
            double worst = 0, early = 0;
            for (std::size_t j = 0; j < frames; ++j) {
                // The conditional picks which maximum to update: errors before the latency go to
                // early, which has a loose bound, and the rest go to worst, which must be nearly
                // exact.
                const double error = std::abs(out[c][j] - reader.data[c][j]);
                (j < latency ? early : worst) = std::max(j < latency ? early : worst, error);
            }
            EXPECT_LT(worst, 1e-5);
            EXPECT_LT(early, 0.05);
        }
    }
}

// Shrunken windows (short sources), including hops that do not divide the
// window and so move the centres off W/2, keep the reproduction exact.
TEST(SpectralStretcher, ShrunkenWindowsStillReproduceTheInput)
{
    struct Case {
        std::size_t window, hop;
    };
    // 2,646 / 661 and 1,323 / 330 leave remainders of 2 and 3; the last two cases divide evenly,
    // down to a very small window.
    for (const Case& c : {Case{2646, 661}, Case{1323, 330}, Case{256, 64}, Case{64, 16}}) {
        SCOPED_TRACE("W = " + std::to_string(c.window) + ", hop = " + std::to_string(c.hop));
        const std::size_t frames = 20000;
        VectorReader reader({musicLike(frames, 7)});
        SpectralStretcher stretcher;
        stretcher.prepare(1, c.window, c.hop);
        const auto out = testing::stretchWhole(stretcher, reader, 1.0, 100);
        double worst = 0;
        // One more window than the latency is skipped before the comparison starts.
        for (std::size_t j = stretcher.outputLatency() + c.window; j < frames; ++j)
            worst = std::max(worst, static_cast<double>(std::abs(out[0][j] - reader.data[0][j])));
        EXPECT_LT(worst, 1e-4);
        // The stretcher is used again without a new prepare(), so this run relies on prime() to
        // start over at a new position. At ratio 1.7 there is no sample-by-sample reference, hence
        // only finiteness is checked.
        const auto stretched = testing::stretchWhole(stretcher, reader, 1.7, 100);
        for (float v : stretched[0])
            ASSERT_TRUE(std::isfinite(v));
    }
}

// Primed at the input lead alone, the spectral path keeps the timing: a tone
// burst comes out the stated latency later, at its own level.
TEST(SpectralStretcher, MinimalPrimingTrailsTheSourceByTheLatency)
{
    const std::size_t frames = 44100 * 2, onset = 30000, offset = 60000;
    std::vector<float> burst = testing::sine(frames, 440.0, rate, 0.5);
    for (std::size_t i = 0; i < frames; ++i)
        if (i < onset || i >= offset)
            burst[i] = 0.0f;
    VectorReader reader({burst});
    SpectralStretcher stretcher;
    stretcher.prepare(1, window, hop);
    // The final false leaves out the pre-roll, so the delay stays in the output.
    const auto out = testing::stretchWhole(stretcher, reader, 1.0, 512, false);
    const std::size_t latency = stretcher.outputLatency();
    // Starting values that fail both checks below if no sample passes the threshold.
    std::size_t first = frames, last = 0;
    // The threshold is half the amplitude. A 440 Hz period is about 100 samples, so the first and
    // last crossings lie close to the burst's edges, within the 200 samples allowed.
    for (std::size_t j = 0; j < frames; ++j)
        if (std::abs(out[0][j]) > 0.25f) {
            first = std::min(first, j);
            last = j;
        }
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(onset + latency), 200.0);
    EXPECT_NEAR(static_cast<double>(last), static_cast<double>(offset + latency), 200.0);
    // Measured one window after the delayed onset, from 37,938 to 54,322, well before the delayed
    // end at 62,646, so neither edge lowers the level. A sine of amplitude 0.5 has an RMS of about
    // 0.354.
    EXPECT_NEAR(testing::rms(out[0].data() + onset + latency + window, 16384), 0.5 / std::sqrt(2.0), 0.01);
}

// One time ratio (output length / source length) and the number of channels to run it with.
struct RatioCase {
    double ratio;
    int channels;
};

// The pitch of a stretched tone stays where it was, its level is kept, and
// a burst's onset moves with the time ratio.
TEST(SpectralStretcher, StretchedSineKeepsItsFrequencyAndTheTimingFollowsTheRatio)
{
    const RatioCase cases[] = {{0.8, 2}, {1.25, 2}, {0.5, 1}, {2.0, 1}, {3.0, 1}};
    for (const RatioCase& c : cases) {
        SCOPED_TRACE("ratio " + std::to_string(c.ratio));
        const std::size_t frames = 44100 * 3, onset = 20000;
        std::vector<std::vector<float>> data;
        for (int ch = 0; ch < c.channels; ++ch) {
            // Each channel has its own pitch, 440 Hz and then 550 Hz, so swapped or mixed channels
            // would fail the frequency check.
            std::vector<float> x = testing::sine(frames, 440.0 + 110.0 * ch, rate, 0.5);
            std::fill(x.begin(), x.begin() + onset, 0.0f);
            data.push_back(std::move(x));
        }
        VectorReader reader(data);
        SpectralStretcher stretcher;
        stretcher.prepare(c.channels, window, hop);
        const auto out = testing::stretchWhole(stretcher, reader, c.ratio, 512);
        ASSERT_EQ(out[0].size(), static_cast<std::size_t>(std::llround(frames * c.ratio)));

        std::size_t first = out[0].size();
        for (std::size_t j = 0; j < out[0].size(); ++j)
            if (std::abs(out[0][j]) > 0.25f) {
                first = j;
                break;
            }
        // The onset is looked for in channel 0 only. At ratio 3.0 it is expected near 60,000, give
        // or take half a window, since a stretched attack is not sample-exact.
        EXPECT_NEAR(static_cast<double>(first), onset * c.ratio, window / 2.0);

        // Skips the silence, two windows of source after the onset and one window of output, so
        // that only the steady tone is measured. At ratio 0.5 this gives 15,292 + 5,292 = 20,584.
        const std::size_t from = static_cast<std::size_t>((onset + 2 * window) * c.ratio) + window;
        // Guards the pointer arithmetic below: both measurements read 16,384 samples from here.
        ASSERT_LT(from + 16384, out[0].size());
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_NEAR(testing::dominantFrequency(out[ch].data() + from, 16384, rate), 440.0 + 110.0 * ch, 1.0);
            EXPECT_NEAR(testing::rms(out[ch].data() + from, 16384), 0.5 / std::sqrt(2.0), 0.05);
        }
    }
}

// The ratio may change with every block: a ramp from 0.6 to 1.8 keeps the pitch.
TEST(SpectralStretcher, RatioChangingEveryBlockKeepsThePitch)
{
    const std::size_t frames = 44100 * 4;
    VectorReader reader({testing::sine(frames, 440.0, rate, 0.5), testing::sine(frames, 550.0, rate, 0.5)});
    SpectralStretcher stretcher;
    stretcher.prepare(2, window, hop);
    const std::vector<StretchChannelSource> sources{{&reader, 0}, {&reader, 1}};
    StretchInput input{0, sources};
    const std::int64_t lead = static_cast<std::int64_t>(stretcher.inputLead());
    // Primed at the lead alone, as a changing ratio gives no single pre-roll. The output trails by
    // the latency, which does not matter because only the pitch is checked.
    stretcher.prime(input, lead);
    const std::size_t blocks = 300, block = 480;
    std::vector<float> out(blocks * block * 2);
    std::int64_t consumed = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        // On top of the ramp the ratio jumps by 0.15 either way, down on even blocks and up on odd
        // ones: block 0 runs at 0.45 and block 1 at 0.754.
        const double ratio = 0.6 + 1.2 * static_cast<double>(b) / blocks + ((b % 2) ? 0.15 : -0.15);
        // Block 0 takes in 1,067 source frames for its 480 output frames, the last block only 247.
        // All blocks together use roughly 135,000 of the 176,400 frames, so the tone does not run
        // out.
        const std::int64_t advance = std::llround(block / ratio);
        // consumed adds up the rounded advances themselves, so each block starts exactly where the
        // previous one ended.
        input.startOffset = lead + consumed;
        stretcher.process(input, advance, StretchOutput::interleaved(out.data() + b * block * 2, 2), block);
        consumed += advance;
    }
    std::vector<float> left(out.size() / 2), right(out.size() / 2);
    for (std::size_t j = 0; j < left.size(); ++j) {
        left[j] = out[2 * j];
        right[j] = out[2 * j + 1];
        ASSERT_TRUE(std::isfinite(left[j]) && std::isfinite(right[j]));
    }
    // Three places along the ramp, from low to high ratios; the last one ends at 126,384 of
    // 144,000 frames.
    for (std::size_t from : {20000u, 60000u, 110000u}) {
        EXPECT_NEAR(testing::dominantFrequency(left.data() + from, 16384, rate), 440.0, 1.5);
        EXPECT_NEAR(testing::dominantFrequency(right.data() + from, 16384, rate), 550.0, 1.5);
    }
}

TEST(SpectralStretcher, PitchRatioOrFrequencyMapMovesTheToneAndKeepsTheDuration)
{
    // A pitch setting and the frequency that a 440 Hz tone should come out at. A null map leaves
    // the shift to the ratio.
    struct Case {
        std::string name;
        float ratio;
        std::function<float(float)> map;
        double expected;
    };
    const Case cases[] = {
        {"ratio 1.5", 1.5f, nullptr, 660.0},
        {"ratio 0.75", 0.75f, nullptr, 330.0},
        {"octave map", 1.0f, [](float f) { return 2.0f * f; }, 880.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t frames = 44100 * 2;
        VectorReader reader({testing::sine(frames, 440.0, rate, 0.5)});
        SpectralStretcher stretcher;
        stretcher.prepare(1, window, hop);
        stretcher.setPitchRatio(c.ratio);
        stretcher.setFrequencyMap(c.map);
        const auto out = testing::stretchWhole(stretcher, reader, 1.0, 512);
        // Pitch settings must not change the length; that is the time ratio's job, and it is 1.0
        // here.
        ASSERT_EQ(out[0].size(), frames);
        EXPECT_NEAR(testing::dominantFrequency(out[0].data() + 3 * window, 16384, rate), c.expected, 2.0);
        EXPECT_FALSE(stretcher.peaks().empty());
    }
}

TEST(SpectralStretcher, FormantCorrectionRunsAndStaysFinite)
{
    const std::size_t frames = 44100;
    std::vector<float> x = testing::sine(frames, 220.0, rate, 0.3);
    const std::vector<float> h = testing::sine(frames, 440.0, rate, 0.2);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] += h[i];
    // Runs the same correction with a formant frequency of zero and with a small positive one.
    for (float formantFrequency : {0.0f, 0.01f}) {
        VectorReader reader({x});
        SpectralStretcher stretcher;
        stretcher.prepare(1, window, hop);
        stretcher.setPitchRatio(1.25f);
        stretcher.setFormantFollowsPitch(true);
        stretcher.setFormantRatio(1.1f);
        stretcher.setFormantFrequency(formantFrequency);
        const auto out = testing::stretchWhole(stretcher, reader, 1.0, 512);
        for (float v : out[0])
            ASSERT_TRUE(std::isfinite(v));
        // The input's RMS is about 0.25, so this low bound only rules out an output that has died
        // away; it says nothing about the level's accuracy.
        EXPECT_GT(testing::rms(out[0].data() + 2 * window, 8192), 0.01);
    }
}

TEST(SpectralStretcher, FormantCorrectionAfterLeadingDigitalSilenceStaysFinite)
{
    // The first frames see only zeros, so the automatic envelope width starts
    // at zero; the envelope erosion must not turn that into 0/0.
    const std::size_t frames = 44100;
    std::vector<float> x = testing::sine(frames, 220.0, rate, 0.3);
    // At ratio 1.0 stretchWhole() primes at 2,646 + 2,646 = 5,292, the length of this silence, so
    // nothing but zeros lies before the priming position.
    std::fill(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(window), 0.0f);
    struct Case {
        float pitchRatio;
        bool followsPitch;
        float formantRatio;
    };
    // The first case shifts the pitch with the formant ratio left at 1; the second moves the
    // formants alone at the original pitch.
    for (const Case c : {Case{1.25f, true, 1.0f}, Case{1.0f, false, 1.2f}}) {
        VectorReader reader({x});
        SpectralStretcher stretcher;
        stretcher.prepare(1, window, hop);
        stretcher.setPitchRatio(c.pitchRatio);
        stretcher.setFormantFollowsPitch(c.followsPitch);
        stretcher.setFormantRatio(c.formantRatio);
        const auto out = testing::stretchWhole(stretcher, reader, 1.0, 512);
        for (std::size_t i = 0; i < out[0].size(); ++i)
            ASSERT_TRUE(std::isfinite(out[0][i])) << "ratio " << c.pitchRatio << " sample " << i;
        EXPECT_GT(testing::rms(out[0].data() + 3 * window, 8192), 0.01);
    }
}

TEST(SpectralStretcher, PeaksFollowTheEnvelopeSmoothedByTwoDownAndUpRounds)
{
    // Reference: the bins' energies of the last frame, smoothed by the one-pole
    // filter twice from the top bin down and then up (state carried on), give
    // the runs above the envelope and so the peak list, value for value.
    const std::size_t frames = 30000;
    VectorReader reader({musicLike(frames, 9)});
    SpectralStretcher stretcher;
    stretcher.prepare(1, window, hop);
    const float pitchRatio = 1.5f;
    stretcher.setPitchRatio(pitchRatio);
    // The output is dropped: what counts is the state of the last frame, which bin() and peaks()
    // still hold afterwards.
    testing::stretchWhole(stretcher, reader, 1.0, 512);

    const std::size_t bins = stretcher.binCount();
    const float n = static_cast<float>(stretcher.fftSize());
    std::vector<float> sum(bins), envelope(bins);
    // sum keeps the raw energies for the comparison, while envelope is smoothed in place.
    for (std::size_t k = 0; k < bins; ++k)
        sum[k] = envelope[k] = stretcher.bin(0, k).energy;
    // With an FFT of 6,144 and a hop of 1,323 this is 1 / (2.322 + 1), about 0.301.
    const float a = 1.0f / (0.5f * n / static_cast<float>(hop) + 1.0f);
    // e is deliberately not reset between passes: each one starts from the value at which the
    // previous one ended, and a reset would change the bins near both ends.
    float e = 0.0f;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = bins; k-- > 0;)
            envelope[k] = e += (envelope[k] - e) * a;
        for (std::size_t k = 0; k < bins; ++k)
            envelope[k] = e += (envelope[k] - e) * a;
    }
    std::vector<StretchPeak> expected;
    for (std::size_t k = 0; k < bins;) {
        // The same strict test opens and extends a run, so each run holds at least one bin and has
        // a positive weight to divide by.
        if (!(sum[k] > envelope[k])) {
            ++k;
            continue;
        }
        // Energy-weighted mean of the bin indices, summed in double: energies 1 and 3 in bins 10
        // and 11 give 43 / 4 = 10.75.
        double weight = 0.0, moment = 0.0;
        for (; k < bins && sum[k] > envelope[k]; ++k) {
            weight += sum[k];
            moment += static_cast<double>(sum[k]) * static_cast<double>(k);
        }
        const float centroid = static_cast<float>(moment / weight);
        // Bin k stands for the frequency (k + 0.5) / n, so the half bin is added before scaling
        // and taken off afterwards. A centroid of 100 at ratio 1.5 goes to 150.25, not 150.
        expected.push_back({centroid, n * (pitchRatio * ((centroid + 0.5f) / n)) - 0.5f});
    }
    // Makes sure there is something to compare, since two empty lists would match as well.
    ASSERT_GT(expected.size(), 2u);
    const std::vector<StretchPeak>& peaks = stretcher.peaks();
    ASSERT_EQ(peaks.size(), expected.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // Compared exactly, so the reference above has to keep the same precision and order of
        // operations; even an equivalent formula could differ in the last bit.
        EXPECT_EQ(peaks[i].source, expected[i].source) << "peak " << i;
        EXPECT_EQ(peaks[i].target, expected[i].target) << "peak " << i;
    }
}

// Runs at ratio 0.9 so that real stretching takes place: phases may turn, but with no pitch shift
// each bin must map to itself and keep its magnitude.
TEST(SpectralStretcher, UnitSettingsKeepTheIdentityMapAndEachBinsMagnitude)
{
    const std::size_t frames = 30000;
    VectorReader reader({musicLike(frames, 3), musicLike(frames, 4)});
    SpectralStretcher stretcher;
    stretcher.prepare(2, window, hop);
    testing::stretchWhole(stretcher, reader, 0.9, 512);
    for (std::size_t k = 0; k < stretcher.binCount(); ++k) {
        ASSERT_EQ(stretcher.binMap()[k].source, static_cast<float>(k));
        ASSERT_EQ(stretcher.binMap()[k].amplitude, 1.0f);
        for (int c = 0; c < 2; ++c) {
            const StretchBin& b = stretcher.bin(c, k);
            const double in = std::hypot(b.currentRe, b.currentIm);
            const double out = std::hypot(b.outputRe, b.outputIm);
            // The relative part scales with the bin, and the small constant keeps bins near zero
            // from failing on rounding noise.
            ASSERT_NEAR(out, in, in * 1e-3 + 1e-6) << "bin " << k;
        }
    }
}

TEST(SpectralStretcher, RandomOffsetsOnlyAboveStretchTwoAndSeededDeterministically)
{
    const std::size_t frames = 20000;
    VectorReader reader({musicLike(frames, 5)});
    // Each run builds its own stretcher, so neither the generator's state nor the draw count
    // carries over. The shared reader gives the same samples each time.
    auto run = [&](double ratio, std::uint32_t seed, std::uint64_t& draws) {
        SpectralStretcher stretcher(seed);
        stretcher.prepare(1, window, hop);
        const auto out = testing::stretchWhole(stretcher, reader, ratio, 512);
        draws = stretcher.randomDrawCount();
        return out[0];
    };
    std::uint64_t draws = 0;
    // Ratios just below 2 and below 1 must not draw at all, so their output cannot depend on the
    // seed.
    run(1.9, 0, draws);
    EXPECT_EQ(draws, 0u);
    run(0.6, 0, draws);
    EXPECT_EQ(draws, 0u);
    std::uint64_t drawsA = 0, drawsB = 0, drawsC = 0;
    const auto a = run(3.0, 0, drawsA);
    const auto b = run(3.0, 0, drawsB);
    const auto c = run(3.0, 1, drawsC);
    EXPECT_GT(drawsA, 0u);
    EXPECT_EQ(drawsA, drawsB);
    // Equal seeds must match sample for sample; another seed has to change the audio, which shows
    // that the draws reach the output.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(SpectralStretcher, SilenceGivesNoPeaksAndSilentBinsStayZero)
{
    VectorReader reader({std::vector<float>(20000, 0.0f)});
    SpectralStretcher stretcher;
    stretcher.prepare(1, window, hop);
    // A ratio other than 1 would normally move bins. Without peaks there is nothing to move, so
    // the map must fall back to the identity.
    stretcher.setPitchRatio(1.5f);
    const auto out = testing::stretchWhole(stretcher, reader, 1.0, 512);
    EXPECT_TRUE(stretcher.peaks().empty());
    for (std::size_t k = 0; k < stretcher.binCount(); ++k) {
        ASSERT_EQ(stretcher.binMap()[k].source, static_cast<float>(k));
        ASSERT_EQ(stretcher.bin(0, k).outputRe, 0.0f);
        ASSERT_EQ(stretcher.bin(0, k).outputIm, 0.0f);
    }
    for (float v : out[0])
        ASSERT_EQ(v, 0.0f);
}

TEST(SpectralStretcher, HoldingTheSourceRunsNoAnalysisAfterTheFirstFrame)
{
    const std::size_t frames = 40000;
    VectorReader reader({testing::sine(frames, 440.0, rate, 0.5)});
    SpectralStretcher stretcher;
    stretcher.prepare(1, window, hop);
    const auto sources = std::vector<StretchChannelSource>{{&reader, 0}};
    StretchInput input{static_cast<std::int64_t>(stretcher.inputLead()), sources};
    stretcher.prime(input, 0);
    std::vector<float> out(hop * 4);
    // Moves the source away from the primed position; both calls below then hold it there with an
    // advance of 0.
    input.startOffset = 10000;
    // This single hop comes first so that the frame examined afterwards belongs to the second
    // call, which holds the source for four hops.
    stretcher.process(input, 0, StretchOutput::interleaved(out.data(), 1), hop);
    // Every frame of a held block sees no source movement.
    stretcher.process(input, 0, StretchOutput::interleaved(out.data(), 1), out.size());
    EXPECT_FALSE(stretcher.frameTimeMoved());
    // The total leaves room for just two steps besides the stretch steps, so extra work in a held
    // frame would break the equality.
    EXPECT_EQ(stretcher.currentFrameStepTotal(), stretcher.currentStretchStepCount() + 1 + 1);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(SpectralStretcher, LongSilenceBypassesAndPassesTheSourceThroughCyclically)
{
    SpectralStretcher stretcher;
    stretcher.prepare(1, window, hop);
    std::vector<float> quiet(2000, 1e-10f);
    // Values from 0 to 6e-10: quiet enough to count as silence, yet not all zero, so a source
    // passed through can be told from cleared output.
    for (std::size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = 1e-10f * static_cast<float>(i % 7);
    std::vector<float> signal = testing::sine(4 * window, 440.0, rate, 0.5);
    VectorReader reader({quiet});
    const auto sources = std::vector<StretchChannelSource>{{&reader, 0}};
    StretchInput input{0, sources};
    stretcher.prime(input, static_cast<std::int64_t>(stretcher.inputLead()));
    std::vector<float> out(1000);
    // Silent blocks are processed normally until 2 x W source samples of silence.
    std::size_t fed = 0;
    // The limit is 10,584 samples, so eleven blocks run and the last one takes the count to
    // 11,000. The stretcher is still active after that block; only the next call is bypassed.
    while (fed < 2 * window) {
        stretcher.process(input, 1000, StretchOutput::interleaved(out.data(), 1), 1000);
        fed += 1000;
        EXPECT_TRUE(stretcher.isActive());
    }
    // Asks for more output than input: 700 source frames have to fill 1,000, so output frame 700
    // is compared with quiet[0] again. The start offset was never advanced, so the span begins at
    // index 0.
    stretcher.process(input, 700, StretchOutput::interleaved(out.data(), 1), 1000);
    EXPECT_FALSE(stretcher.isActive());
    for (std::size_t j = 0; j < 1000; ++j)
        ASSERT_EQ(out[j], quiet[j % 700]);
    // With no source frames there is nothing to repeat, and the bypass has to write zeros.
    stretcher.process(input, 0, StretchOutput::interleaved(out.data(), 1), 100);
    for (std::size_t j = 0; j < 100; ++j)
        ASSERT_EQ(out[j], 0.0f);

    VectorReader loud({signal});
    const auto loudSources = std::vector<StretchChannelSource>{{&loud, 0}};
    StretchInput loudInput{0, loudSources};
    // One audible block is enough to end the bypass, with no new prime() in between.
    stretcher.process(loudInput, 1000, StretchOutput::interleaved(out.data(), 1), 1000);
    EXPECT_TRUE(stretcher.isActive());
}

TEST(SpectralStretcher, PrimingNeverReadsAtOrBeyondItsPosition)
{
    // Covers no history at all, less than half a window, exactly half a window, a whole window,
    // and a point deep inside the source.
    for (std::int64_t position : {0LL, 100LL, 2646LL, 5292LL, 20000LL}) {
        SCOPED_TRACE("position " + std::to_string(position));
        VectorReader reader({testing::sine(40000, 440.0, rate, 0.5)});
        SpectralStretcher stretcher;
        stretcher.prepare(1, window, hop);
        const auto sources = std::vector<StretchChannelSource>{{&reader, 0}};
        // Ensures that the range checked below comes from prime() alone.
        reader.clearReadRange();
        stretcher.prime(StretchInput{0, sources}, position);
        // A lead-in of zero consumes nothing beyond the seek fill.
        EXPECT_LT(reader.highestRead, position);
        // Priming near the start must not reach before index 0. For position 0 both checks
        // together pass only if nothing was read, which leaves the extremes as clearReadRange()
        // set them.
        EXPECT_GE(reader.lowestRead, 0);
    }
}

} // namespace
} // namespace velmora
