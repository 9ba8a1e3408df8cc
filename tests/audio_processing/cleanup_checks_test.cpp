/*
 * Tests the cleanup code at its entry points: which options and source windows are refused and
 * with what message, how progress and cancellation work together, and how PCM is read in blocks.
 * The validation tests run tables of cases through refusalOf, which turns a call into text, so one
 * column holds both accepted and refused outcomes. The later tests drive CleanupProgressReporter
 * and CleanupBlockReader directly. Message wording is compared exactly, so changing a message
 * means changing its cases here.
 */
#include "audio_processing/cleanup/audio_cleanup.h"
#include "storage/media/audio_pcm_source_impl.h"
#include "tests/audio_processing/cleanup_test_support.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::cleanupAsset;
using tests::refusalOf;

// NaN compares false with both bounds, so a check written as below-low or above-high would let it
// pass. The NaN width case holds validate() to refusing it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const std::string accepted = "(no refusal)";

// Apart from the first and last, the cases change one field of the defaults. An accepted bound
// beside a refused neighbour fixes the range as inclusive: a click threshold of 20 passes and
// 20.01 does not.
TEST(CleanupOptions, EveryFieldIsCheckedInOrderAtItsInclusiveBounds)
{
    struct Case {
        const char* what;
        void (*change)(AudioCleanupOptions&);
        std::string expected;
    };
    const Case cases[] = {
        {"defaults", [](AudioCleanupOptions&) {}, accepted},
        {"50 Hz", [](AudioCleanupOptions& o) { o.humFrequencyHz = 50; }, accepted},
        {"55 Hz", [](AudioCleanupOptions& o) { o.humFrequencyHz = 55; }, "Choose 50 Hz or 60 Hz mains hum."},
        // Disabled stages are checked too.
        {"0 harmonics, all off", [](AudioCleanupOptions& o) { o.humHarmonics = 0; }, "Choose 1–16 hum harmonics."},
        {"17 harmonics", [](AudioCleanupOptions& o) { o.humHarmonics = 17; }, "Choose 1–16 hum harmonics."},
        {"16 harmonics", [](AudioCleanupOptions& o) { o.humHarmonics = 16; }, accepted},
        {"width 0.25", [](AudioCleanupOptions& o) { o.humNotchWidthHz = 0.25; }, accepted},
        {"width 10", [](AudioCleanupOptions& o) { o.humNotchWidthHz = 10; }, accepted},
        {"width 0.2499", [](AudioCleanupOptions& o) { o.humNotchWidthHz = 0.2499; },
         "Hum notch width must be 0.25–10 Hz."},
        {"width NaN", [](AudioCleanupOptions& o) { o.humNotchWidthHz = nan; }, "Hum notch width must be 0.25–10 Hz."},
        {"hum 0 dB", [](AudioCleanupOptions& o) { o.humReductionDb = 0; }, accepted},
        {"hum 60.1 dB", [](AudioCleanupOptions& o) { o.humReductionDb = 60.1; }, "Hum reduction must be 0–60 dB."},
        {"hum -inf", [](AudioCleanupOptions& o) { o.humReductionDb = -inf; }, "Hum reduction must be 0–60 dB."},
        {"threshold 3", [](AudioCleanupOptions& o) { o.clickThreshold = 3; }, accepted},
        {"threshold 20", [](AudioCleanupOptions& o) { o.clickThreshold = 20; }, accepted},
        {"threshold 20.01", [](AudioCleanupOptions& o) { o.clickThreshold = 20.01; }, "Click threshold must be 3–20."},
        {"click width 0.02", [](AudioCleanupOptions& o) { o.maxClickWidthMs = 0.02; }, accepted},
        {"click width 2.01", [](AudioCleanupOptions& o) { o.maxClickWidthMs = 2.01; },
         "Maximum click width must be 0.02–2 milliseconds."},
        {"noise 30 dB", [](AudioCleanupOptions& o) { o.noiseReductionDb = 30; }, accepted},
        {"noise -0.1 dB", [](AudioCleanupOptions& o) { o.noiseReductionDb = -0.1; },
         "Noise reduction must be 0–30 dB."},
        {"sensitivity 0.5", [](AudioCleanupOptions& o) { o.noiseSensitivity = 0.5; }, accepted},
        {"sensitivity 3", [](AudioCleanupOptions& o) { o.noiseSensitivity = 3; }, accepted},
        {"sensitivity 3.01", [](AudioCleanupOptions& o) { o.noiseSensitivity = 3.01; },
         "Noise sensitivity must be 0.5–3."},
        {"first failure wins",
         [](AudioCleanupOptions& o) {
             // Both fields are out of range and the sensitivity is assigned first, yet the click
             // message is expected: the order of the checks decides, not the order of assignment.
             o.noiseSensitivity = 9;
             o.clickThreshold = 1;
         },
         "Click threshold must be 3–20."},
    };
    for (const Case& c : cases) {
        AudioCleanupOptions options;
        c.change(options);
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { options.validate(); }), c.expected) << c.what;
    }
}

TEST(CleanupSource, WindowChannelsRateAndDurationAreChecked)
{
    const auto mono = cleanupAsset(1000, 1, 48000, [](std::uint64_t, int) { return 0.0f; });
    const auto threeChannels = cleanupAsset(10, 3, 48000, [](std::uint64_t, int) { return 0.0f; });
    const auto slow = cleanupAsset(10, 1, 7999, [](std::uint64_t, int) { return 0.0f; });
    const auto fast = cleanupAsset(10, 2, 192001, [](std::uint64_t, int) { return 0.0f; });
    const std::string outside = "Choose a nonempty cleanup range inside its source.";
    struct Case {
        AudioSourceRange source;
        std::string expected;
    };
    // In the 1,000-frame source, 999+1 ends exactly at the end and passes, while 500+501 reaches
    // 1,001 and is refused. In the last case 1 plus the largest 64-bit value wraps to 0, so a
    // check that simply added start and frames would accept it.
    const Case cases[] = {
        {{nullptr, 0, 1}, "Choose an existing audio source for cleanup."},
        {{threeChannels, 0, 1}, "Cleanup requires mono or stereo audio."},
        {{slow, 0, 1}, "Cleanup supports sample rates from 8,000 to 192,000 Hz."},
        {{fast, 0, 1}, "Cleanup supports sample rates from 8,000 to 192,000 Hz."},
        {{mono, 0, 1000}, accepted},
        {{mono, 999, 1}, accepted},
        {{mono, 1000, 1}, outside},
        {{mono, 0, 0}, outside},
        {{mono, 500, 501}, outside},
        {{mono, 1, std::numeric_limits<std::uint64_t>::max()}, outside},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { validateCleanupSource(c.source); }), c.expected)
            << c.source.start << "+" << c.source.frames;
}

TEST(CleanupSource, DurationLimitIsSevenThousandTwoHundredTenSeconds)
{
    // A sparse 16-bit file at the limit: the check reads no audio. Paused
    // media workers keep the peak overview from reading it either.
    media_detail::setWorkersPaused(true);
    tests::ScratchFolder scratch;
    const std::uint64_t limit = 44100ull * 7210;
    const auto path = scratch / "long.pcm";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // The limit is 317,961,000 frames, and two bytes for each mono 16-bit frame make 635,922,000
    // bytes. Resizing sets that length without writing samples.
    std::filesystem::resize_file(path, limit * 2);
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 44100;
    asset->channels = 1;
    asset->source = openDiskPcmSource(path, 1, false, limit, 44100, false);
    const std::shared_ptr<const AudioAsset> shared = asset;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { validateCleanupSource({shared, 0, limit}); }), accepted);

    // Disk media cannot be longer than the limit, so only resident audio can
    // reach the refusal: 115 MB of 16-bit silence at the lowest rate.
    auto resident = std::make_shared<AudioAsset>();
    resident->sampleRate = 8000;
    resident->channels = 1;
    // One frame over the limit, 57,680,001 in all. The window below fits the asset exactly, so the
    // refusal must come from the duration and not from the range check.
    resident->pcm16.resize(8000ull * 7210 + 1);
    const std::shared_ptr<const AudioAsset> long16 = resident;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                  validateCleanupSource({long16, 0, 8000ull * 7210 + 1});
              }),
              "Cleanup audio exceeds the supported source duration.");
    media_detail::setWorkersPaused(false);
}

TEST(CleanupProgress, ReportsAreThrottledToHalfPerCentAndOneAlwaysPasses)
{
    std::vector<double> seen;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { seen.push_back(fraction); };
    CleanupProgressReporter reporter(callbacks);
    // 0.103 is only 0.003 past the last report that passed and is dropped. 0.106 passes because
    // the distance is taken from 0.1, not from the dropped 0.103. 1.0 passes although it is 0.001
    // after 0.999, and again when repeated, so completion is not lost to the throttle.
    for (double fraction : {0.0, 0.1, 0.103, 0.106, 0.5, 0.999, 1.0, 1.0})
        reporter.report(fraction);
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.1, 0.106, 0.5, 0.999, 1.0, 1.0}));
}

TEST(CleanupProgress, CancellationIsCheckedBeforeAndAfterEachReport)
{
    int calls = 0;
    // Becomes true inside the progress callback, so the first report gets through the check made
    // before the callback and is stopped by the one made after it.
    bool cancelAfterReport = false;
    AudioCleanupCallbacks callbacks;
    callbacks.isCancelled = [&] { return cancelAfterReport; };
    callbacks.progress = [&](double) {
        ++calls;
        cancelAfterReport = true;
    };
    CleanupProgressReporter reporter(callbacks);
    EXPECT_EQ(refusalOf<AudioCleanupCancelled>([&] { reporter.report(0.0); }), "Audio cleanup cancelled.");
    EXPECT_EQ(calls, 1);
    // Already cancelled: the next report never reaches the callback, even one
    // that the throttle would drop.
    EXPECT_EQ(refusalOf<AudioCleanupCancelled>([&] { reporter.report(0.001); }), "Audio cleanup cancelled.");
    EXPECT_EQ(calls, 1);

    // With no progress callback the cancel check still runs.
    AudioCleanupCallbacks cancelOnly;
    cancelOnly.isCancelled = [] { return true; };
    CleanupProgressReporter silent(cancelOnly);
    EXPECT_THROW(silent.report(0.5), AudioCleanupCancelled);
}

TEST(CleanupBlockReader, ReadsThroughBlocksWithSilenceOutsideTheWindow)
{
    // A sample's value gives its frame modulo 1,000, plus 0.5 on the second channel. These values
    // are exact in float, so the cases can test for equality.
    const auto asset =
        cleanupAsset(200000, 2, 48000, [](std::uint64_t f, int c) { return static_cast<float>(f % 1000) + c * 0.5f; });
    const AudioSourceRange window{asset, 100, 150000};
    CleanupBlockReader reader(window);
    struct Case {
        std::int64_t position;
        std::uint32_t channel;
        float expected;
    };
    // Positions count from the window start at frame 100: 65535 on channel 1 is frame 65,635 and
    // gives 635.5. Positions 65535 and 65536 lie on either side of a block edge. Position 150000
    // must be silent although the asset still has audio there. The final case returns to position
    // 10 after later blocks were read, so reads need not move forward.
    const Case cases[] = {
        {-1, 0, 0.0f},      {0, 0, 100.0f},     {0, 1, 100.5f},    {65535, 1, 635.5f},
        {65536, 0, 636.0f}, {149999, 0, 99.0f}, {150000, 0, 0.0f}, {10, 0, 110.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reader.sample(c.position, c.channel), c.expected) << c.position;
}

TEST(CleanupBlockReader, ANonFiniteSampleRefusesItsWholeBlock)
{
    const auto asset = cleanupAsset(70000, 1, 48000, [](std::uint64_t f, int) {
        return f == 66000 ? std::numeric_limits<float>::quiet_NaN() : 0.25f;
    });
    const AudioSourceRange window = testing::wholeWindow(asset);
    CleanupBlockReader reader(window);
    EXPECT_EQ(reader.sample(100, 0), 0.25f); // the first block is clean
    // Frame 65536 itself holds 0.25; the refusal is due to frame 66000, which shares its block.
    // The read at 100 succeeded because the first block ends before the NaN.
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { reader.sample(65536, 0); }),
              "Cleanup source contains nonfinite PCM.");
}

} // namespace
} // namespace velmora
