/*
 * Checks how ClipSampleReader maps a window index to an asset sample, forwards or reversed, and
 * how it caches blocks of the asset. Resident assets cover the mapping, scaling and caching, and a
 * temporary file covers disk reads. The last test reads through SpectralStretcher to show that a
 * disk failure reaches the stretcher's caller as an exception.
 */
#include "audio_processing/time_stretch/clip_sample_reader.h"
#include "storage/media/audio_asset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace velmora {
namespace {

// The left channel holds the frame number and the right its negative, so a value shows at once
// which frame and channel were read. Floats hold these whole numbers exactly.
std::shared_ptr<AudioAsset> stereoRamp(std::size_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->channels = 2;
    for (std::size_t i = 0; i < frames; ++i) {
        asset->pcmFloat.push_back(static_cast<float>(i));
        asset->pcmFloat.push_back(-static_cast<float>(i));
    }
    return asset;
}

TEST(ClipSampleReader, ReadsItsWindowForwardsAndReversedAndZeroOutside)
{
    auto asset = stereoRamp(1000);
    struct Case {
        bool reversed;
        std::int64_t index;
        int channel;
        float expected;
    };
    // The window covers frames 100 to 599. Reversed, index 0 is the last frame, 100 + 500 - 1 =
    // 599, and index 499 is frame 100. Channels outside the stereo pair read zero.
    const Case cases[] = {
        {false, 0, 0, 100.0f}, {false, 0, 1, -100.0f}, {false, 499, 0, 599.0f}, {false, 500, 0, 0.0f},
        {false, -1, 0, 0.0f},  {true, 0, 0, 599.0f},   {true, 499, 1, -100.0f}, {true, 500, 0, 0.0f},
        {false, 10, 2, 0.0f},  {false, 10, -1, 0.0f},
    };
    for (const Case& c : cases) {
        ClipSampleReader reader(asset, 100, 500, c.reversed);
        EXPECT_EQ(reader.sample(c.index, c.channel), c.expected)
            << "reversed " << c.reversed << " index " << c.index << " channel " << c.channel;
    }
    // A window reaching past the asset reads zero there.
    ClipSampleReader beyond(asset, 900, 500);
    EXPECT_EQ(beyond.sample(99, 0), 999.0f);
    EXPECT_EQ(beyond.sample(100, 0), 0.0f);
}

TEST(ClipSampleReader, MonoAnswersEveryChannelAndSixteenBitIsScaled)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->channels = 1;
    asset->pcm16 = {16384, -32768, 1};
    ClipSampleReader reader(asset, 0, 3);
    EXPECT_EQ(reader.sample(0, 0), 0.5f);
    EXPECT_EQ(reader.sample(0, 1), 0.5f);
    EXPECT_EQ(reader.sample(1, 1), -1.0f);
    EXPECT_EQ(reader.sample(2, 0), 1.0f / 32768.0f);
}

TEST(ClipSampleReader, SequentialReadsLoadOneAlignedBlockPerBlock)
{
    auto asset = stereoRamp(200000);
    ClipSampleReader reader(asset, 1000, 199000);
    for (std::int64_t i = 0; i < 199000; ++i)
        ASSERT_EQ(reader.sample(i, 0), static_cast<float>(i + 1000));
    // The 199,000 reads span four blocks, so four loads means that no block was loaded twice. The
    // block left in the cache is the fourth.
    EXPECT_EQ(reader.blockLoads(), 4u);
    EXPECT_EQ(reader.cachedBlockStart(), 3 * ClipSampleReader::blockFrames);
}

class DiskSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random suffix keeps test runs that share the temporary folder apart, so one run's
        // TearDown does not delete another's file.
        folder =
            std::filesystem::temp_directory_path() / ("velmora-clip-reader-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        path = folder / "source.f32";
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < frames; ++i) {
            const float v = static_cast<float>(i % 1000) / 1000.0f;
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static constexpr std::size_t frames = 100000;
    std::filesystem::path folder, path;
};

TEST_F(DiskSource, AFailedDiskReadLeavesTheStretcherToItsCaller)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->channels = 1;
    asset->source = openDiskPcmSource(path, 1, true, frames, 44100, false);
    ClipSampleReader reader(asset, 0, frames);
    // Loads the first block while the file is whole. Frame 1234 holds 234 / 1000.
    EXPECT_EQ(reader.sample(1234, 0), 0.234f);

    // Cuts the 400,000-byte file to 250 samples while the source is open. The read at 70000 needs
    // data that is not cached, so it has to go back to the file.
    std::filesystem::resize_file(path, 1000);
    SpectralStretcher stretcher;
    stretcher.prepare(1, 1024, 256);
    const std::vector<StretchChannelSource> sources{{&reader, 0}};
    std::vector<float> out(256);
    try {
        // The second cache block is beyond the truncated file.
        stretcher.process(StretchInput{70000, sources}, 256, StretchOutput::interleaved(out.data(), 1), 256);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Audio media is missing, unreadable or truncated.");
    }
}

} // namespace
} // namespace velmora
