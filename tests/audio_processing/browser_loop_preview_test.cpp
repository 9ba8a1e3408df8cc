#include "audio_processing/loop_preview/browser_loop_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "model/timing/tempo_timeline.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"
#include "tests/audio_processing/stretch_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::refusalOf;

constexpr double rate = 48000.0;
constexpr const char* requestRefusal = "Choose a nonempty mono or stereo loop and a positive musical length.";
constexpr const char* sizeRefusal =
    "Sync preview supports loops up to 64 MiB of decoded audio. Trim a longer recording before auditioning it as a "
    "loop.";

std::shared_ptr<AudioAsset> floatAsset(std::vector<float> interleaved, int channels, int sampleRate = 48000)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-loop";
    asset->name = "Loop";
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    asset->pcmFloat = std::move(interleaved);
    return asset;
}

// Two seconds at 48 kHz, four beats at 120 BPM: a 440 Hz tone over the first
// second and silence over the second, so the tone's onsets mark the loop's phase.
std::shared_ptr<AudioAsset> gatedLoop()
{
    std::vector<float> x(96000, 0.0f);
    for (std::size_t i = 0; i < 48000; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    return floatAsset(std::move(x), 1);
}

TempoTimeline songAt(double bpm)
{
    return TempoTimeline({}, bpm, 0, 960LL * 4 * 1000);
}

struct Rendered {
    std::vector<float> left, right;
};

// Renders `blocks` blocks of `block` frames from position `start`; a stopped
// song keeps passing the same position.
Rendered renderBlocks(BrowserLoopPreview& preview, const TempoTimeline& timeline, std::int64_t start, int blocks,
                      int block, bool following, double anchor = 0.0)
{
    Rendered out;
    out.left.assign(static_cast<std::size_t>(blocks * block), 0.0f);
    out.right.assign(out.left.size(), 0.0f);
    for (int b = 0; b < blocks; ++b) {
        const std::int64_t position = following ? start + static_cast<std::int64_t>(b) * block : start;
        preview.render(out.left.data() + b * block, out.right.data() + b * block, block, timeline, position, following,
                       anchor);
    }
    return out;
}

// Output frames at which the tone switches on: the 10 ms RMS crosses half
// the tone's level upwards.
std::vector<double> onsets(const std::vector<float>& x)
{
    const std::size_t window = 480;
    std::vector<double> found;
    bool on = true; // ignore a tone that is already sounding at the start
    for (std::size_t i = 0; i + window <= x.size(); i += window) {
        const double level = testing::rms(x.data() + i, window);
        if (!on && level > 0.12) {
            found.push_back(static_cast<double>(i));
            on = true;
        } else if (on && level < 0.06) {
            on = false;
        }
    }
    return found;
}

TEST(BrowserLoopPreview, RefusesUnusableRequests)
{
    const auto loop = gatedLoop();
    struct Case {
        std::shared_ptr<AudioAsset> asset;
        double outputRate, beats;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {floatAsset(std::vector<float>(63, 0.1f), 1), rate, 4.0, requestRefusal},
        {floatAsset(std::vector<float>(64, 0.1f), 1), rate, 4.0, "(no refusal)"},
        {loop, rate, 0.0, requestRefusal},
        {loop, rate, 120000.5, requestRefusal},
        {loop, rate, 120000.0, "(no refusal)"},
        {loop, rate, nan, requestRefusal},
        {loop, 7999.0, 4.0, requestRefusal},
        {loop, 192001.0, 4.0, requestRefusal},
        {loop, nan, 4.0, requestRefusal},
        {floatAsset(std::vector<float>(300, 0.1f), 3), rate, 4.0, requestRefusal},
        {floatAsset(std::vector<float>(100, 0.1f), 1, 7999), rate, 4.0, requestRefusal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf([&] { makeLoopPreview(*c.asset, c.outputRate, c.beats, {}); }), c.expected)
            << c.outputRate << " " << c.beats;

    std::vector<float> poisoned(1000, 0.1f);
    poisoned[517] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(refusalOf([&] { makeLoopPreview(*floatAsset(poisoned, 1), rate, 4.0, {}); }),
              "The loop contains invalid audio samples.");
    EXPECT_EQ(refusalOf([&] { makeLoopPreview(*loop, rate, 4.0, [] { return true; }); }), "Loop preview cancelled.");
    int asked = 0;
    EXPECT_EQ(refusalOf([&] { makeLoopPreview(*loop, rate, 4.0, [&] { return ++asked == 3; }); }),
              "Loop preview cancelled.")
        << "asked before the read, before each block and at the end";
    EXPECT_EQ(memoryRenderTotal(), 0u) << "nothing is kept after a refusal";
}

// The only way to prove the limit is to load a loop of exactly 64 MiB: about
// two seconds, most of it filling and copying the samples.
TEST(BrowserLoopPreview, LoopsUpTo64MiBAreAccepted)
{
    EXPECT_EQ(refusalOf([&] { makeLoopPreview(*floatAsset(std::vector<float>(2 * 8388609), 2), rate, 4.0, {}); }),
              sizeRefusal);
    EXPECT_EQ(refusalOf([&] { makeLoopPreview(*floatAsset(std::vector<float>(16777217), 1), rate, 4.0, {}); }),
              sizeRefusal);
    {
        const auto preview = makeLoopPreview(*floatAsset(std::vector<float>(2 * 8388608), 2), rate, 4.0, {});
        EXPECT_EQ(memoryRenderTotal(), 67108864u) << "the loop holds its memory for its life";
        // Another loop has no room while it lives.
        EXPECT_EQ(refusalOf([&] { makeLoopPreview(*gatedLoop(), rate, 4.0, {}); }),
                  "Another memory render is still preparing. Wait for it to finish or use streaming audio export.");
    }
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

TEST(BrowserLoopPreview, GainIsClampedAndNonFiniteIsSilent)
{
    const auto preview = makeLoopPreview(*gatedLoop(), rate, 4.0, {});
    EXPECT_FLOAT_EQ(preview->gain(), 0.7f);
    EXPECT_DOUBLE_EQ(preview->lengthBeats(), 4.0);
    EXPECT_DOUBLE_EQ(preview->outputSampleRate(), rate);
    struct Case {
        float in, stored;
    };
    for (const Case c : {Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}, Case{1.5f, 1.0f}, Case{-0.2f, 0.0f},
                         Case{std::numeric_limits<float>::infinity(), 0.0f}, Case{0.25f, 0.25f}}) {
        preview->setGain(c.in);
        EXPECT_EQ(preview->gain(), c.stored) << c.in;
    }
}

// A playing song: the loop follows the song position, one loop per four beats,
// with the loop's downbeat on the anchor tick and its pitch unchanged.
TEST(BrowserLoopPreview, FollowsTheSongTempoWithoutChangingPitch)
{
    for (const double bpm : {120.0, 240.0, 90.0}) {
        const auto preview = makeLoopPreview(*gatedLoop(), rate, 4.0, {});
        const TempoTimeline timeline = songAt(bpm);
        const Rendered out = renderBlocks(*preview, timeline, 0, 1200, 480, true, 0.0);
        const double period = rate * 60.0 * 4.0 / bpm; // output frames per loop
        const std::vector<double> found = onsets(out.left);
        ASSERT_GE(found.size(), 3u) << bpm;
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found[i], static_cast<double>(i + 1) * period, 1000.0) << bpm << " onset " << i;
        // The tone keeps its pitch and the preview's gain.
        const std::size_t at = static_cast<std::size_t>(period) + 2400;
        EXPECT_NEAR(testing::dominantFrequency(out.left.data() + at, 4096, rate), 440.0, 3.0) << bpm;
        EXPECT_NEAR(testing::rms(out.left.data() + at, 4096), 0.7 * 0.5 / std::sqrt(2.0), 0.05) << bpm;
        // A mono loop feeds both channels the same source; the stretcher's
        // phase choices may differ by a hair between them.
        std::vector<float> difference(out.left.size());
        for (std::size_t i = 0; i < difference.size(); ++i)
            difference[i] = out.left[i] - out.right[i];
        EXPECT_LT(testing::rms(difference.data(), difference.size()),
                  0.01 * testing::rms(out.left.data(), out.left.size()))
            << bpm;
        EXPECT_FALSE(preview->tempoRatioOutOfRange());
    }
}

// A step from 120 to 60 BPM after two loops: the loop follows the song
// position, so every downbeat after the change comes twice as far apart.
TEST(BrowserLoopPreview, FollowsATempoChangeOfThePlayingSong)
{
    const auto preview = makeLoopPreview(*gatedLoop(), rate, 4.0, {});
    TempoPoint start;
    start.tick = 0;
    start.bpm = 120.0;
    TempoPoint slower;
    slower.tick = 2 * 3840;
    slower.bpm = 60.0;
    const TempoTimeline timeline({start, slower}, 120.0, 1, 960LL * 4 * 1000);
    const Rendered out = renderBlocks(*preview, timeline, 0, 1100, 480, true, 0.0);
    const std::vector<double> found = onsets(out.left);
    ASSERT_GE(found.size(), 3u);
    EXPECT_NEAR(found[0], 96000.0, 1000.0);
    EXPECT_NEAR(found[1], 192000.0, 1000.0);
    EXPECT_NEAR(found[2], 384000.0, 1000.0);
    EXPECT_NEAR(testing::dominantFrequency(out.left.data() + 200000, 4096, rate), 440.0, 3.0);
}

TEST(BrowserLoopPreview, TheAnchorPlacesTheDownbeat)
{
    const auto preview = makeLoopPreview(*gatedLoop(), rate, 4.0, {});
    // The downbeat one beat (24,000 frames at 120 BPM) into the song.
    const Rendered out = renderBlocks(*preview, songAt(120.0), 0, 400, 480, true, 960.0);
    const std::vector<double> found = onsets(out.left);
    ASSERT_GE(found.size(), 2u);
    EXPECT_NEAR(found[0], 24000.0, 1000.0);
    EXPECT_NEAR(found[1], 24000.0 + 96000.0, 1000.0);
}

TEST(BrowserLoopPreview, AStoppedSongPlaysOnUntilThePositionMoves)
{
    const auto preview = makeLoopPreview(*gatedLoop(), rate, 4.0, {});
    const TempoTimeline timeline = songAt(120.0);
    // The same position on every block: one steady stream, not a restart per block.
    const Rendered steady = renderBlocks(*preview, timeline, 0, 600, 512, false);
    const std::vector<double> found = onsets(steady.left);
    ASSERT_GE(found.size(), 2u);
    EXPECT_NEAR(found[1] - found[0], 96000.0, 600.0);

    // Moving the position resynchronises at the loop phase there: half a loop
    // in (two beats), where the silent half begins, so the tone returns a
    // second later.
    const Rendered moved = renderBlocks(*preview, timeline, 48000, 300, 512, false);
    EXPECT_LT(testing::rms(moved.left.data() + 4800, 38400), 0.02);
    const std::vector<double> back = onsets(moved.left);
    ASSERT_FALSE(back.empty());
    EXPECT_NEAR(back[0], 48000.0, 1000.0);
}

TEST(BrowserLoopPreview, ATempoRatioOutOfRangeIsSilentAndRecovers)
{
    // Two seconds as a quarter beat: a loop tempo of 7.5 BPM, so a song at
    // 121 BPM asks for more than 16 times its speed.
    const auto preview = makeLoopPreview(*gatedLoop(), rate, 0.25, {});
    const Rendered fast = renderBlocks(*preview, songAt(121.0), 0, 20, 512, true);
    EXPECT_TRUE(preview->tempoRatioOutOfRange());
    for (const float x : fast.left)
        ASSERT_EQ(x, 0.0f);
    // At 60 BPM (ratio 8) the next block starts a fresh stream.
    const Rendered back = renderBlocks(*preview, songAt(60.0), 10240, 200, 512, true);
    EXPECT_FALSE(preview->tempoRatioOutOfRange());
    EXPECT_GT(testing::rms(back.left.data() + 20000, 20000), 0.1);
}

TEST(BrowserLoopPreview, AStereoLoopKeepsItsChannels)
{
    std::vector<float> x(2 * 96000);
    for (std::size_t i = 0; i < 96000; ++i) {
        const double t = static_cast<double>(i) / rate;
        x[2 * i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 500.0 * t));
        x[2 * i + 1] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 1500.0 * t));
    }
    const auto preview = makeLoopPreview(*floatAsset(std::move(x), 2), rate, 4.0, {});
    const Rendered out = renderBlocks(*preview, songAt(150.0), 0, 200, 441, true);
    EXPECT_NEAR(testing::dominantFrequency(out.left.data() + 40000, 8192, rate), 500.0, 3.0);
    EXPECT_NEAR(testing::dominantFrequency(out.right.data() + 40000, 8192, rate), 1500.0, 3.0);
}

// A loop at another rate plays at the output rate without changing pitch, and
// long engine blocks are rendered in slices that continue one another.
TEST(BrowserLoopPreview, ConvertsTheLoopRateAndTakesLongBlocks)
{
    std::vector<float> x(44100 * 2);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / 44100.0));
    const auto preview = makeLoopPreview(*floatAsset(std::move(x), 1, 44100), rate, 4.0, {});
    const Rendered out = renderBlocks(*preview, songAt(120.0), 0, 4, 10000, true);
    EXPECT_NEAR(testing::dominantFrequency(out.left.data() + 12000, 16384, rate), 441.0, 2.0);
    EXPECT_NEAR(testing::rms(out.left.data() + 12000, 16384), 0.7 * 0.5 / std::sqrt(2.0), 0.03);
}

TEST(BrowserLoopPreview, TheReaderWrapsInterpolatesAndNeverReadsPastTheLoop)
{
    const std::vector<float> x{0.0f, 1.0f, 2.0f, 3.0f};
    const LoopSampleReader reader(x.data(), 1, 4.0, 48000.0, 48000.0);
    EXPECT_EQ(reader.sampleAt(1.5, 0), 1.5f);
    EXPECT_EQ(reader.sampleAt(3.5, 1), 1.5f) << "wraps from the last frame to the first";
    EXPECT_EQ(reader.sampleAt(-0.5, 0), 1.5f);
    EXPECT_EQ(reader.sampleAt(9.0, 0), 1.0f);
    // A tiny negative position rounds to the loop's length itself.
    EXPECT_EQ(reader.sampleAt(-1e-20, 0), 0.0f);
    const LoopSampleReader half(x.data(), 1, 4.0, 24000.0, 48000.0);
    EXPECT_EQ(half.sampleAt(3.0, 0), 1.5f) << "output samples at twice the loop rate";
}

TEST(BrowserLoopPreview, RenderingAllocatesNothing)
{
    const auto preview = makeLoopPreview(*gatedLoop(), rate, 0.25, {});
    const TempoTimeline timeline = songAt(60.0), fast = songAt(130.0);
    std::vector<float> left(10000), right(10000);
    test::AllocationCounter counter;
    for (int b = 0; b < 20; ++b)
        preview->render(left.data(), right.data(), 512, timeline, b * 512, true, 0.0); // steady
    preview->render(left.data(), right.data(), 512, timeline, 900000, true, 0.0); // jump
    preview->render(left.data(), right.data(), 512, timeline, 5, false, 0.0); // stopped
    preview->render(left.data(), right.data(), 512, fast, 5, false, 0.0); // out of range
    preview->render(left.data(), right.data(), 10000, timeline, 0, true, 0.0); // slices
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace velmora
