/*
 * Feeds generated stereo signals to a LoudnessMeter through updateLoudnessMeter and checks the
 * snapshots it publishes. The yardsticks are levels worked out from the signal and a separate
 * libebur128 state given the same samples in one call. makeLoudnessMeter has to run before a meter
 * accepts audio, and running it again starts the measurement anew. Further tests fix when each
 * level first appears, that refused blocks leave no trace, and that a reader on another thread
 * sees only complete snapshots.
 */
#include "audio_processing/loudness/loudness_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// The value of a level that has nothing to report, either because its window is not full or
// because the signal is silent. Infinity equals itself, so the tests can compare exactly.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// Both channels must have the same length: the helpers take the frame count from `left` and index
// `right` with it.
struct Stereo {
    std::vector<float> left, right;
};

// A sine whose peak is `dbfs` decibels below full scale on both channels.
Stereo sine(double rate, double seconds, double frequency, double dbfs, double phase = 0.0)
{
    // Rounding keeps a product that lands just under a whole number from losing a frame.
    const std::size_t n = static_cast<std::size_t>(std::llround(rate * seconds));
    // The level is that of the peak, not the RMS: -23 gives an amplitude of about 0.0708.
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate + phase));
        s.left[i] = s.right[i] = v;
    }
    return s;
}

Stereo join(std::initializer_list<Stereo> parts)
{
    Stereo out;
    for (const Stereo& p : parts) {
        out.left.insert(out.left.end(), p.left.begin(), p.left.end());
        out.right.insert(out.right.end(), p.right.begin(), p.right.end());
    }
    return out;
}

// Stops at the first refused block; blocks before it stay in the meter. `block` must not be zero,
// or the loop would never advance. The last block may be short: 48,000 frames in blocks of 512 end
// with one of 384.
bool feed(LoudnessMeter& meter, const Stereo& s, std::size_t block)
{
    for (std::size_t at = 0; at < s.left.size(); at += block) {
        const std::size_t n = std::min(block, s.left.size() - at);
        if (!updateLoudnessMeter(meter, s.left.data() + at, s.right.data() + at, n))
            return false;
    }
    return true;
}

// The library's own figures for the whole signal, fed in one go.
struct Reference {
    double momentary, shortTerm, integrated, samplePeak, truePeak;
};

Reference reference(const Stereo& s, unsigned long rate)
{
    // The histogram mode gates on binned block energies, while the default keeps exact ones. The
    // integrated figures of the two can differ by more than the 1e-9 allowed below, so this flag
    // has to match the meter's own mode.
    ebur128_state* st = ebur128_init(2, rate,
                                     EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK
                                         | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
    std::vector<float> interleaved(2 * s.left.size());
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        interleaved[2 * i] = s.left[i];
        interleaved[2 * i + 1] = s.right[i];
    }
    ebur128_add_frames_float(st, interleaved.data(), s.left.size());
    Reference r{};
    ebur128_loudness_momentary(st, &r.momentary);
    ebur128_loudness_shortterm(st, &r.shortTerm);
    ebur128_loudness_global(st, &r.integrated);
    double a = 0, b = 0;
    ebur128_sample_peak(st, 0, &a);
    ebur128_sample_peak(st, 1, &b);
    // The library reports peaks per channel as linear amplitudes. The louder channel decides, and
    // 1.0 becomes 0 dB.
    r.samplePeak = 20 * std::log10(std::max(a, b));
    ebur128_true_peak(st, 0, &a);
    ebur128_true_peak(st, 1, &b);
    r.truePeak = 20 * std::log10(std::max(a, b));
    ebur128_destroy(&st);
    return r;
}

struct SignalCase {
    std::string name;
    double rate;
    Stereo signal;
    double expectedIntegrated; // NaN: only the library comparison
};

TEST(LoudnessMeter, AgreesWithTheLibraryOnGeneratedTestSignals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A 1 kHz sine on both channels reads its peak level as loudness: its mean square lies 3 dB
    // below the peak, and the second channel adds 3 dB back. In the gated case the whole signal
    // averages about -25.8, which puts the relative gate 10 lower at -35.8. The -36 parts fall
    // just under it and drop out, leaving -23.
    const SignalCase cases[] = {
        {"1 kHz at -23 dBFS", 48000, sine(48000, 10, 1000, -23), -23.0},
        {"1 kHz at -33 dBFS", 48000, sine(48000, 10, 1000, -33), -33.0},
        {"1 kHz at -23 dBFS, 44.1 kHz", 44100, sine(44100, 10, 1000, -23), -23.0},
        {"-36/-23/-36 dBFS gated", 48000,
         join({sine(48000, 10, 1000, -36), sine(48000, 20, 1000, -23), sine(48000, 10, 1000, -36)}), -23.0},
        {"true peak above sample peak", 48000, sine(48000, 5, 12000, -6, std::numbers::pi / 4), nan},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoudnessMeterPtr meter(new LoudnessMeter);
        makeLoudnessMeter(*meter, c.rate);
        // Blocks of 512 do not line up with the meter's 100 ms blocks, 4,800 frames at 48 kHz,
        // while the reference gets everything at once. Agreement therefore also shows that the
        // block size does not matter.
        ASSERT_TRUE(feed(*meter, c.signal, 512));
        const LoudnessSnapshot s = meter->snapshot();
        const Reference r = reference(c.signal, static_cast<unsigned long>(c.rate));
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.frames, c.signal.left.size());
        EXPECT_NEAR(s.momentary, r.momentary, 1e-9);
        EXPECT_NEAR(s.shortTerm, r.shortTerm, 1e-9);
        EXPECT_NEAR(s.integrated, r.integrated, 1e-9);
        EXPECT_NEAR(s.samplePeak, r.samplePeak, 1e-9);
        EXPECT_NEAR(s.truePeak, r.truePeak, 1e-9);
        // The reference has no running maxima, so these are only checked against the current
        // levels.
        EXPECT_GE(s.maxMomentary, s.momentary);
        EXPECT_GE(s.maxShortTerm, s.shortTerm);
        // A comparison with NaN would always fail, hence the guard.
        if (!std::isnan(c.expectedIntegrated))
            EXPECT_NEAR(s.integrated, c.expectedIntegrated, 0.1);
    }
}

TEST(LoudnessMeter, TruePeakSeesBetweenTheSamples)
{
    LoudnessMeterPtr meter(new LoudnessMeter);
    makeLoudnessMeter(*meter, 48000);
    // A quarter-rate sine sampled 45 degrees off its crests.
    ASSERT_TRUE(feed(*meter, sine(48000, 2, 12000, -6, std::numbers::pi / 4), 1000));
    const LoudnessSnapshot s = meter->snapshot();
    // 12 kHz at 48 kHz gives four samples per cycle, here all at 0.707 of the crest. The sample
    // peak is thus about 3 dB low, near -9, while the true peak has to recover -6 by
    // interpolation.
    EXPECT_NEAR(s.samplePeak, -6.0 + 20 * std::log10(std::sqrt(0.5)), 0.01);
    EXPECT_NEAR(s.truePeak, -6.0, 0.3);
}

TEST(LoudnessMeter, FullScaleSquareHasASamplePeakOfZero)
{
    Stereo square{std::vector<float>(48000), std::vector<float>(48000)};
    for (std::size_t i = 0; i < square.left.size(); ++i)
        square.left[i] = square.right[i] = (i / 24) % 2 ? 1.0f : -1.0f;
    LoudnessMeterPtr meter(new LoudnessMeter);
    makeLoudnessMeter(*meter, 48000);
    ASSERT_TRUE(feed(*meter, square, 256));
    // Every sample is exactly 1 or -1, so the peak is log10(1) = 0 without rounding.
    EXPECT_DOUBLE_EQ(meter->snapshot().samplePeak, 0.0);
}

TEST(LoudnessMeter, RefusesRatesThatAreNotWholeNumbersFrom8To192kHz)
{
    LoudnessMeter meter;
    // One fractional rate, one just outside each end of the range, then NaN, infinity and a
    // negative rate.
    for (double rate : {44100.5, 7999.0, 192001.0, std::nan(""), std::numeric_limits<double>::infinity(), -48000.0}) {
        try {
            makeLoudnessMeter(meter, rate);
            ADD_FAILURE() << rate << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Loudness requires an integer sample rate from 8–192 kHz.");
        }
    }
    // The refused starts must leave the meter unstarted.
    EXPECT_FALSE(meter.snapshot().ok);

    struct Case {
        double rate;
        std::uint64_t block;
    };
    // The block is a tenth of a second, so 22,050 Hz gives 2,205 frames. Both ends of the allowed
    // range are accepted, and the same meter is restarted for each rate.
    for (const Case& c : {Case{8000, 800}, Case{192000, 19200}, Case{44100, 4410}, Case{22050, 2205}}) {
        makeLoudnessMeter(meter, c.rate);
        EXPECT_EQ(meter.blockFrameCount(), c.block);
        EXPECT_TRUE(meter.snapshot().ok);
    }
}

TEST(LoudnessMeter, LevelsAppearOnlyOnceTheirWindowsAreFull)
{
    LoudnessMeterPtr meter(new LoudnessMeter);
    makeLoudnessMeter(*meter, 44100);
    const Stereo tone = sine(44100, 4, 1000, -20);
    // 399 ms, then the rest of 400 ms, then up to 3 s.
    ASSERT_TRUE(updateLoudnessMeter(*meter, tone.left.data(), tone.right.data(), 17640 - 1));
    EXPECT_EQ(meter->snapshot().momentary, minusInfinity);
    EXPECT_EQ(meter->snapshot().integrated, minusInfinity);
    ASSERT_TRUE(updateLoudnessMeter(*meter, tone.left.data(), tone.right.data(), 1));
    EXPECT_TRUE(std::isfinite(meter->snapshot().momentary));
    EXPECT_TRUE(std::isfinite(meter->snapshot().integrated));
    EXPECT_EQ(meter->snapshot().shortTerm, minusInfinity);
    ASSERT_TRUE(updateLoudnessMeter(*meter, tone.left.data(), tone.right.data(), 132300 - 17640 - 1));
    EXPECT_EQ(meter->snapshot().shortTerm, minusInfinity);
    ASSERT_TRUE(updateLoudnessMeter(*meter, tone.left.data(), tone.right.data(), 1));
    EXPECT_TRUE(std::isfinite(meter->snapshot().shortTerm));
    EXPECT_EQ(meter->snapshot().frames, 132300u);
}

TEST(LoudnessMeter, RefusedBlocksFeedNothing)
{
    // Without a start, even a valid block is refused.
    LoudnessMeter unstarted;
    float one = 0.5f;
    EXPECT_FALSE(updateLoudnessMeter(unstarted, &one, &one, 1));

    LoudnessMeterPtr meter(new LoudnessMeter);
    makeLoudnessMeter(*meter, 48000);
    Stereo tone = sine(48000, 1, 1000, -20);
    ASSERT_TRUE(feed(*meter, tone, 4800));
    const LoudnessSnapshot before = meter->snapshot();

    struct Case {
        std::string name;
        int channel;
        float value;
    };
    // One non-finite sample that reached the filters would stay in their state and spoil all later
    // levels.
    for (const Case& c : {Case{"NaN left", 0, std::nanf("")}, Case{"infinity right", 1, INFINITY},
                          Case{"minus infinity left", 0, -INFINITY}}) {
        SCOPED_TRACE(c.name);
        Stereo bad = tone;
        (c.channel == 0 ? bad.left : bad.right)[2000] = c.value;
        // The bad sample sits at frame 2000 of 4,800, so the block has to be checked before any of
        // it is fed. Otherwise the good frames ahead of it would already count.
        EXPECT_FALSE(updateLoudnessMeter(*meter, bad.left.data(), bad.right.data(), 4800));
        const LoudnessSnapshot after = meter->snapshot();
        EXPECT_EQ(after.frames, before.frames);
        EXPECT_EQ(after.sequence, before.sequence);
        // A refusal is not a failure of the meter; it stays usable.
        EXPECT_TRUE(after.ok);
    }
    EXPECT_FALSE(updateLoudnessMeter(*meter, nullptr, tone.right.data(), 10));
    EXPECT_FALSE(updateLoudnessMeter(*meter, tone.left.data(), nullptr, 10));
    // An empty block is fine even without channels, and publishes nothing.
    EXPECT_TRUE(updateLoudnessMeter(*meter, nullptr, nullptr, 0));
    // Also covers the two null-channel calls above.
    EXPECT_EQ(meter->snapshot().sequence, before.sequence);
}

TEST(LoudnessMeter, SilenceLeavesEveryLevelAtMinusInfinity)
{
    LoudnessMeterPtr meter(new LoudnessMeter);
    makeLoudnessMeter(*meter, 48000);
    // Four seconds fill even the 3 s window, so minus infinity here comes from the silence and not
    // from a window still filling.
    Stereo silence{std::vector<float>(48000 * 4), std::vector<float>(48000 * 4)};
    ASSERT_TRUE(feed(*meter, silence, 1000));
    const LoudnessSnapshot s = meter->snapshot();
    for (double level :
         {s.momentary, s.shortTerm, s.integrated, s.truePeak, s.samplePeak, s.maxMomentary, s.maxShortTerm})
        EXPECT_EQ(level, minusInfinity);
}

TEST(LoudnessMeter, RestartDiscardsEveryMeasurement)
{
    LoudnessMeterPtr meter(new LoudnessMeter);
    makeLoudnessMeter(*meter, 48000);
    ASSERT_TRUE(feed(*meter, sine(48000, 4, 1000, -10), 512));
    const LoudnessSnapshot before = meter->snapshot();
    EXPECT_TRUE(std::isfinite(before.integrated));
    makeLoudnessMeter(*meter, 44100);
    const LoudnessSnapshot after = meter->snapshot();
    // The sequence runs on across a restart instead of going back to zero, so a reader that
    // expects it never to fall is not misled.
    EXPECT_EQ(after.sequence, before.sequence + 2);
    EXPECT_EQ(after.frames, 0u);
    EXPECT_TRUE(after.ok);
    for (double level : {after.momentary, after.shortTerm, after.integrated, after.truePeak, after.samplePeak,
                         after.maxMomentary, after.maxShortTerm})
        EXPECT_EQ(level, minusInfinity);
}

// A reader on another thread only ever sees whole publications.
TEST(LoudnessMeter, SnapshotsReadConcurrentlyAreConsistent)
{
    LoudnessMeterPtr meter(new LoudnessMeter);
    makeLoudnessMeter(*meter, 48000);
    const Stereo tone = sine(48000, 6, 440, -12);
    std::atomic<bool> done{false};
    // The reader only counts bad snapshots; the verdict comes after the join.
    std::atomic<int> bad{0};
    // Started after makeLoudnessMeter, because a snapshot that is not `ok` counts as bad.
    std::thread reader([&] {
        std::uint64_t lastSequence = 0;
        while (!done.load()) {
            const LoudnessSnapshot s = meter->snapshot();
            // An odd sequence would mean a publication still in progress. Frames advance in steps
            // of 480, the block size fed below, and a maximum below its current level would betray
            // fields from two different publications.
            if (s.sequence % 2 != 0 || s.sequence < lastSequence || s.frames % 480 != 0 || !s.ok
                || (std::isfinite(s.momentary) && s.maxMomentary < s.momentary))
                bad.fetch_add(1);
            lastSequence = s.sequence;
        }
    });
    feed(*meter, tone, 480);
    // Set only after the last block, so the reader polls throughout the feeding. The join must
    // come before `bad` is read and before the locals it uses go away.
    done.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace velmora
