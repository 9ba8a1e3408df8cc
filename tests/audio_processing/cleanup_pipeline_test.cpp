/*
 * Runs the cleanup stages end to end on synthetic hum and hiss, through processAudioCleanup,
 * prepareCleanupPreview and spliceCleanedSource. A cleanup result names an asset with a start and
 * a length: an unchanged result points back into the source, a changed one into a new asset that
 * holds just the window. The splice tests then put such a result back into a full-length copy.
 * Progress lists and exact refusal texts fix the order in which checks, stages and copying happen.
 */
#include "audio_processing/cleanup/cleanup_pipeline.h"
#include "storage/media/audio_budgets.h"
#include "tests/audio_processing/cleanup_test_support.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace velmora {
namespace {

using testing::cleanupAsset;
using testing::readWindow;
using testing::wholeWindow;
using tests::refusalOf;

const std::string accepted = "(no refusal)";

// A 60 Hz hum of amplitude 0.2 with a hiss of at most 0.01. The second channel sits 0.01 higher,
// so swapped channels would show in exact comparisons. Capturing rate by reference works because
// cleanupAsset fills the asset before returning.
std::shared_ptr<const AudioAsset> humAndHiss(std::uint64_t frames, int channels, int rate = 48000)
{
    return cleanupAsset(frames, channels, rate, [&](std::uint64_t f, int c) {
        const double t = static_cast<double>(f) / rate;
        const double hiss = std::sin(static_cast<double>(f * 7919 % 10007)) * 0.01; // deterministic, noise-like
        return static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 60.0 * t) + hiss + 0.01 * c);
    });
}

// An enabled stage set to 0 dB counts as inactive. That is why the noise case is accepted without
// a profile, where an active noise stage would be refused.
TEST(CleanupPipeline, NoActiveStageReturnsTheSourceWithProgressZeroThenOne)
{
    struct Case {
        const char* what;
        void (*change)(AudioCleanupOptions&);
    };
    const Case cases[] = {
        {"all off", [](AudioCleanupOptions&) {}},
        {"hum at 0 dB",
         [](AudioCleanupOptions& o) {
             o.humEnabled = true;
             o.humReductionDb = 0;
         }},
        {"noise at 0 dB without a profile",
         [](AudioCleanupOptions& o) {
             o.noiseEnabled = true;
             o.noiseReductionDb = 0;
         }},
    };
    const auto source = humAndHiss(5000, 2);
    for (const Case& c : cases) {
        AudioCleanupOptions options;
        c.change(options);
        std::vector<double> seen;
        AudioCleanupCallbacks callbacks;
        callbacks.progress = [&](double fraction) { seen.push_back(fraction); };
        const AudioCleanupResult result = processAudioCleanup({source, 100, 4000}, options, nullptr, callbacks);
        EXPECT_FALSE(result.changed) << c.what;
        // The same asset pointer and the caller's own window come back, with start still at 100.
        EXPECT_EQ(result.asset, source) << c.what;
        EXPECT_EQ(result.start, 100u) << c.what;
        EXPECT_EQ(result.frames, 4000u) << c.what;
        EXPECT_EQ(seen, (std::vector<double>{0.0, 1.0})) << c.what;
    }
}

TEST(CleanupPipeline, ProfileIsRequiredBeforeAnyAudioIsRead)
{
    // Every sample is NaN: reading anything would give the PCM refusal.
    const auto broken =
        cleanupAsset(4096, 1, 48000, [](std::uint64_t, int) { return std::numeric_limits<float>::quiet_NaN(); });
    AudioCleanupOptions options;
    options.noiseEnabled = true;
    // Clicks stay enabled so that, once noise is turned off below, a stage is left to read the
    // audio and meet the NaN.
    options.clicksEnabled = true;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { processAudioCleanup(wholeWindow(broken), options, nullptr, {}); }),
              "Learn a noise-only profile before reducing noise.");
    options.noiseEnabled = false;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { processAudioCleanup(wholeWindow(broken), options, nullptr, {}); }),
              "Cleanup source contains nonfinite PCM.");
    // The options are checked before the profile.
    options.noiseEnabled = true;
    options.clickThreshold = 2;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { processAudioCleanup(wholeWindow(broken), options, nullptr, {}); }),
              "Click threshold must be 3–20.");
}

TEST(CleanupPipeline, BothStagesChainTheirAssetsAndNames)
{
    const auto source = humAndHiss(60000, 2);
    const AudioNoiseProfile profile = learnNoiseProfile({source, 0, 8192}, {});
    AudioCleanupOptions options;
    options.humEnabled = true;
    options.noiseEnabled = true;
    std::vector<double> seen;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { seen.push_back(fraction); };
    const AudioCleanupResult result = processAudioCleanup({source, 1000, 50000}, options, &profile, callbacks);
    ASSERT_TRUE(result.changed);
    // Both suffixes appear because the noise stage works on the asset that the hum stage returned
    // and extends its name. The new asset holds just the window, which is why start is 0 and not
    // 1,000.
    EXPECT_EQ(result.asset->name, "Take 1 — cleanup — noise reduced");
    EXPECT_EQ(result.start, 0u);
    EXPECT_EQ(result.frames, 50000u);
    EXPECT_EQ(audioAssetFrameCount(*result.asset), 50000u);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The hum stage covers the first half of the progress, the noise stage the second.
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0.5), seen.end());
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

TEST(CleanupPreview, PreviewMustBeNonEmptyInsideTheWindowAndAtMostThirtySeconds)
{
    // Has to stay a compile-time constant: the braces below turn products of rate into unsigned
    // 64-bit fields, and a narrowing from a nonconstant int does not compile there.
    const int rate = 8000;
    const auto source = humAndHiss(40 * rate, 1, rate);
    const AudioSourceRange window{source, 1000, 35 * rate};
    const std::string outside = "Choose a nonempty cleanup preview inside the source range.";
    const std::string tooLong = "Cleanup previews must be at most 30 seconds.";
    struct Case {
        std::uint64_t first;
        std::uint64_t frames;
        std::string expected;
    };
    // The window is 280,000 frames long and the longest preview 240,000, with offsets counted from
    // the window start. The frame at 35 * rate is refused although the source still has audio
    // there, and the last case ends at 280,001, one frame past the window.
    const Case cases[] = {
        {0, 30 * rate, accepted},
        {0, 30 * rate + 1, tooLong},
        {35 * rate - 1, 1, accepted},
        {35 * rate, 1, outside},
        {10, 0, outside},
        {5 * rate + 1, 30 * rate, outside},
    };
    for (const Case& c : cases) {
        AudioCleanupResult result;
        EXPECT_EQ(refusalOf<std::invalid_argument>(
                      [&] { result = prepareCleanupPreview(window, {}, c.first, c.frames, nullptr, {}); }),
                  c.expected)
            << c.first << "+" << c.frames;
        if (c.expected == accepted) {
            // With default options no stage is active, so the result points into the source and
            // start is a source position: the window's 1,000 plus the preview's offset.
            EXPECT_EQ(result.start, 1000 + c.first);
            EXPECT_EQ(result.frames, c.frames);
        }
    }
    // The preview's own checks come before the options.
    AudioCleanupOptions bad;
    bad.humHarmonics = 0;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { prepareCleanupPreview(window, bad, 0, 0, nullptr, {}); }),
              outside);
}

TEST(CleanupPreview, PreviewCleansOnlyItsStretch)
{
    const auto source = humAndHiss(200000, 2);
    AudioCleanupOptions options;
    options.humEnabled = true;
    options.humFrequencyHz = 60;
    const AudioCleanupResult preview = prepareCleanupPreview({source, 0, 200000}, options, 96000, 48000, nullptr, {});
    ASSERT_TRUE(preview.changed);
    EXPECT_EQ(preview.frames, 48000u);
    const auto before = readWindow(source, 96000, 48000);
    const auto after = readWindow(preview.asset, 0, 48000);
    // The notches settle within the preview: its last quarter has lost the hum.
    const double hum = testing::amplitudeAt(before, 2, 0, 36000, 12000, 60, 48000);
    const double left = testing::amplitudeAt(after, 2, 0, 36000, 12000, 60, 48000);
    EXPECT_GT(testing::decibels(hum / left), 30.0);
}

TEST(CleanupSplice, PartialWindowsAreSplicedIntoAFullLengthCopy)
{
    const auto original = humAndHiss(150000, 2);
    AudioCleanupOptions options;
    options.humEnabled = true;
    const AudioSourceRange window{original, 70000, 50000};
    const AudioCleanupResult result = processAudioCleanup(window, options, nullptr, {});
    ASSERT_TRUE(result.changed);

    std::vector<double> seen;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { seen.push_back(fraction); };
    const auto spliced = spliceCleanedSource(window, result, callbacks);
    ASSERT_NE(spliced, result.asset);
    EXPECT_EQ(spliced->name, "Take 1 cleaned");
    ASSERT_EQ(audioAssetFrameCount(*spliced), 150000u);
    const auto before = readWindow(original, 0, 150000);
    const auto cleaned = readWindow(result.asset, 0, 50000);
    const auto after = readWindow(spliced, 0, 150000);
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::size_t frame = i / 2;
        // i counts interleaved samples, so frame 70000 begins at sample 140000, which matches
        // sample 0 of the cleaned asset. The comparison is exact because splicing must copy
        // samples without altering them.
        const float expected = frame >= 70000 && frame < 120000 ? cleaned[i - 70000 * 2] : before[i];
        ASSERT_EQ(after[i], expected) << frame;
    }
    // Stretches end at the window edges and at most 65,536 frames apart.
    const std::vector<double> expected = {0.8 + 0.1 * 65536 / 150000, 0.8 + 0.1 * 70000 / 150000,
                                          0.8 + 0.1 * 120000 / 150000, 0.9};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_DOUBLE_EQ(seen[i], expected[i]) << i;
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

TEST(CleanupSplice, WholeSourceIsReplacedByTheResultAndMismatchesAreRefused)
{
    const auto original = humAndHiss(20000, 1);
    AudioCleanupOptions options;
    options.humEnabled = true;
    const AudioCleanupResult whole = processAudioCleanup(wholeWindow(original), options, nullptr, {});
    // A result for the whole source already has the full length, so the same asset is returned
    // instead of a copy.
    EXPECT_EQ(spliceCleanedSource(wholeWindow(original), whole, {}), whole.asset);

    const std::string refused = "Cleanup must retain the original source length, sample rate and channels.";
    const auto stereo = humAndHiss(20000, 2);
    const auto otherRate = humAndHiss(20000, 1, 44100);
    struct Case {
        AudioCleanupResult result;
    };
    // Each result fails in one respect: a frame short, no asset, two channels, or another sample
    // rate. One message covers all four.
    const Case cases[] = {
        {{whole.asset, 0, 19999}},
        {{nullptr, 0, 20000}},
        {{stereo, 0, 20000}},
        {{otherRate, 0, 20000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { spliceCleanedSource(wholeWindow(original), c.result, {}); }),
                  refused);
}

TEST(CleanupSplice, ACancelDuringTheSpliceLeavesNoFile)
{
    const auto original = humAndHiss(150000, 1);
    AudioCleanupOptions options;
    options.humEnabled = true;
    const AudioSourceRange window{original, 1000, 10000};
    const AudioCleanupResult result = processAudioCleanup(window, options, nullptr, {});
    const testing::PausedMediaWorkers paused;
    // Counted once the cleanup result exists and the media workers are paused, so the comparison
    // at the end measures the splice alone.
    const std::size_t filesBefore = testing::privateMediaFileCount();
    int reports = 0;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double) { ++reports; };
    // True from the second report on. That report falls at the window end, frame 11,000 of
    // 150,000, so the cancel arrives with most of the copy still to write.
    callbacks.isCancelled = [&] { return reports >= 2; };
    EXPECT_THROW(spliceCleanedSource(window, result, callbacks), AudioCleanupCancelled);
    EXPECT_EQ(testing::privateMediaFileCount(), filesBefore);
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

} // namespace
} // namespace velmora
