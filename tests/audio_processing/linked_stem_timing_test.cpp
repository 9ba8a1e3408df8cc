// The timing render of linked stems: one engine and one time map for all stems,
// measured by the onsets of the click material it stretches.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_processing/tempo_follow/linked_stem_timing.h"
#include "audio_processing/time_stretch/stretcher.h"
#include "storage/media/audio_asset.h"
#include "tests/audio_processing/tempo_render_test_support.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using testing::channelOf;
using testing::clickAsset;
using testing::detectOnsets;
using testing::onsetError;

AudioClip stem(std::shared_ptr<const AudioAsset> asset, std::uint64_t start, std::uint64_t frames,
               bool reversed = false)
{
    AudioClip clip;
    clip.name = "Stem";
    clip.asset = std::move(asset);
    clip.sourceStartFrame = start;
    clip.frameCount = frames;
    clip.reversed = reversed;
    return clip;
}

std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action, "accepted");
}

const StemTimeMap straight = [](double x) { return x; };

TEST(LinkedStemTiming, RefusesStemCountsMismatchesAndCancels)
{
    const auto asset = clickAsset("audio-a", 48000, 4800, 1200.0);
    const std::string count = "Choose at most 64 stems for one timing render.";
    EXPECT_EQ(refusal([&] { renderLinkedStemTiming({}, 100, straight, {}); }), count);
    std::vector<AudioClip> many(65, stem(asset, 0, 100));
    EXPECT_EQ(refusal([&] { renderLinkedStemTiming(many, 100, straight, {}); }), count);
    many.pop_back();
    const auto shared = renderLinkedStemTiming(many, 100, straight, {});
    ASSERT_EQ(shared.size(), 64u);
    // Identical inputs share one result.
    for (const auto& result : shared)
        EXPECT_EQ(result, shared.front());
    EXPECT_EQ(audioAssetFrameCount(*shared.front()), 100u);
    EXPECT_EQ(shared.front()->name, "Stem \xC2\xB7 Tempo render");

    const std::string differ = "Linked stems must have equal sample rate and visible source duration.";
    EXPECT_EQ(refusal([&] {
                  renderLinkedStemTiming({stem(asset, 0, 4800), stem(asset, 0, 4799)}, 100, straight, {});
              }),
              differ);
    const auto other = clickAsset("audio-b", 44100, 4800, 1200.0);
    EXPECT_EQ(refusal([&] {
                  renderLinkedStemTiming({stem(asset, 0, 4800), stem(other, 0, 4800)}, 100, straight, {});
              }),
              differ);
    EXPECT_EQ(
        refusal([&] { renderLinkedStemTiming({stem(asset, 0, 4800)}, 100, [](double) { return std::nan(""); }, {}); }),
        "Audio timing source position exceeds the supported range.");

    // A cancel that comes true in the last block still fails the call.
    int asked = 0;
    const auto lastBlock = [&] { return ++asked == 4; }; // 1,000 frames: four blocks
    EXPECT_EQ(refusal([&] { renderLinkedStemTiming({stem(asset, 0, 4800)}, 1000, straight, lastBlock); }),
              "Audio processing cancelled.");
}

TEST(LinkedStemTiming, WindowHalvesForShortSources)
{
    struct Case {
        double rate;
        std::uint64_t frames;
        std::size_t window, hop;
    };
    for (const Case c : {Case{48000, 1000000, 5760, 1440}, Case{48000, 100, 64, 16}, Case{48000, 70, 64, 16},
                         Case{44100, 5292 + 1323, 5292, 1323}, Case{44100, 5292 + 1322, 2646, 661}}) {
        const SpectralStretcher::SourceWindow size = SpectralStretcher::windowForSource(c.rate, c.frames);
        EXPECT_EQ(size.window, c.window) << c.frames;
        EXPECT_EQ(size.hop, c.hop) << c.frames;
    }
}

TEST(LinkedStemTiming, StemsStretchTogetherAlongOneMap)
{
    const int rate = 48000;
    const std::uint64_t frames = 4 * 48000;
    // Stems of one take: clicks on the beat in one, the same clicks in stereo
    // half a beat later in the other.
    const auto drums = clickAsset("audio-drums", rate, frames, 24000.0);
    const auto bass = clickAsset("audio-bass", rate, frames, 24000.0, 2, 12000.0);
    const std::uint64_t output = frames * 4 / 3; // 120 to 90 BPM
    const auto results = renderLinkedStemTiming({stem(drums, 0, frames), stem(bass, 0, frames)}, output,
                                                [](double x) { return x * 0.75; }, {});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->channels, 1);
    EXPECT_EQ(results[1]->channels, 2);
    for (std::size_t k = 0; k < 2; ++k) {
        const AudioAsset& source = k == 0 ? *drums : *bass;
        std::vector<double> expected = detectOnsets(channelOf(source, 0, frames), rate);
        for (double& e : expected)
            e *= 4.0 / 3.0;
        ASSERT_EQ(audioAssetFrameCount(*results[k]), output);
        for (int channel = 0; channel < results[k]->channels; ++channel) {
            const auto found = detectOnsets(channelOf(*results[k], 0, output, channel), rate);
            EXPECT_EQ(found.size(), expected.size()) << k;
            EXPECT_LE(onsetError(found, expected), 0.005 * rate) << k << " channel " << channel;
        }
    }
}

TEST(LinkedStemTiming, ReversedStemsAreStoredInSourceOrder)
{
    const int rate = 48000;
    const std::uint64_t frames = 3 * 48000;
    // Uneven spacing, so a result stored backwards could not pass.
    auto asset = clickAsset("audio-a", rate, frames, 40000.0, 1, 5000.0);
    const auto results =
        renderLinkedStemTiming({stem(asset, 0, frames, true), stem(asset, 0, frames, false)}, frames, straight, {});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[0], results[1]);
    const auto expected = detectOnsets(channelOf(*asset, 0, frames), rate);
    ASSERT_EQ(expected.size(), 4u);
    // A burst reversed swells towards its start, so its rise is measured from
    // the end: compare the reversed render read backwards with the source read backwards.
    auto backwards = [](std::vector<float> x) {
        std::reverse(x.begin(), x.end());
        return x;
    };
    const auto reversedSource = detectOnsets(backwards(channelOf(*asset, 0, frames)), rate);
    const auto reversedRender = detectOnsets(backwards(channelOf(*results[0], 0, frames)), rate);
    EXPECT_LE(onsetError(reversedRender, reversedSource), 0.005 * rate);
    EXPECT_LE(onsetError(detectOnsets(channelOf(*results[1], 0, frames), rate), expected), 0.005 * rate);
}

TEST(LinkedStemTiming, ASourceThatWouldMoveBackwardsWaits)
{
    const auto asset = clickAsset("audio-a", 48000, 48000, 12000.0, 1, 3000.0);
    // Forwards for 10,000 frames, then back to the start: the source holds still.
    const auto results =
        renderLinkedStemTiming({stem(asset, 0, 48000)}, 20000, [](double x) { return x < 10000.0 ? x : 0.0; }, {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(audioAssetFrameCount(*results[0]), 20000u);
    // Held still, the one click inside the first 10,000 frames does not come back.
    EXPECT_EQ(detectOnsets(channelOf(*results[0], 0, 20000), 48000).size(), 1u);
}

} // namespace
} // namespace velmora
