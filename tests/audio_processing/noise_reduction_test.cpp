/*
 * Checks noise profile learning and the spectral reduction that uses the profile, on synthetic
 * audio whose right answer can be computed. A profile is learned from a noise-only range or filled
 * in by hand, then handed to the cleanup together with the audio to clean, and the samples that
 * come back are measured against the input. Learned spectra are compared with a slow direct
 * transform, and the reduction with levels in decibels. Several tests end by requiring the
 * memory-render total to be zero, so they count on starting from zero and on no earlier test
 * leaving a reservation behind.
 */
#include "audio_processing/cleanup/cleanup_pipeline.h"
#include "audio_processing/cleanup/noise_reduction.h"
#include "storage/media/audio_budgets.h"
#include "tests/audio_processing/cleanup_test_support.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace velmora {
namespace {

using testing::amplitudeAt;
using testing::cleanupAsset;
using testing::decibels;
using testing::readWindow;
using testing::wholeWindow;
using tests::refusalOf;

// Gaussian noise of the given RMS, the same for every run.
std::vector<float> noise(std::size_t samples, double rms, unsigned seed)
{
    // The fixed seed makes a failing run repeatable with the same standard library. The standard
    // fixes the mt19937 sequence but not the algorithm of normal_distribution, so another library
    // may give other samples; the tolerances below must hold for any such draw.
    std::mt19937 generator(seed);
    std::normal_distribution<double> distribution(0.0, rms);
    std::vector<float> values(samples);
    for (float& value : values)
        value = static_cast<float>(distribution(generator));
    return values;
}

// Mean power spectrum of Hann-windowed 2,048-frame frames at the given starts,
// by a direct DFT in double, averaged over channels.
std::vector<double> referencePower(const std::vector<float>& samples, int channels,
                                   const std::vector<std::uint64_t>& starts)
{
    // Every start p needs (p + 2048) × channels interleaved samples behind it, and starts must not
    // be empty, because the sum is divided by its size at the end.
    std::vector<double> power(noiseBins, 0.0);
    // One turn of the unit circle in 2,048 steps. The exponent k × i may be wrapped modulo 2,048
    // because the root repeats after a full turn: k = 3, i = 1000 gives 3000, which is the same
    // root as 952.
    std::vector<std::complex<double>> roots(2048);
    for (std::size_t i = 0; i < 2048; ++i)
        roots[i] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(i) / 2048.0);
    for (std::uint64_t p : starts)
        for (int c = 0; c < channels; ++c)
            for (std::size_t k = 0; k < noiseBins; ++k) {
                std::complex<double> sum = 0;
                for (std::size_t i = 0; i < 2048; ++i) {
                    // Periodic Hann window: it divides by 2,048, not 2,047, so the weight is 0 at
                    // i = 0 and reaches exactly 1 at i = 1024. The symmetric form would shift the
                    // expected powers slightly.
                    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 2048.0);
                    sum += samples[(p + i) * channels + c] * w * roots[(k * i) % 2048];
                }
                // std::norm is the squared magnitude, so this adds power and not amplitude.
                // Dividing by the channel count here and by the number of starts below gives a
                // plain mean over both.
                power[k] += std::norm(sum) / channels;
            }
    for (double& value : power)
        value /= static_cast<double>(starts.size());
    return power;
}

TEST(NoiseProfile, FramesCoverThePassageWithTheLastEndingAtItsEnd)
{
    struct Case {
        std::uint64_t frames;
        int channels;
        std::vector<std::uint64_t> starts;
    };
    // Frames step by 512, and one more is added flush with the end when the steps do not land
    // there. With 2,660 frames the starts are 0 and 512; 1024 would need 3,072 frames, so the last
    // start is 2660 − 2048 = 612.
    const Case cases[] = {
        {2048, 1, {0}},
        {2049, 2, {0, 1}},
        {2048 + 512 + 100, 1, {0, 512, 612}},
    };
    for (const Case& c : cases) {
        const auto values = noise(c.frames * c.channels, 0.1, 7);
        // The 500 frames ahead of the passage hold a constant 1.0, ten times the noise's RMS.
        // Reading from the asset's start instead of the range's start would show up at once in the
        // low bins and in the RMS.
        const auto asset = cleanupAsset(c.frames + 500, c.channels, 44100, [&](std::uint64_t f, int ch) {
            return f >= 500 ? values[(f - 500) * c.channels + ch] : 1.0f;
        });
        const AudioNoiseProfile profile = learnNoiseProfile({asset, 500, c.frames}, {});
        EXPECT_EQ(profile.sampleRate, 44100u);
        EXPECT_EQ(profile.channels, static_cast<std::uint32_t>(c.channels));
        EXPECT_EQ(profile.fftSize, 2048u);
        EXPECT_EQ(profile.frames, c.frames);
        EXPECT_EQ(profile.sourceStart, 500u);
        EXPECT_EQ(profile.sourceIdentity, "cleanup-source");
        const std::vector<double> expected = referencePower(values, c.channels, c.starts);
        ASSERT_EQ(profile.power.size(), noiseBins);
        // The absolute part of the tolerance keeps bins with very little power from failing on
        // rounding alone.
        for (std::size_t k = 0; k < noiseBins; ++k)
            ASSERT_NEAR(profile.power[k], expected[k], 1e-4 * expected[k] + 1e-6) << c.frames << " bin " << k;
        // The expected level pools the samples of all channels into one RMS, without the Hann
        // window and without counting overlapped samples twice.
        double squares = 0.0;
        for (float value : values)
            squares += static_cast<double>(value) * value;
        EXPECT_NEAR(profile.rmsLevel, std::sqrt(squares / values.size()), 1e-9);
    }
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

TEST(NoiseProfile, PassageLengthIsLimitedAndProgressRunsToOne)
{
    // One second longer than the limit, so that the range of 120 seconds plus one frame still lies
    // inside the asset and is refused for its length alone. The 8 kHz rate keeps the asset at
    // 968,000 frames.
    const auto asset = cleanupAsset(8000 * 121, 1, 8000, [](std::uint64_t f, int) { return (f % 7) * 0.01f; });
    const std::string refused = "Select at least 2048 frames and at most 120 seconds of noise only.";
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { learnNoiseProfile({asset, 0, 2047}, {}); }), refused);
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { learnNoiseProfile({asset, 0, 8000 * 120 + 1}, {}); }), refused);

    std::vector<double> seen;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { seen.push_back(fraction); };
    // Exactly 960,000 frames, the longest passage that is accepted.
    learnNoiseProfile({asset, 0, 8000 * 120}, callbacks);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
    // The loop leaves out the last step, since the closing 1.0 may follow its predecessor by less
    // than 0.005. The spacing keeps a long passage to about 200 reports.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i)
        EXPECT_GE(seen[i] - seen[i - 1], 0.005) << i;
}

TEST(NoiseProfile, AcceptanceRefusesProfilesThatDoNotFit)
{
    const auto stereo = cleanupAsset(4096, 2, 48000, [](std::uint64_t, int) { return 0.0f; });
    // fftSize, rmsLevel and the source fields keep their defaults, so the first case also shows
    // that those defaults are acceptable.
    AudioNoiseProfile good;
    good.sampleRate = 48000;
    good.channels = 2;
    good.power.assign(noiseBins, 1.0);
    good.frames = 2048;
    const std::string format = "Learn a noise profile with this audio's sample rate and channel count.";
    const std::string incomplete = "The noise profile is incomplete or invalid.";
    const std::string values = "The noise profile contains invalid power values.";
    struct Case {
        const char* what;
        void (*change)(AudioNoiseProfile&);
        std::string expected;
    };
    // Each row breaks one thing, so the table fixes which message belongs to which field but not
    // which check comes first. The power of −1e-9 shows that even a tiny negative value gets no
    // allowance for rounding.
    const Case cases[] = {
        {"good", [](AudioNoiseProfile&) {}, "(no refusal)"},
        {"mono", [](AudioNoiseProfile& p) { p.channels = 1; }, format},
        {"rate", [](AudioNoiseProfile& p) { p.sampleRate = 44100; }, format},
        {"fft size", [](AudioNoiseProfile& p) { p.fftSize = 1024; }, format},
        {"bins", [](AudioNoiseProfile& p) { p.power.pop_back(); }, format},
        {"frames", [](AudioNoiseProfile& p) { p.frames = 2047; }, incomplete},
        {"rms NaN", [](AudioNoiseProfile& p) { p.rmsLevel = std::numeric_limits<double>::quiet_NaN(); }, incomplete},
        {"rms negative", [](AudioNoiseProfile& p) { p.rmsLevel = -1; }, incomplete},
        {"power negative", [](AudioNoiseProfile& p) { p.power[3] = -1e-9; }, values},
        {"power infinite", [](AudioNoiseProfile& p) { p.power[1024] = std::numeric_limits<double>::infinity(); },
         values},
        {"other source",
         [](AudioNoiseProfile& p) {
             // Where a profile was learned does not matter for acceptance: one from another
             // recording fits as long as its format does.
             p.sourceIdentity = "elsewhere";
             p.sourceStart = 99;
         },
         "(no refusal)"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        AudioNoiseProfile profile = good;
        c.change(profile);
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { acceptNoiseProfile(&profile, wholeWindow(stereo)); }),
                  c.expected)
            << c.what;
    }
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { acceptNoiseProfile(nullptr, wholeWindow(stereo)); }),
              "Learn a noise-only profile before reducing noise.");
}

// RMS of a channel over [first, first + count) after removing the sinusoid
// at `frequency` measured over the same whole-cycle stretch.
double rmsWithoutTone(const std::vector<float>& samples, std::uint64_t first, std::uint64_t count, double frequency,
                      double rate)
{
    // Projects the samples on a cosine and a sine. Over whole cycles the square of either averages
    // 1/2 and their product averages 0, hence the factor 2 / count. At 1 kHz and 48 kHz, 48,000
    // frames are 1,000 cycles; a stretch with a broken cycle would leave part of the tone in the
    // residual. Samples are indexed by frame, so the input must be mono.
    double re = 0.0;
    double im = 0.0;
    for (std::uint64_t i = first; i < first + count; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    re *= 2.0 / static_cast<double>(count);
    im *= 2.0 / static_cast<double>(count);
    double squares = 0.0;
    for (std::uint64_t i = first; i < first + count; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        // The phase is taken from the absolute index, as in the first pass, so the fitted sinusoid
        // lines up with the samples. On noise without a tone the fit is near zero and removes
        // almost nothing.
        const double residual = samples[i] - re * std::cos(phase) - im * std::sin(phase);
        squares += residual * residual;
    }
    return std::sqrt(squares / static_cast<double>(count));
}

TEST(SpectralNoiseReduction, NoiseFloorFallsAndTheToneKeepsItsLevel)
{
    // Two seconds of white noise only, then four of the same noise level
    // with a 1 kHz tone. The profile comes from the noise-only stretch.
    const int rate = 48000;
    // Noise of RMS 0.02 against a tone of RMS 0.3 / √2 = 0.212 puts the tone about 20.5 dB above
    // the whole noise floor.
    const auto hiss = noise(6 * rate, 0.02, 11);
    const auto source = cleanupAsset(6 * rate, 1, rate, [&](std::uint64_t f, int) {
        const double tone = f >= 2u * rate ? 0.3 * std::sin(2.0 * std::numbers::pi * 1000.0 * f / rate) : 0.0;
        return static_cast<float>(hiss[f] + tone);
    });
    const AudioNoiseProfile profile = learnNoiseProfile({source, 0, 2u * rate}, {});
    const auto before = readWindow(source, 0, 6 * rate);

    // The floor caps the attenuation; bins whose noise happens to peak above
    // sensitivity × the learned power open up, so the reduction reached stays
    // some dB short of the floor, the more so at a low sensitivity.
    struct Case {
        double reductionDb;
        double sensitivity;
        double leastDrop;
    };
    // The first two rows differ in sensitivity alone: raising it from 1.5 to 3.0 at 12 dB must
    // lift the drop reached from at least 7.5 dB to at least 10 dB.
    const Case cases[] = {{12.0, 1.5, 7.5}, {12.0, 3.0, 10.0}, {30.0, 3.0, 15.0}, {6.0, 1.5, 4.5}};
    for (const Case& c : cases) {
        AudioCleanupOptions options;
        options.noiseEnabled = true;
        options.noiseReductionDb = c.reductionDb;
        options.noiseSensitivity = c.sensitivity;
        const AudioCleanupResult result = processAudioCleanup(wholeWindow(source), options, &profile, {});
        ASSERT_TRUE(result.changed);
        EXPECT_EQ(result.asset->name, "Take 1 — noise reduced");
        EXPECT_EQ(result.frames, 6u * rate);

        const auto after = readWindow(result.asset, 0, 6 * rate);
        // Measured from 0.5 to 1.5 seconds, half a second clear of both the start of the file and
        // the tone's entry at 2 seconds.
        const double quietDrop = decibels(rmsWithoutTone(before, rate / 2, rate, 1000, rate)
                                          / rmsWithoutTone(after, rate / 2, rate, 1000, rate));
        // Measured from 3 to 5 seconds, a second clear of the tone's entry and of the end. Taking
        // the tone out first is needed, as it would otherwise swamp the noise being compared.
        const double floorDrop = decibels(rmsWithoutTone(before, 3 * rate, 2 * rate, 1000, rate)
                                          / rmsWithoutTone(after, 3 * rate, 2 * rate, 1000, rate));
        const double toneChange = decibels(amplitudeAt(after, 1, 0, 3 * rate, 2 * rate, 1000, rate)
                                           / amplitudeAt(before, 1, 0, 3 * rate, 2 * rate, 1000, rate));
        EXPECT_GE(quietDrop, c.leastDrop) << c.reductionDb << " " << c.sensitivity;
        // The floor is an upper bound too: with 12 dB asked for, a drop above 12.5 dB means some
        // gain went below it.
        EXPECT_LE(quietDrop, c.reductionDb + 0.5) << c.reductionDb << " " << c.sensitivity;
        EXPECT_GE(floorDrop, c.leastDrop) << c.reductionDb << " " << c.sensitivity;
        EXPECT_LT(std::abs(toneChange), 0.2) << c.reductionDb << " " << c.sensitivity;
    }
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

TEST(SpectralNoiseReduction, StereoChannelsShareOneGainPerBin)
{
    // The right channel is the left at half level: one gain per bin keeps
    // that ratio, so the stereo image does not move.
    const int rate = 48000;
    // With left power P and right power P / 4, a profile averaged over channels holds 0.625 P.
    // Judged one by one, the left would look louder than the profile and the right quieter, and
    // their gains would part.
    const auto left = noise(3 * rate, 0.05, 21);
    const auto source = cleanupAsset(3 * rate, 2, rate, [&](std::uint64_t f, int c) {
        const float tone = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 700.0 * f / rate));
        const float value = left[f] + (f >= static_cast<std::uint64_t>(rate) ? tone : 0.0f);
        // Halving a float of this size is exact, so any departure from the ratio in the output
        // comes from the processing.
        return c == 0 ? value : value * 0.5f;
    });
    const AudioNoiseProfile profile = learnNoiseProfile({source, 0, static_cast<std::uint64_t>(rate)}, {});
    AudioCleanupOptions options;
    options.noiseEnabled = true;
    const AudioCleanupResult result = processAudioCleanup(wholeWindow(source), options, &profile, {});
    const auto out = readWindow(result.asset, 0, 3 * rate);
    double worst = 0.0;
    for (std::size_t f = 0; f < static_cast<std::size_t>(3 * rate); ++f)
        worst = std::max(worst, std::abs(static_cast<double>(out[f * 2 + 1]) - 0.5 * out[f * 2]));
    EXPECT_LT(worst, 1e-6);
}

TEST(SpectralNoiseReduction, ShortWindowsAndAFloorOfOneKeepTheInput)
{
    // A window shorter than one frame is processed whole; with 0 dB every
    // gain stays 1 and the overlap-add gives the input back up to rounding.
    const auto values = noise(2 * 5000, 0.1, 3);
    const auto source = cleanupAsset(5000, 2, 44100, [&](std::uint64_t f, int c) { return values[f * 2 + c]; });
    AudioNoiseProfile profile;
    profile.sampleRate = 44100;
    profile.channels = 2;
    // Noise of RMS 0.1 has a mean bin power of 0.01 × 768 = 7.68, where 768 is the sum of the
    // squared Hann weights. A profile of 5.0 is of the same order, so bins would be attenuated if
    // the floor were not 1.
    profile.power.assign(noiseBins, 5.0);
    profile.frames = 2048;
    AudioCleanupOptions options;
    options.noiseReductionDb = 0;
    // 100 frames lie in the middle of the asset and are fewer than one 2,048-frame frame; 4,000
    // frames run to the asset's very end.
    for (std::uint64_t frames : {100ull, 5000ull - 1000}) {
        const AudioSourceRange window{source, 1000, frames};
        AudioCleanupCallbacks callbacks;
        CleanupProgressReporter reporter(callbacks);
        // Calls the reduction stage directly, so a new asset comes back even though its samples
        // match. It starts at frame 0, while the input window starts at frame 1000.
        const AudioSourceRange out = reduceSpectralNoise(window, options, profile, reporter, 0.0);
        ASSERT_NE(out.asset, source);
        ASSERT_EQ(out.frames, frames);
        const auto input = readWindow(source, 1000, frames);
        const auto output = readWindow(out.asset, 0, frames);
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(output[i], input[i], 1e-5) << frames << " sample " << i;
    }
}

TEST(SpectralNoiseReduction, SilentProfileChangesNothing)
{
    const auto source = cleanupAsset(10000, 1, 48000, [](std::uint64_t, int) { return 0.0f; });
    const AudioNoiseProfile silent = learnNoiseProfile(wholeWindow(source), {});
    EXPECT_EQ(silent.rmsLevel, 0.0);
    std::vector<double> seen;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { seen.push_back(fraction); };
    AudioCleanupOptions options;
    options.noiseEnabled = true;
    const AudioCleanupResult result = processAudioCleanup(wholeWindow(source), options, &silent, callbacks);
    // Nothing to remove means the caller gets the very same asset back, not an equal copy, and
    // progress jumps from 0 to 1 with no report between.
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.asset, source);
    EXPECT_EQ(seen, (std::vector<double>{0.0, 1.0}));
}

TEST(SpectralNoiseReduction, LoudAudioIsRefusedRatherThanWrittenAsGarbage)
{
    // 1e36 is a finite float, but the Hann weights add up to 1,024, so the lowest bin would be
    // about 1e39, beyond the float maximum of about 3.4e38.
    const auto loud = cleanupAsset(4096, 1, 48000, [](std::uint64_t, int) { return 1e36f; });
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { learnNoiseProfile(wholeWindow(loud), {}); }),
              "Audio level is too large to learn a noise profile.");
    // Filled in by hand, since learning from this audio has just been refused and the reduction's
    // own check is to be reached.
    AudioNoiseProfile profile;
    profile.sampleRate = 48000;
    profile.channels = 1;
    profile.power.assign(noiseBins, 1.0);
    profile.frames = 2048;
    AudioCleanupOptions options;
    options.noiseEnabled = true;
    const testing::PausedMediaWorkers paused;
    // Counted before the refused call so that a file left behind by the failed render shows as a
    // difference. The guard above is held over both counts.
    const std::size_t filesBefore = testing::privateMediaFileCount();
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { processAudioCleanup(wholeWindow(loud), options, &profile, {}); }),
              "Audio level is too large for spectral cleanup.");
    EXPECT_EQ(testing::privateMediaFileCount(), filesBefore);
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

} // namespace
} // namespace velmora
