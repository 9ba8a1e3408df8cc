// The recorded-PCM reads of the recording workflow check: each pass is read at its own
// middle frame inside one shared capture (so a read that ignores the pass offset or
// reads the wrong channel shows up), and a clip is read inside its source window.

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "selfchecks/recording/pass_sample_reads.h"
#include "storage/media/audio_asset.h"

namespace velmora::selfchecks {
namespace {

// Stereo, 300 frames: frame f holds f on the left and -1 on the right.
std::shared_ptr<const AudioAsset> rampAsset()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 8000;
    asset->channels = 2;
    for (int frame = 0; frame < 300; ++frame) {
        asset->pcmFloat.push_back(static_cast<float>(frame));
        asset->pcmFloat.push_back(-1.0f);
    }
    return asset;
}

TEST(PassSampleReads, EachPassIsReadAtItsOwnMiddleFrame)
{
    const auto media = rampAsset();
    struct Case {
        std::int64_t offset, length;
        float expected;
    };
    const Case cases[] = {{0, 100, 50.0f}, {100, 100, 150.0f}, {200, 99, 249.0f}, {10, 1, 10.0f}};
    std::vector<RecordedAudioPass> passes;
    for (const Case& c : cases) {
        RecordedAudioPass pass;
        pass.media = media;
        pass.sourceOffset = c.offset;
        pass.length = c.length;
        passes.push_back(pass);
    }
    const std::vector<float> samples = readMidPassSamples(passes);
    ASSERT_EQ(samples.size(), std::size(cases));
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i], cases[i].expected) << "pass " << i;

    passes.back().media = nullptr;
    EXPECT_THROW(readMidPassSamples(passes), std::runtime_error);
}

TEST(PassSampleReads, ClipsAreReadInsideTheirSourceWindow)
{
    const auto makeSong = [](std::uint64_t start, std::uint64_t frames) {
        Song song;
        song.tracks.resize(1);
        AudioClip clip;
        clip.asset = rampAsset();
        clip.sourceStartFrame = start;
        clip.frameCount = frames;
        song.tracks[0].audioClips.push_back(clip);
        return song;
    };
    const auto [before, after] = readCompSamplePair(makeSong(200, 100), makeSong(0, 40));
    EXPECT_EQ(before, 250.0f);
    EXPECT_EQ(after, 20.0f);

    Song empty;
    empty.tracks.resize(1);
    EXPECT_THROW(readCompSamplePair(empty, makeSong(0, 40)), std::runtime_error);
}

} // namespace
} // namespace velmora::selfchecks
