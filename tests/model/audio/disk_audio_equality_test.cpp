// Equality of disk-backed assets: descriptions, formats, digests and byte
// counts decide; the PCM on disk is never read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/audio/audio_clip.h"
#include "platform/files/temporary_names.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

// Gives each test its own temporary folder of raw PCM files. Assets opened over them share one id,
// name and sample rate, so format, size, digest and contents are what can tell them apart.
class DiskAudioEquality : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-model-test-XXXXXX").string();
        // A failure here skips the test body but not TearDown, which then runs with an empty
        // folder path.
        ASSERT_TRUE(makeTemporaryDirectory(pattern));
        folder = pattern;
    }
    void TearDown() override
    {
        // With an error code, remove_all reports trouble without throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A disk asset over a new PCM file of `bytes` filled with `fill`.
    std::shared_ptr<AudioAsset> diskAsset(const std::string& file, std::uint64_t frames, bool isFloat, char fill,
                                          int channels = 1)
    {
        const auto path = folder / file;
        const std::uint64_t bytes = frames * static_cast<std::uint64_t>(channels) * (isFloat ? 4 : 2);
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the file is opened as a source.
        std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "audio-disk";
        asset->name = "Take";
        asset->sampleRate = 48000;
        asset->channels = channels;
        asset->source = openDiskPcmSource(path, channels, isFloat, frames, 48000, false);
        return asset;
    }

    // After this the files can no longer be read: a comparison that read
    // samples would fail or throw.
    void truncateAll()
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            std::filesystem::resize_file(entry.path(), 0);
    }

    std::filesystem::path folder;
};

TEST_F(DiskAudioEquality, DifferentSamplesOnDiskCompareEqualWithoutDigests)
{
    const auto a = diskAsset("a.pcm", 1000, true, 'a');
    const auto b = diskAsset("b.pcm", 1000, true, 'b');
    truncateAll();
    // Both files held 4,000 bytes, one of 'a' and one of 'b', so equal descriptions and sizes are
    // enough while no digest is set.
    EXPECT_TRUE(*a == *b);
    a->sha256 = std::string(64, '1');
    EXPECT_TRUE(*a == *b) << "a digest on one side decides nothing";
    b->sha256 = std::string(64, '2');
    EXPECT_FALSE(*a == *b) << "two digests that differ";
}

TEST_F(DiskAudioEquality, ByteCountsAndFormatsDecide)
{
    const auto floats = diskAsset("f.pcm", 1000, true, 'a');
    const auto shorts = diskAsset("s.pcm", 1000, false, 'a');
    const auto longer = diskAsset("l.pcm", 1001, true, 'a');
    truncateAll();
    // The three sizes are 4,000, 2,000 and 4,004 bytes.
    EXPECT_FALSE(*floats == *shorts) << "float against 16-bit samples";
    EXPECT_FALSE(*floats == *longer) << "another frame count";

    // A resident asset against a disk one: the same description and byte count.
    AudioAsset resident;
    resident.id = floats->id;
    resident.name = floats->name;
    resident.sampleRate = floats->sampleRate;
    resident.channels = floats->channels;
    // 1,000 floats make 4,000 bytes, the size of the disk asset. The value 0.25 differs from what
    // the file held, so equality cannot come from the samples.
    resident.pcmFloat.assign(1000, 0.25f);
    EXPECT_TRUE(resident == *floats);
    EXPECT_TRUE(*floats == resident);
    resident.pcmFloat.pop_back();
    EXPECT_FALSE(resident == *floats);

    AudioAsset resident16 = AudioAsset{};
    resident16.id = shorts->id;
    resident16.name = shorts->name;
    resident16.sampleRate = shorts->sampleRate;
    resident16.channels = shorts->channels;
    resident16.pcm16.assign(1000, 3);
    // 1,000 samples of two bytes match the 16-bit asset's 2,000 bytes, not the float one's 4,000.
    EXPECT_TRUE(resident16 == *shorts);
    EXPECT_FALSE(resident16 == *floats);
}

TEST_F(DiskAudioEquality, ClipsOverDiskAssetsCompareWithoutReading)
{
    AudioClip a;
    a.asset = diskAsset("a.pcm", 5000, false, 'x', 2);
    AudioClip b = a;
    // The copied clip first shares its asset with the other; replacing it makes the pointers
    // differ, so equality has to come from comparing the assets.
    b.asset = diskAsset("b.pcm", 5000, false, 'y', 2);
    truncateAll();
    EXPECT_EQ(a, b);
    b.name = "other";
    EXPECT_NE(a, b);
}

} // namespace
} // namespace velmora
