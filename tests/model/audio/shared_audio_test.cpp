// Shared audio in song records: assets are shared by copies, never duplicated,
// and compared by the asset rule.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "model/song.h"
#include "tests/model/record_samples.h"

namespace velmora {
namespace {

using tests::residentAsset;

// Id, name and channel count are fixed, so two such assets can differ in nothing but their
// samples.
std::shared_ptr<AudioAsset> floatAsset(std::vector<float> samples)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-f";
    asset->name = "Float";
    asset->channels = 1;
    asset->pcmFloat = std::move(samples);
    return asset;
}

std::shared_ptr<AudioAsset> copyOf(const std::shared_ptr<const AudioAsset>& asset)
{
    // Copying the asset itself gives a separate, writable object with its own samples, so later
    // comparisons cannot succeed on pointer identity.
    return std::make_shared<AudioAsset>(*asset);
}

TEST(SharedAudio, AssetEqualityFollowsTheAssetRule)
{
    const auto base = residentAsset("audio-1", {1, 2, 3, 4});
    struct Case {
        const char* what;
        std::function<void(AudioAsset&)> change;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"an equal copy", [](AudioAsset&) {}, true},
        {"another identity", [](AudioAsset& a) { a.id = "audio-2"; }, false},
        {"another name", [](AudioAsset& a) { a.name = "sample"; }, false},
        {"another sample rate", [](AudioAsset& a) { a.sampleRate = 44100; }, false},
        {"another channel count", [](AudioAsset& a) { a.channels = 2; }, false},
        {"another frame count", [](AudioAsset& a) { a.pcm16.push_back(5); }, false},
        {"another sample", [](AudioAsset& a) { a.pcm16[3] = 5; }, false},
        {"float samples of the same frames",
         [](AudioAsset& a) {
             // Four floats keep the frame count of the four 16-bit samples, so the count alone
             // cannot explain the difference.
             a.pcmFloat = {0.0f, 0.0f, 0.0f, 0.0f};
             a.pcm16.clear();
         },
         false},
        {"a digest only one side has", [](AudioAsset& a) { a.sha256 = std::string(64, 'a'); }, true},
    };
    for (const auto& c : cases) {
        auto changed = copyOf(base);
        c.change(*changed);
        EXPECT_EQ(*changed == *base, c.equal) << c.what;
        // Running each comparison both ways shows that the rule is symmetric, which matters when
        // just one side has a digest.
        EXPECT_EQ(*base == *changed, c.equal) << c.what;
    }

    auto a = copyOf(base);
    auto b = copyOf(base);
    a->sha256 = std::string(64, 'a');
    b->sha256 = std::string(64, 'b');
    EXPECT_FALSE(*a == *b) << "two digests that differ";
    b->sha256 = a->sha256;
    EXPECT_TRUE(*a == *b) << "two equal digests";
}

TEST(SharedAudio, FloatSamplesCompareAsFloatingPointValues)
{
    // Zero and minus zero have different bits but compare equal, so a bytewise comparison of
    // samples would fail here. NaN is the reverse: the same bits, yet unequal to itself.
    EXPECT_TRUE(*floatAsset({0.0f, 0.5f}) == *floatAsset({-0.0f, 0.5f}));
    EXPECT_FALSE(*floatAsset({0.25f, 0.5f}) == *floatAsset({0.25f, 0.75f}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(*floatAsset({nan}) == *floatAsset({nan}));

    // The same object is equal even when its samples are not equal to themselves.
    AudioClip clip;
    clip.asset = floatAsset({nan});
    // The copy holds the same pointer, which settles equality without looking at samples. The
    // twin's NaN sits in another object, so there the samples are compared and differ.
    const AudioClip copy = clip;
    EXPECT_EQ(copy, clip);
    AudioClip twin = clip;
    twin.asset = floatAsset({nan});
    EXPECT_NE(twin, clip);
}

TEST(SharedAudio, ClipsCompareAssetPointersByTheAssetRule)
{
    const auto asset = residentAsset("audio-1", {1, 2, 3, 4});
    AudioClip a;
    AudioClip b;
    EXPECT_EQ(a, b) << "two null assets";
    a.asset = asset;
    EXPECT_NE(a, b) << "null against an asset";
    EXPECT_NE(b, a) << "an asset against null";
    b.asset = copyOf(asset);
    EXPECT_EQ(a, b) << "different objects with equal contents";
    a.tailFrames = 1;
    EXPECT_NE(a, b) << "clips that differ only in tail frames";
}

TEST(SharedAudio, CopyingASongSharesItsAudio)
{
    // 100 MiB of resident audio: a copy that duplicated it would show here as
    // a different pointer (and in the copy benchmark as time).
    constexpr std::size_t samples = 100u * 1024u * 1024u / sizeof(std::int16_t);
    // 52,428,800 samples in two channels make 26,214,400 frames.
    const auto big = residentAsset("audio-big", std::vector<std::int16_t>(samples, 7), 2);
    Song song = tests::sampleSong(big);
    const long holdersBefore = big.use_count();

    const Song copy = song;
    const auto& source = song.tracks[0];
    const auto& copied = copy.tracks[0];
    EXPECT_EQ(copied.audioClips[0].asset.get(), big.get());
    EXPECT_EQ(copied.audioClips[0].tempoFollow->asset.get(), big.get());
    EXPECT_EQ(copied.audioClips[0].processingHistory[0].states[0].asset.get(), big.get());
    EXPECT_EQ(copied.sampler->source.asset.get(), big.get());
    EXPECT_EQ(copied.sampler->pads[0].source.asset.get(), big.get());
    // If the local pointer and n places in the song hold the asset, the count was n + 1; the copy
    // adds n more, giving 2n + 1, which is 2(n + 1) - 1. With five places that is 6 before and 11
    // after.
    EXPECT_EQ(big.use_count(), 2 * holdersBefore - 1);
    EXPECT_EQ(copy, song);
    EXPECT_EQ(source.audioClips[0].asset.get(), big.get());

    // Moving takes the pointers over and leaves the source empty.
    Song moved = std::move(song);
    EXPECT_EQ(moved.tracks[0].audioClips[0].asset.get(), big.get());
    EXPECT_TRUE(song.tracks.empty()); // NOLINT(bugprone-use-after-move)
    // The count is unchanged, since a move hands pointers over without adding holders; the figure
    // still includes those of the copy.
    EXPECT_EQ(big.use_count(), 2 * holdersBefore - 1);
}

TEST(SharedAudio, AssignmentCopiesEveryFieldAndSelfAssignmentKeepsTheSong)
{
    const auto asset = residentAsset("audio-1", {1, 2});
    const Song sample = tests::sampleSong(asset);
    Song target;
    target = sample;
    EXPECT_EQ(target, sample);
    // Assigning through the alias is a true self-assignment, which must not release or clear
    // fields before they are read.
    Song& alias = target;
    target = alias;
    EXPECT_EQ(target, sample);
    Song moveTarget;
    // The move comes last because the contents of its source are not relied on afterwards; the
    // untouched sample remains as the reference.
    moveTarget = std::move(target);
    EXPECT_EQ(moveTarget, sample);
}

} // namespace
} // namespace velmora
