// The processed-audio budget: the size of one new float source and the project
// total of every asset the song's clips, tempo originals and histories keep.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "model/song.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

const std::string sourceLimit = "Processed float audio exceeds the project's source size limit.";
const std::string projectLimit = "Processed float audio plus retained originals exceeds the project audio budget. "
                                 "Remove unused clips or collect media into a portable project.";

std::string check(const Song& song, std::uint64_t frames, std::uint64_t channels)
{
    return tests::refusalOf<std::invalid_argument>([&] { song.checkProcessedAudioBudget(frames, channels); }, "fits");
}

// A silent resident 16-bit mono asset: it counts two bytes a frame.
std::shared_ptr<const AudioAsset> assetOf(std::string id, std::uint64_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->pcm16.assign(frames, 0);
    return asset;
}

TEST(ProcessedAudioBudget, SourceSizeLimitDependsOnTheArrangement)
{
    const Song small = tests::audioSong(0);
    // 64 MiB of stereo float: 8,388,608 frames.
    EXPECT_EQ(check(small, 8388608, 2), "fits");
    EXPECT_EQ(check(small, 8388609, 2), sourceLimit);
    EXPECT_EQ(check(small, 16777216, 1), "fits");
    EXPECT_EQ(check(small, 0, 2), sourceLimit);
    EXPECT_EQ(check(small, 1, 0), sourceLimit);
    // Sizes whose byte count would overflow are refused, not wrapped.
    EXPECT_EQ(check(small, 1ull << 62, 8), sourceLimit);
    EXPECT_EQ(check(small, 1, ~0ull), sourceLimit);

    const Song large = tests::audioSong(8);
    // 16 GiB of stereo float: 2^31 frames.
    EXPECT_EQ(check(large, 2147483648ull, 2), "fits");
    EXPECT_EQ(check(large, 2147483649ull, 2), sourceLimit);
}

TEST(ProcessedAudioBudget, RetainedAssetsCountOnceAgainstTheProjectBudget)
{
    Song song = tests::audioSong(0);
    // 40 MiB retained: a 16-bit mono asset of 20 Mi frames.
    const auto big = assetOf("audio-big", 20971520);
    AudioClip clip = tests::audioClip("clip-a", big, 0, 1000);
    // The same asset as a tempo original and in two history states counts once.
    clip.tempoFollow = tests::followState(big, 960);
    AudioClipState saved;
    saved.asset = big;
    saved.tempoFollow = clip.tempoFollow;
    clip.processingHistory.push_back(ProcessingStep{"Normalize", {saved, saved}});
    song.tracks[1].audioClips.push_back(clip);
    song.tracks[1].audioClips.push_back(tests::audioClip("clip-b", big, 3840, 1000));

    // 80 MiB - 40 MiB = 40 MiB left: 10 Mi mono float frames.
    EXPECT_EQ(check(song, 10485760, 1), "fits");
    EXPECT_EQ(check(song, 10485761, 1), projectLimit);

    // A second distinct asset in a history state counts too.
    song.tracks[1].audioClips[1].processingHistory.push_back(
        ProcessingStep{"Cleanup", {AudioClipState{.asset = assetOf("audio-other", 1024)}}});
    EXPECT_EQ(check(song, 10485760, 1), projectLimit);
    EXPECT_EQ(check(song, 10485760 - 512, 1), "fits");

    // A missing asset anywhere is refused.
    song.tracks[1].audioClips[1].processingHistory.back().states[0].asset = nullptr;
    EXPECT_EQ(check(song, 1, 1), "A retained audio source is missing.");
}

TEST(ProcessedAudioBudget, AtMost255DistinctAssetsAreRetained)
{
    Song song = tests::audioSong(8);
    for (int i = 0; i < 255; ++i)
        song.tracks[1].audioClips.push_back(
            tests::audioClip("clip-" + std::to_string(i), assetOf("audio-" + std::to_string(i), 16), i, 16));
    EXPECT_EQ(check(song, 1, 1), "fits");
    song.tracks[1].audioClips.push_back(tests::audioClip("clip-last", assetOf("audio-last", 16), 300, 16));
    EXPECT_EQ(check(song, 1, 1), projectLimit);
}

} // namespace
} // namespace velmora
