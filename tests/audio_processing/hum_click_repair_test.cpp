/*
 * Tests hum notches and click repair at two levels: whole renders through processAudioCleanup on
 * generated assets, and direct calls to buildHumNotches, maxClickFrames and repairClicks. The
 * signals are pure functions of the frame index, so expected values are computed rather than
 * stored. The render tests read source and result back as interleaved floats and compare levels or
 * single samples. Some also count private media files and read memoryRenderTotal, so a render that
 * leaves something behind fails even when its audio is right.
 */
#include "audio_processing/cleanup/cleanup_pipeline.h"
#include "audio_processing/cleanup/hum_click_repair.h"
#include "storage/media/audio_budgets.h"
#include "tests/audio_processing/cleanup_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

namespace velmora {
namespace {

using testing::amplitudeAt;
using testing::cleanupAsset;
using testing::decibels;
using testing::readWindow;
using testing::wholeWindow;

// The phase comes from the absolute frame, in double, and is narrowed only at the end. No error
// builds up over long signals, and frames can be asked for in any order.
float sineAt(std::uint64_t frame, double frequency, double rate, double amplitude)
{
    return static_cast<float>(amplitude
                              * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(frame) / rate));
}

TEST(HumNotches, HumFallsByTheNotchDepthWhileTheToneKeepsItsLevel)
{
    // A 1 kHz tone with 50 Hz mains hum and three harmonics. The last second
    // of three is measured, long after the 2 Hz notches have settled.
    const int rate = 48000;
    // These are 1 to 4 times 50 Hz, so humHarmonics = 4 counts the fundamental as the first
    // harmonic.
    const double hum[] = {50, 100, 150, 200};
    const auto source = cleanupAsset(3 * rate, 1, rate, [&](std::uint64_t f, int) {
        float value = sineAt(f, 1000, rate, 0.3);
        for (double h : hum)
            value += sineAt(f, h, rate, 0.1);
        return value;
    });
    AudioCleanupOptions options;
    options.humEnabled = true;
    options.humFrequencyHz = 50;
    options.humHarmonics = 4;
    const AudioCleanupResult result = processAudioCleanup(wholeWindow(source), options, nullptr, {});
    ASSERT_TRUE(result.changed);
    EXPECT_EQ(result.asset->name, "Take 1 — cleanup");
    EXPECT_EQ(result.repairedClicks, 0u);

    const auto before = readWindow(source, 0, 3 * rate);
    const auto after = readWindow(result.asset, 0, 3 * rate);
    for (double h : hum) {
        // Over one second every hum component and the tone complete whole cycles, so none leaks
        // into another's measurement. The ratio is before over after, which makes a cut positive:
        // a 36 dB cut would take 0.1 down to about 0.0016.
        const double drop = decibels(amplitudeAt(before, 1, 0, 2 * rate, rate, h, rate)
                                     / amplitudeAt(after, 1, 0, 2 * rate, rate, h, rate));
        EXPECT_NEAR(drop, options.humReductionDb, 0.5) << h << " Hz";
    }
    const double toneChange = decibels(amplitudeAt(after, 1, 0, 2 * rate, rate, 1000, rate)
                                       / amplitudeAt(before, 1, 0, 2 * rate, rate, 1000, rate));
    EXPECT_LT(std::abs(toneChange), 0.1);
    // The result still holds its asset here, so the total must fall when the render ends, not when
    // the asset is freed.
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

TEST(HumNotches, NotchStateRunsOnAcrossBlockEdges)
{
    // The same audio cleaned from two window starts: block edges fall 1,000
    // frames apart. Once the notches have settled, both must agree; a notch
    // state restarted at a block edge would show as a transient in one only.
    const int rate = 48000;
    const auto source = cleanupAsset(220000, 2, rate, [&](std::uint64_t f, int c) {
        return sineAt(f, 60, rate, 0.2) + sineAt(f, 997, rate, 0.3) * (c == 0 ? 1.0f : 0.5f);
    });
    AudioCleanupOptions options;
    options.humEnabled = true;
    const AudioCleanupResult early = processAudioCleanup({source, 0, 220000}, options, nullptr, {});
    // Both windows end at source frame 220000; only their starts differ.
    const AudioCleanupResult late = processAudioCleanup({source, 1000, 219000}, options, nullptr, {});
    const auto a = readWindow(early.asset, 0, 220000);
    const auto b = readWindow(late.asset, 0, 219000);
    float largest = 0.0f;
    // Frame f of the late render is source frame f + 1000, which is frame f + 1000 of the early
    // one. The first 120,000 frames, 2.5 s, are left out for settling. The last f, 218999, lands
    // on the early render's last frame.
    for (std::uint64_t f = 120000; f < 219000; ++f)
        for (int c = 0; c < 2; ++c)
            largest = std::max(largest, std::abs(a[(f + 1000) * 2 + c] - b[f * 2 + c]));
    // The two filter states began on different input, so a tiny remainder is allowed instead of
    // exact equality.
    EXPECT_LT(largest, 1e-4f);
}

// A constant holds no hum, so each notch must pass it at unit gain at once. A notch that started
// from an all-zero state would answer the first samples with a transient.
TEST(HumNotches, ConstantInputPassesUnchangedFromItsFirstSample)
{
    AudioCleanupOptions options;
    options.humEnabled = true;
    options.humHarmonics = 16;
    options.humReductionDb = 60;
    std::vector<HumNotch> notches = buildHumNotches(options, 44100);
    // With an empty list the loop below would compare the constant with itself and prove nothing.
    ASSERT_EQ(notches.size(), 16u);
    for (int i = 0; i < 1000; ++i) {
        // 0.375 is 3/8, exact in binary. The notches run in series, each fed the previous one's
        // output, and rounding in the double chain is allowed as long as it vanishes in the float.
        double value = 0.375;
        for (HumNotch& notch : notches)
            value = notch.process(value, 1);
        ASSERT_EQ(static_cast<float>(value), 0.375f) << i; // as stored
    }
}

TEST(HumNotches, NotchCountFollowsTheOptionsAtEveryRate)
{
    struct Case {
        bool enabled;
        double reductionDb;
        std::uint32_t harmonics;
        int rate;
        std::size_t expected;
    };
    const Case cases[] = {
        {true, 36, 16, 8000, 16}, // 960 Hz is far below 0.48 × 8 kHz
        {true, 36, 16, 192000, 16}, {true, 0, 4, 48000, 0}, // 0 dB builds no notch
        {false, 36, 4, 48000, 0},   {true, 36, 1, 48000, 1},
    };
    for (const Case& c : cases) {
        AudioCleanupOptions options;
        options.humEnabled = c.enabled;
        options.humReductionDb = c.reductionDb;
        options.humHarmonics = c.harmonics;
        EXPECT_EQ(buildHumNotches(options, c.rate).size(), c.expected) << c.rate << " " << c.reductionDb;
    }
    AudioCleanupOptions narrowest;
    narrowest.maxClickWidthMs = 0.02;
    // 0.02 ms at 8 kHz is 0.16 of a frame; the width must still come out as one frame, not zero.
    EXPECT_EQ(maxClickFrames(narrowest, 8000), 1u);
    // 24 frames at 48 kHz are 0.5 ms.
    EXPECT_EQ(maxClickFrames(AudioCleanupOptions{}, 48000), 24u);
}

// A 440 Hz sine with clicks added at known frames (frame -> offsets of the
// click's successive frames).
struct ClickedSine {
    // The sine before any click was added. Repaired frames are judged against this, untouched
    // frames against the asset.
    std::vector<float> clean;
    std::shared_ptr<const AudioAsset> asset;
};

// Each click must end before `frames`, because the additions are not bounds-checked. The generator
// reads the local `clicked` by reference, so it can only be used while this function runs.
ClickedSine clickedSine(std::uint64_t frames, const std::map<std::uint64_t, std::vector<float>>& clicks)
{
    ClickedSine made;
    made.clean.resize(frames);
    for (std::uint64_t f = 0; f < frames; ++f)
        made.clean[f] = sineAt(f, 440, 48000, 0.5);
    std::vector<float> clicked = made.clean;
    for (const auto& [first, offsets] : clicks)
        for (std::size_t k = 0; k < offsets.size(); ++k)
            clicked[first + k] += offsets[k];
    made.asset = cleanupAsset(frames, 1, 48000, [&](std::uint64_t f, int) { return clicked[f]; });
    return made;
}

TEST(ClickRepair, ClicksAreRepairedAndNothingElseChanges)
{
    // One spike, a three-frame click, a two-frame click whose first frame is
    // the last frame of the first block, and a click in the third block.
    const std::map<std::uint64_t, std::vector<float>> clicks = {
        {10000, {0.8f}},
        {30000, {0.6f, 0.7f, 0.6f}},
        {65535, {-0.9f, -0.8f}},
        {140000, {0.5f, 0.9f}},
    };
    const ClickedSine input = clickedSine(150000, clicks);
    AudioCleanupOptions options;
    options.clicksEnabled = true;
    const AudioCleanupResult result = processAudioCleanup(wholeWindow(input.asset), options, nullptr, {});
    ASSERT_TRUE(result.changed);
    // The click across the block edge must count once, not once per block. The frames add up as 1
    // + 3 + 2 + 2 = 8.
    EXPECT_EQ(result.repairedClicks, 4u);
    EXPECT_EQ(result.repairedClickFrames, 8u);

    const auto source = readWindow(input.asset, 0, 150000);
    const auto output = readWindow(result.asset, 0, 150000);
    std::vector<bool> inClick(150000, false);
    for (const auto& [first, offsets] : clicks)
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            inClick[first + k] = true;
            // A straight line over a few frames of a 440 Hz sine stays within 0.005 of it.
            EXPECT_LT(std::abs(output[first + k] - input.clean[first + k]), 0.005f) << first + k;
        }
    // Equality is exact: a frame outside the clicks may not change even by rounding.
    for (std::uint64_t f = 0; f < 150000; ++f)
        if (!inClick[f])
            ASSERT_EQ(output[f], source[f]) << f;
}

TEST(ClickRepair, CleanAudioLeavesTheSourceAndNoNewAsset)
{
    const ClickedSine input = clickedSine(100000, {});
    // Lives to the end of the test, so it covers both file counts.
    const testing::PausedMediaWorkers paused;
    const std::size_t filesBefore = testing::privateMediaFileCount();
    AudioCleanupOptions options;
    options.clicksEnabled = true;
    options.humEnabled = true;
    options.humReductionDb = 0; // hum on at 0 dB builds no notch
    const AudioCleanupResult result = processAudioCleanup(wholeWindow(input.asset), options, nullptr, {});
    EXPECT_FALSE(result.changed);
    // This compares pointers: the caller gets the very same asset back, not an equal copy.
    EXPECT_EQ(result.asset, input.asset);
    EXPECT_EQ(result.repairedClicks, 0u);
    EXPECT_EQ(testing::privateMediaFileCount(), filesBefore);
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

TEST(ClickRepair, SpikeOnSilenceAndJumpsThatNeverReturn)
{
    struct Case {
        const char* what;
        std::vector<float> samples;
        std::uint64_t clicks;
        std::uint64_t frames;
    };
    std::vector<float> spike(400, 0.0f);
    spike[200] = 0.5f;
    // The step holds 0.5 for 200 frames up to the end of the buffer, far longer than the 24 passed
    // below.
    std::vector<float> step(400, 0.0f);
    for (std::size_t i = 200; i < 400; ++i)
        step[i] = 0.5f; // a jump that stays: no click
    const Case cases[] = {{"spike", spike, 1, 1}, {"step", step, 0, 0}};
    for (const Case& c : cases) {
        // Detection reads one buffer and repairs go into the other, so `work` must start as a full
        // copy.
        std::vector<float> work = c.samples;
        AudioCleanupResult counters;
        repairClicks(c.samples, work, 1, 0, 0, c.samples.size(), 24, 6.0, counters);
        EXPECT_EQ(counters.repairedClicks, c.clicks) << c.what;
        EXPECT_EQ(counters.repairedClickFrames, c.frames) << c.what;
        if (c.clicks == 0)
            EXPECT_EQ(work, c.samples) << c.what;
    }
}

TEST(ClickRepair, StereoSpikeOnOneChannelInterpolatesBothChannels)
{
    const std::size_t frames = 400;
    std::vector<float> read(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        read[f * 2] = sineAt(f, 440, 48000, 0.5);
        read[f * 2 + 1] = sineAt(f, 440, 48000, 0.25);
    }
    // Only the right channel of frame 200 is disturbed.
    read[200 * 2 + 1] += 0.7f;
    std::vector<float> work = read;
    AudioCleanupResult counters;
    repairClicks(read, work, 2, 0, 0, frames, 24, 6.0, counters);
    EXPECT_EQ(counters.repairedClicks, 1u);
    for (std::uint32_t c = 0; c < 2; ++c) {
        // Both channels must become the midpoint of frames 199 and 201. The undisturbed left
        // sample moves too, from about -0.4330 to -0.4323, far more than the float tolerance, so a
        // repair of the right channel alone fails.
        const double expected = (read[199 * 2 + c] + static_cast<double>(read[201 * 2 + c])) / 2.0;
        EXPECT_FLOAT_EQ(work[200 * 2 + c], static_cast<float>(expected)) << c;
    }
}

TEST(ClickRepair, ACancelLeavesNoFileAndNoReservation)
{
    const ClickedSine input = clickedSine(200000, {{1000, {0.8f}}});
    const testing::PausedMediaWorkers paused;
    const std::size_t filesBefore = testing::privateMediaFileCount();
    int reports = 0;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double) { ++reports; };
    // Cancelling only after two progress reports makes sure the render is under way. If fewer
    // reports came, the call would finish and the expected throw would be missing.
    callbacks.isCancelled = [&] { return reports >= 2; };
    AudioCleanupOptions options;
    options.clicksEnabled = true;
    options.humEnabled = true;
    EXPECT_THROW(processAudioCleanup(wholeWindow(input.asset), options, nullptr, callbacks), AudioCleanupCancelled);
    EXPECT_EQ(testing::privateMediaFileCount(), filesBefore);
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

} // namespace
} // namespace velmora
