/*
 * Exercises PCM audio reads from disk files and from sample vectors held in memory. The disk tests
 * write raw samples into a scratch folder, open them with openDiskPcmSource and compare what
 * readPcmBytes and readPcmFrames return, or the exact failure they report. The resident tests go
 * through AudioAsset instead and set its reads against a disk-backed asset holding the same bytes.
 * Release is part of the contract as well: dropping a source may delete its file, which is why the
 * fixture controls the media workers while its tests run.
 */
#include "storage/media/audio_asset.h"
#include "storage/media/audio_pcm_source_impl.h"
#include "tests/storage/storage_test_support.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace velmora {
namespace {

using tests::expectThrowsMessage;
using tests::ScratchFolder;

// Paused workers hold no source, so a source is released where the test drops it.
class DiskPcm : public ::testing::Test {
protected:
    void SetUp() override { media_detail::setWorkersPaused(true); }
    // The pause is not tied to the fixture object, so without this call later tests in the same
    // process would run with the workers still stopped.
    void TearDown() override { media_detail::setWorkersPaused(false); }

    // Writes bare samples with no header, so the size is four bytes per sample: 2000 samples make
    // 8000 bytes, the exact size of 1000 stereo float frames.
    std::filesystem::path floatFile(const std::string& name, const std::vector<float>& samples)
    {
        const auto path = folder / name;
        tests::writeWholeFile(path, tests::bytesOf(samples));
        return path;
    }

    ScratchFolder folder;
};

TEST_F(DiskPcm, RefusesFormatsOutOfRangeBeforeTouchingTheFile)
{
    struct Case {
        int channels;
        int sampleRate;
        std::uint64_t frames;
    };
    // Each row spoils a single value and keeps the others valid, so a refusal can be traced to one
    // limit. The last frame count is one more than 7210 seconds at 44100 Hz, which is 317,961,000
    // frames; the limit is a duration and so moves with the sample rate.
    const Case cases[] = {
        {3, 44100, 1000},  {0, 44100, 1000},  {1, 7999, 1000},
        {1, 192001, 1000}, {2, 44100, 0},     {2, 44100, 44100ull * 7210 + 1},
        {-1, 44100, 1000}, {1, -44100, 1000},
    };
    // The file does not exist: a refusal that touched it would report ENOENT instead.
    for (const auto& c : cases)
        expectThrowsMessage<std::invalid_argument>(
            [&] { openDiskPcmSource(folder / "missing", c.channels, true, c.frames, c.sampleRate, false); },
            "Invalid or oversized disk audio source.");
}

TEST_F(DiskPcm, OpensOnlyAFileOfTheExactSize)
{
    struct Case {
        std::size_t bytes;
        bool opens;
    };
    // 1000 frames of two 4-byte channels need 1000 * 2 * 4 = 8000 bytes. A file that is one byte
    // longer is refused too, rather than being read up to the declared length.
    const Case cases[] = {{7999, false}, {8000, true}, {8001, false}};
    for (const auto& c : cases) {
        const auto path = folder / ("pcm-" + std::to_string(c.bytes));
        tests::writeWholeFile(path, std::string(c.bytes, '\0'));
        if (c.opens) {
            auto source = openDiskPcmSource(path, 2, true, 1000, 44100, false);
            EXPECT_EQ(source->frameCount(), 1000u);
            EXPECT_EQ(source->byteCount(), 8000u);
            EXPECT_TRUE(source->isFloat());
            EXPECT_EQ(source->impl().blockCount, 1u);
        } else
            expectThrowsMessage<std::runtime_error>([&] { openDiskPcmSource(path, 2, true, 1000, 44100, false); },
                                                    "Audio media has an unexpected size or file type.");
    }
}

TEST_F(DiskPcm, OpenFailuresCarryTheSystemError)
{
    const auto good = floatFile("good", std::vector<float>(2000, 0.25f));
    std::filesystem::create_directory(folder / "folder");
    std::filesystem::create_symlink(good, folder / "link");
    // A plain read-only open of a fifo waits for a writer, so an open that does not guard against
    // this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        int error;
    };
    // The link points at a file of the right size and is still refused, so the open must not
    // follow links in the last path element.
    const Case cases[] = {{"missing", ENOENT}, {"folder", EACCES}, {"link", EINVAL}, {"fifo", EINVAL}};
    for (const auto& c : cases) {
        try {
            openDiskPcmSource(folder / c.name, 2, true, 1000, 44100, true);
            ADD_FAILURE() << c.name << " opened";
        } catch (const std::system_error& error) {
            // Two error codes are equal only if number and category both match, so an ENOENT
            // thrown with the system category would fail here.
            EXPECT_EQ(error.code(), std::error_code(c.error, std::generic_category())) << c.name;
            EXPECT_EQ(std::string(error.what()).rfind("Open audio media", 0), 0u) << error.what();
        }
    }
    // Nothing was removed by the refused sources, even with deleteOnRelease set.
    EXPECT_TRUE(std::filesystem::exists(good));
    // exists() follows links, so this also needs the target to be there still.
    EXPECT_TRUE(std::filesystem::exists(folder / "link"));
}

TEST_F(DiskPcm, ReleaseRemovesOnlyTheFileItOpened)
{
    const std::vector<float> samples(2000, 0.5f);

    // Released while the name still belongs to it: removed.
    auto path = floatFile("owned", samples);
    // reset() on the returned pointer drops the source within this statement, so the file must
    // already be gone on the next line.
    openDiskPcmSource(path, 2, true, 1000, 44100, true).reset();
    EXPECT_FALSE(std::filesystem::exists(path));

    // Not owned: kept.
    path = floatFile("borrowed", samples);
    openDiskPcmSource(path, 2, true, 1000, 44100, false).reset();
    EXPECT_TRUE(std::filesystem::exists(path));

    // Moved away meanwhile: the moved file stays.
    path = floatFile("moved", samples);
    // At release the old name leads nowhere. The source has to accept that quietly and must not go
    // looking for the renamed file.
    auto source = openDiskPcmSource(path, 2, true, 1000, 44100, true);
    std::filesystem::rename(path, folder / "moved-away");
    source.reset();
    EXPECT_TRUE(std::filesystem::exists(folder / "moved-away"));

    // Replaced by another file of the same name: the other file stays.
    path = floatFile("replaced", samples);
    source = openDiskPcmSource(path, 2, true, 1000, 44100, true);
    // From here the path names a different file than the one that was opened. A release that went
    // by name alone would delete it, so the identity taken at opening has to be compared first.
    std::filesystem::remove(path);
    tests::writeWholeFile(path, "another file");
    source.reset();
    EXPECT_EQ(tests::readWholeFile(path), "another file");
}

TEST_F(DiskPcm, ReadsBackTheLayoutByteForByte)
{
    // Frame f, channel c at byte (f * channels + c) * width, little-endian.
    const std::vector<std::int16_t> pcm16{-32768, 32767, 0, 1, -1, 12345, 300, -300};
    const auto path16 = folder / "s16";
    tests::writeWholeFile(path16, tests::bytesOf(pcm16));
    // Eight 16-bit samples in two channels are four frames, 4 * 2 * 2 = 16 bytes.
    auto source16 = openDiskPcmSource(path16, 2, false, 4, 8000, false);
    EXPECT_EQ(source16->byteCount(), 16u);
    EXPECT_FALSE(source16->isFloat());

    std::string bytes(16, '\0');
    readPcmBytes(*source16, 0, 16, bytes.data());
    EXPECT_EQ(bytes, tests::readWholeFile(path16));
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x00); // -32768 least significant byte first
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x80);

    float frames[8] = {};
    readPcmFrames(*source16, 0, 4, frames);
    // Samples are divided by 32768, so -32768 gives exactly -1 while 32767 stays just below 1.
    EXPECT_EQ(frames[0], -1.0f);
    EXPECT_FLOAT_EQ(frames[1], 32767.0f / 32768.0f);
    // Index 5 is frame 2, channel 1, the sixth sample of the file.
    EXPECT_FLOAT_EQ(frames[5], 12345.0f / 32768.0f);

    float lastFrame[2] = {};
    // Frame 3 begins at byte 3 * 2 * 2 = 12, so the read has to scale the frame offset by channels
    // and sample width to reach 300 and -300.
    readPcmFrames(*source16, 3, 1, lastFrame);
    EXPECT_FLOAT_EQ(lastFrame[0], 300.0f / 32768.0f);
    EXPECT_FLOAT_EQ(lastFrame[1], -300.0f / 32768.0f);

    // Float sources over more than one read chunk come back unchanged.
    const auto signal = tests::testSignal(2 * 70000);
    auto sourceFloat = openDiskPcmSource(floatFile("f32", signal), 2, true, 70000, 48000, false);
    std::vector<float> back(signal.size());
    readPcmFrames(*sourceFloat, 0, 70000, back.data());
    EXPECT_EQ(back, signal);
    std::vector<float> middle(2 * 3);
    // Frames 65535 to 65537 lie on both sides of frame 65536, so an offset that is wrong by one
    // frame shows up in the comparison.
    readPcmFrames(*sourceFloat, 65535, 3, middle.data());
    EXPECT_EQ(middle, std::vector<float>(signal.begin() + 2 * 65535, signal.begin() + 2 * 65538));
}

TEST_F(DiskPcm, ReadsStayInsideTheSource)
{
    auto source = openDiskPcmSource(floatFile("f32", std::vector<float>(2000, 0.0f)), 2, true, 1000, 44100, false);
    float buffer[4] = {};
    // The start may equal the frame count as long as nothing is read there; a single frame from
    // the same place is out of range.
    EXPECT_NO_THROW(readPcmFrames(*source, 1000, 0, buffer));
    expectThrowsMessage<std::out_of_range>([&] { readPcmFrames(*source, 1000, 1, buffer); },
                                           "Audio read exceeds the immutable source.");
    expectThrowsMessage<std::out_of_range>([&] { readPcmFrames(*source, 999, 2, buffer); },
                                           "Audio read exceeds the immutable source.");
    // 1 plus the largest 64-bit value wraps to 0, so a check that adds first and compares
    // afterwards would let this read through. The count has to be compared with the frames left
    // after the start.
    expectThrowsMessage<std::out_of_range>(
        [&] { readPcmFrames(*source, 1, std::numeric_limits<std::uint64_t>::max(), buffer); },
        "Audio read exceeds the immutable source.");
    EXPECT_NO_THROW(readPcmBytes(*source, 8000, 0, buffer));
    expectThrowsMessage<std::out_of_range>([&] { readPcmBytes(*source, 7999, 2, buffer); },
                                           "Audio read exceeds the immutable source.");
}

TEST_F(DiskPcm, TruncatedAndNonfiniteMediaFailTheirReads)
{
    std::vector<float> samples(2000, 0.125f);
    // Sample 1501 is frame 750, channel 1, and sample 1700 is frame 850, channel 0.
    samples[1501] = std::numeric_limits<float>::quiet_NaN();
    samples[1700] = std::numeric_limits<float>::infinity();
    const auto path = floatFile("f32", samples);
    // Opening succeeds although the file holds a NaN and an infinity: finiteness is checked by the
    // read that meets the sample.
    auto source = openDiskPcmSource(path, 2, true, 1000, 44100, false);

    std::vector<float> out(2000);
    // Frames 0 to 749 end at sample 1499, just before the frame with the NaN, while the next read
    // covers frames 740 to 759 and fails.
    readPcmFrames(*source, 0, 750, out.data()); // before the NaN
    expectThrowsMessage<std::runtime_error>([&] { readPcmFrames(*source, 740, 20, out.data()); },
                                            "Audio media contains nonfinite PCM.");
    expectThrowsMessage<std::runtime_error>([&] { readPcmFrames(*source, 850, 1, out.data()); },
                                            "Audio media contains nonfinite PCM.");

    // The source keeps its size; reads past the new end of the file fail, earlier ones still work.
    std::filesystem::resize_file(path, 4000);
    expectThrowsMessage<std::runtime_error>([&] { readPcmFrames(*source, 400, 200, out.data()); },
                                            "Audio media is missing, unreadable or truncated.");
    EXPECT_NO_THROW(readPcmFrames(*source, 0, 500, out.data()));
    EXPECT_EQ(out[999], 0.125f);
}

TEST(ResidentAssets, FrameCountsAndDefaults)
{
    AudioAsset fresh;
    EXPECT_EQ(fresh.sampleRate, 44100);
    EXPECT_EQ(fresh.channels, 2);
    EXPECT_TRUE(fresh.id.empty() && fresh.name.empty() && fresh.sha256.empty());
    EXPECT_EQ(audioAssetFrameCount(fresh), 0u);

    AudioAsset odd;
    odd.pcm16 = {1, 2, 3};
    // Three samples in two channels hold one whole frame, 3 / 2 = 1; the leftover sample is not
    // counted.
    EXPECT_EQ(audioAssetFrameCount(odd), 1u);
    // No channels must give a count of 0 and not a division by zero.
    odd.channels = 0;
    EXPECT_EQ(audioAssetFrameCount(odd), 0u);

    AudioAsset both; // floats win over 16-bit samples
    both.channels = 1;
    both.pcm16 = {1, 2, 3, 4};
    both.pcmFloat = {0.5f, 0.25f};
    EXPECT_EQ(audioAssetFrameCount(both), 2u);
    float out[2] = {};
    readAudioAssetFrames(both, 0, 2, out);
    EXPECT_EQ(out[1], 0.25f);
    expectThrowsMessage<std::out_of_range>([&] { readAudioAssetFrames(both, 1, 2, out); },
                                           "Audio read exceeds the source window.");
}

TEST(ResidentAssets, BytesEqualThoseOfTheMatchingPcmFile)
{
    ScratchFolder folder;
    AudioAsset floats;
    // The comparison is made on bytes because 0.0f == -0.0f holds for floats; a lost sign of zero
    // would pass a float comparison.
    floats.pcmFloat = {-1.0f, 0.5f, 0.0f, 1.0e-7f, 3.25f, -0.0f};
    AudioAsset shorts;
    shorts.pcm16 = {-32768, 32767, 256, -2, 0, 1};

    for (const AudioAsset* asset : {&floats, &shorts}) {
        const bool isFloat = !asset->pcmFloat.empty();
        const std::string fileBytes = isFloat ? tests::bytesOf(asset->pcmFloat) : tests::bytesOf(asset->pcm16);
        const auto path = folder / (isFloat ? "f32" : "s16");
        tests::writeWholeFile(path, fileBytes);
        AudioAsset disk;
        disk.source = openDiskPcmSource(path, 2, isFloat, 3, 44100, false);

        ASSERT_EQ(audioAssetByteCount(*asset), fileBytes.size());
        // Offsets move by one byte and lengths by three, so reads begin and end in the middle of
        // samples. The float file has 24 bytes and the 16-bit one 12, and the last offset equals
        // the size, where only an empty read fits.
        for (std::uint64_t offset = 0; offset <= fileBytes.size(); ++offset)
            for (std::uint64_t length = 0; length <= fileBytes.size() - offset; length += 3) {
                std::string resident(length, '\0'), onDisk(length, '\0');
                readAudioAssetBytes(*asset, offset, length, resident.data());
                readAudioAssetBytes(disk, offset, length, onDisk.data());
                ASSERT_EQ(resident, fileBytes.substr(offset, length)) << offset << "+" << length;
                ASSERT_EQ(onDisk, resident);
            }
        char byte;
        expectThrowsMessage<std::out_of_range>([&] { readAudioAssetBytes(*asset, fileBytes.size(), 1, &byte); },
                                               "Audio byte read exceeds source.");

        // Six samples in the default two channels are three frames, converted to float on both
        // sides before they are compared.
        std::vector<float> residentFrames(6), diskFrames(6);
        readAudioAssetFrames(*asset, 0, 3, residentFrames.data());
        readAudioAssetFrames(disk, 0, 3, diskFrames.data());
        EXPECT_EQ(residentFrames, diskFrames);
    }
}

TEST(DiskPcmIdentity, EverySourceGetsItsOwnNonZeroNumber)
{
    ScratchFolder folder;
    tests::writeWholeFile(folder / "a", std::string(8, '\0'));
    auto first = openDiskPcmSource(folder / "a", 1, true, 2, 8000, false);
    // Both sources are open on one file at the same time. Their numbers must differ all the same,
    // since the number stands for the source and not for the file; the file's own identity,
    // compared last, is equal.
    auto second = openDiskPcmSource(folder / "a", 1, true, 2, 8000, false);
    EXPECT_NE(first->identityNumber(), 0u);
    EXPECT_NE(first->identityNumber(), second->identityNumber());
    EXPECT_EQ(first->path(), folder.path / "a");
    EXPECT_TRUE(sameFileIdentity(first->openedStatus(), second->openedStatus()));
}

} // namespace
} // namespace velmora
