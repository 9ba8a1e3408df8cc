/*
 * Follows audio through AudioMediaWriter, from the declared length over append to finish, abort or
 * a partly kept recording. A writer holds a buffer reservation and a private file; finish turns
 * the file into the asset's disk source or, for small processing results, yields a resident asset
 * and leaves no file. Recording and processing draw on separate memory budgets, and a recording
 * may end short while a processing run must deliver each frame it declared. The fixture checks
 * before and after each test that no private file and no buffer reservation is left.
 */
#include "storage/media/audio_budgets.h"
#include "storage/media/audio_media_writer.h"
#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/media_cache.h"
#include "tests/storage/storage_test_support.h"

#include <limits>
#include <unistd.h>

namespace velmora {
namespace {

using Form = AudioMediaWriter::Form;
using tests::expectThrowsMessage;
using tests::privatePcmFiles;

// Also the answer of finish on a writer that has failed or was aborted, and on a recording that
// received nothing.
const std::string endedEarly = "Audio processing ended before the complete source was written.";
// A finished or failed writer answers append with this text too, even when the frames would still
// fit the declared length.
const std::string tooMany = "Audio writer failed or received more frames than declared.";

class MediaWriter : public ::testing::Test {
protected:
    // Paused workers hold no source, so a released asset's file goes at once.
    void SetUp() override
    {
        media_detail::setWorkersPaused(true);
        ASSERT_TRUE(privatePcmFiles().empty());
        ASSERT_EQ(memoryRenderTotal(), 0u);
        ASSERT_EQ(recordingMemoryTotal(), 0u);
    }
    // Runs after the test body's locals are destroyed, so a file or reservation that outlives its
    // writer and asset is caught here.
    void TearDown() override
    {
        EXPECT_TRUE(privatePcmFiles().empty());
        EXPECT_EQ(memoryRenderTotal(), 0u);
        EXPECT_EQ(recordingMemoryTotal(), 0u);
        media_detail::setWorkersPaused(false);
    }
};

TEST_F(MediaWriter, DeclaredLengthsArePinnedAtTheirLimits)
{
    const std::string refused = "Audio source exceeds its duration or 16 GiB limit.";
    struct Case {
        Form form;
        int sampleRate;
        int channels;
        std::uint64_t frames;
        bool accepted;
    };
    // A recording may declare 7200 seconds and a processing run 7210, ten seconds more. At 44100
    // Hz that is 317,520,000 and 317,961,000 frames, each tested together with the next higher
    // count.
    const Case cases[] = {
        {Form::recording, 44100, 1, 44100ull * 7200, true},
        {Form::recording, 44100, 1, 44100ull * 7200 + 1, false},
        {Form::processing, 44100, 1, 44100ull * 7210, true},
        {Form::processing, 44100, 1, 44100ull * 7210 + 1, false},
        {Form::processing, 44100, 2, 0, false},
        {Form::processing, 7999, 2, 100, false},
        {Form::processing, 192001, 2, 100, false},
        {Form::recording, 44100, 3, 100, false},
        {Form::recording, 44100, 0, 100, false},
    };
    for (const auto& c : cases) {
        try {
            // The longest mono recording comes to 317,520,000 * 4 bytes, about 1.27 GB, which is
            // why an accepted length can still be refused for lack of disk space. The writer is
            // destroyed at the end of the try block, before the next row.
            AudioMediaWriter writer(c.form, "take", c.sampleRate, c.channels, c.frames);
            EXPECT_TRUE(c.accepted) << c.frames;
        } catch (const std::exception& error) {
            if (c.accepted) // the only other refusal an accepted length may meet
                EXPECT_STREQ(error.what(), "Not enough disk space to prepare audio media.");
            else
                EXPECT_EQ(error.what(), refused) << c.frames;
        }
    }
}

TEST_F(MediaWriter, WritesAPrivateF32leFileWithItsSha256)
{
    // Declares 200,000 frames but receives 150,000, which a recording is allowed to do.
    auto writer = AudioMediaWriter::recording("Take 1", 48000, 2, 200000);
    const auto files = privatePcmFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("velmora-pcm-", 0), 0u);
    // The prefix has 12 characters, so 6 more make the name unique.
    EXPECT_EQ(files[0].filename().string().size(), 18u);
    EXPECT_EQ(tests::permissionBits(files[0]), 0600u);
    EXPECT_EQ(tests::permissionBits(privateMediaFolder()), 0700u);
    // 2 * 262,144 = 524,288 bytes hold 65,536 stereo float frames, the size of one chunk.
    EXPECT_EQ(recordingMemoryTotal(), 2u * 262144); // a recording's buffer is not a render's
    EXPECT_EQ(memoryRenderTotal(), 0u);

    const auto signal = tests::testSignal(2 * 150000);
    // A null pointer is accepted as long as no frames come with it.
    writer.append(nullptr, 0);
    // 70,000 frames are more than one chunk, so this call has to be split and the next one must
    // continue right behind it.
    writer.append(signal.data(), 70000);
    writer.append(signal.data() + 2 * 70000, 80000);
    EXPECT_EQ(writer.framesWritten(), 150000u);
    auto asset = writer.finish();

    ASSERT_TRUE(asset->isDiskBacked()); // recording form: always on disk
    EXPECT_EQ(asset->name, "Take 1");
    EXPECT_EQ(asset->sampleRate, 48000);
    EXPECT_EQ(asset->channels, 2);
    EXPECT_EQ(asset->source->path(), files[0]);
    EXPECT_EQ(tests::readWholeFile(files[0]), tests::bytesOf(signal));
    EXPECT_EQ(asset->sha256, tests::systemSha256(files[0]));
    // Hashing the signal in memory gives the same value, so the digest covers the samples alone,
    // in order and without a header.
    EXPECT_EQ(asset->sha256, sha256Hex(tests::bytesOf(signal)));
    EXPECT_EQ(recordingMemoryTotal(), 0u);

    // The process id is part of the asset id, and what follows it must differ between two writers
    // of one process.
    const std::string prefix = "audio-disk-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(asset->id.rfind(prefix, 0), 0u);
    auto second = AudioMediaWriter::recording("Take 2", 48000, 1, 10);
    second.append(signal.data(), 1);
    auto other = second.finish();
    EXPECT_NE(other->id, asset->id);
    EXPECT_EQ(other->id.rfind(prefix, 0), 0u);

    // Both files go with their assets, here and not in some later test.
    asset.reset();
    other.reset();
}

TEST_F(MediaWriter, TooManyFramesAreRefusedWithoutHarm)
{
    const auto signal = tests::testSignal(2 * 1000);
    auto recording = AudioMediaWriter::recording("take", 44100, 2, 1000);
    recording.append(signal.data(), 600);
    // 600 + 401 is one frame too many. The call is refused as a whole and does not take the 400
    // frames that would fit.
    expectThrowsMessage<std::invalid_argument>([&] { recording.append(signal.data(), 401); }, tooMany);
    expectThrowsMessage<std::invalid_argument>([&] { recording.append(nullptr, 5); },
                                               "Audio writer requires PCM for every appended frame.");
    EXPECT_EQ(recording.framesWritten(), 600u);
    auto asset = recording.finish();
    EXPECT_EQ(audioAssetFrameCount(*asset), 600u);
    // Only 600 of the 1000 declared frames were used, but finish has closed the writer.
    expectThrowsMessage<std::invalid_argument>([&] { recording.append(signal.data(), 1); }, tooMany);

    auto processing = AudioMediaWriter::processing("render", 44100, 2, 1000);
    processing.append(signal.data(), 999);
    expectThrowsMessage<std::invalid_argument>([&] { processing.append(signal.data(), 2); }, tooMany);
    // The missing frame goes in after the refused call. The comparison with the whole signal then
    // shows that the refused call left nothing in the file.
    processing.append(signal.data() + 2 * 999, 1);
    auto rendered = processing.finish();
    std::vector<float> back(2000);
    readAudioAssetFrames(*rendered, 0, 1000, back.data());
    EXPECT_EQ(back, signal);
}

TEST_F(MediaWriter, OnlyAProcessingWriterMustReceiveEveryDeclaredFrame)
{
    const auto signal = tests::testSignal(2 * 1000);
    auto processing = AudioMediaWriter::processing("render", 44100, 2, 1000);
    processing.append(signal.data(), 999);
    // One frame is missing. The check comes before anything is closed, so the writer can still
    // take the last frame and finish.
    expectThrowsMessage<std::runtime_error>([&] { processing.finish(); }, endedEarly);
    // The refusal did not poison the writer.
    processing.append(signal.data(), 1);
    EXPECT_NO_THROW(processing.finish());

    auto recording = AudioMediaWriter::recording("take", 44100, 2, 1000);
    // A recording may be short but not empty.
    expectThrowsMessage<std::runtime_error>([&] { recording.finish(); }, endedEarly); // nothing yet
    recording.append(signal.data(), 999);
    auto asset = recording.finish();
    EXPECT_EQ(audioAssetFrameCount(*asset), 999u);
    // The file ends with the frames received, 999 * 8 = 7992 bytes, and is not padded to the
    // declared 1000.
    EXPECT_EQ(std::filesystem::file_size(asset->source->path()), 999u * 8);
}

TEST_F(MediaWriter, ANonfiniteSampleKeepsEarlierChunksAndPoisonsTheWriter)
{
    auto signal = tests::testSignal(2 * 70000);
    // Frame 65,540 is the fifth of the second chunk, which starts at frame 65,536.
    signal[2 * 65540 + 1] = std::numeric_limits<float>::quiet_NaN(); // in the second chunk
    auto writer = AudioMediaWriter::processing("render", 44100, 2, 70000);
    expectThrowsMessage<std::invalid_argument>([&] { writer.append(signal.data(), 70000); },
                                               "Audio processing produced nonfinite PCM.");
    const auto files = privatePcmFiles();
    ASSERT_EQ(files.size(), 1u);
    // The first chunk passed its check and was written before the second one failed, so the file
    // holds 65,536 * 8 = 524,288 bytes.
    EXPECT_EQ(std::filesystem::file_size(files[0]), 65536u * 8);
    // The count moves only when a whole append succeeds. It can therefore be lower than what the
    // file holds after a failure.
    EXPECT_EQ(writer.framesWritten(), 0u);
    expectThrowsMessage<std::invalid_argument>([&] { writer.append(signal.data(), 1); }, tooMany);
    expectThrowsMessage<std::runtime_error>([&] { writer.finish(); }, endedEarly);

    auto infinite = AudioMediaWriter::recording("take", 44100, 1, 10);
    const float bad[] = {0.0f, std::numeric_limits<float>::infinity()};
    expectThrowsMessage<std::invalid_argument>([&] { infinite.append(bad, 2); },
                                               "Audio processing produced nonfinite PCM.");
}

TEST_F(MediaWriter, AFailedRecordingCanKeepTheFramesThatReachedItsFile)
{
    auto signal = tests::testSignal(2 * 71000);
    // Chunks count from the start of the call and not of the file. The second call begins at frame
    // 1000, its first chunk ends at frame 66,535, and the NaN sits at frame 66,540.
    signal[2 * (1000 + 65540)] = std::numeric_limits<float>::quiet_NaN(); // in the second chunk of the call
    auto recording = AudioMediaWriter::recording("take", 48000, 2, 200000);
    recording.append(signal.data(), 1000);
    expectThrowsMessage<std::invalid_argument>([&] { recording.append(signal.data() + 2 * 1000, 70000); },
                                               "Audio processing produced nonfinite PCM.");
    // Finish would refuse this failed writer. Keeping the prefix goes by the frames that reached
    // the file, 1000 from the first call plus 65,536 from the second.
    auto kept = recording.keepWrittenPrefix();
    ASSERT_NE(kept, nullptr);
    const std::vector<float> expected(signal.begin(), signal.begin() + 2 * (1000 + 65536));
    EXPECT_EQ(audioAssetFrameCount(*kept), 1000u + 65536);
    EXPECT_EQ(tests::readWholeFile(kept->source->path()), tests::bytesOf(expected));
    // The hash must match the kept frames alone, without any part of the chunk that failed.
    EXPECT_EQ(kept->sha256, sha256Hex(tests::bytesOf(expected)));
    EXPECT_EQ(recording.keepWrittenPrefix(), nullptr) << "the writer is spent";
    kept.reset();

    auto empty = AudioMediaWriter::recording("take", 48000, 1, 10);
    EXPECT_EQ(empty.keepWrittenPrefix(), nullptr);
    auto processing = AudioMediaWriter::processing("render", 48000, 1, 10);
    processing.append(signal.data(), 5);
    EXPECT_EQ(processing.keepWrittenPrefix(), nullptr) << "a render is never kept in part";
    // Both writers are still in scope here, so it is the call returning null that removed their
    // files, not their destructors.
    EXPECT_TRUE(privatePcmFiles().empty());
}

TEST_F(MediaWriter, AbortAndDestructionLeaveNoFile)
{
    const auto signal = tests::testSignal(2 * 100);
    {
        auto writer = AudioMediaWriter::recording("take", 44100, 2, 100);
        writer.append(signal.data(), 100);
        // File and reservation are given up at once and do not wait for the destructor.
        writer.abort();
        EXPECT_TRUE(privatePcmFiles().empty());
        EXPECT_EQ(recordingMemoryTotal(), 0u);
        expectThrowsMessage<std::runtime_error>([&] { writer.finish(); }, endedEarly);
        writer.abort(); // twice is harmless
    }
    {
        auto writer = AudioMediaWriter::recording("take", 44100, 2, 100);
        writer.append(signal.data(), 50);
        // Shows that the file exists while the writer lives; leaving the scope without finish or
        // abort must remove it.
        EXPECT_EQ(privatePcmFiles().size(), 1u);
    }
    EXPECT_TRUE(privatePcmFiles().empty());

    // After finish the only file is the source's, gone with the asset.
    auto writer = AudioMediaWriter::recording("take", 44100, 2, 100);
    writer.append(signal.data(), 100);
    auto asset = writer.finish();
    EXPECT_EQ(privatePcmFiles(), std::vector<std::filesystem::path>{asset->source->path()});
    writer.abort(); // the finished file belongs to the source now
    EXPECT_EQ(privatePcmFiles().size(), 1u);
    asset.reset();
}

TEST_F(MediaWriter, SmallProcessingResultsBecomeResident)
{
    struct Case {
        std::uint64_t frames;
        bool resident;
    };
    // 1,048,576 * 8 = 8,388,608 bytes is the largest result that becomes resident; the limit
    // itself is included.
    const Case cases[] = {{1048576, true}, {1048577, false}}; // exactly 8 MiB of stereo floats, and one frame more
    for (const auto& c : cases) {
        const auto signal = tests::testSignal(2 * c.frames);
        auto writer = AudioMediaWriter::processing("render", 44100, 2, c.frames);
        writer.append(signal.data(), c.frames);
        auto asset = writer.finish();
        EXPECT_EQ(!asset->isDiskBacked(), c.resident) << c.frames;
        EXPECT_EQ(asset->sha256, sha256Hex(tests::bytesOf(signal)));
        if (c.resident) {
            EXPECT_EQ(asset->pcmFloat, signal);
            EXPECT_TRUE(privatePcmFiles().empty());
            // Finish has already entered the asset in the resident budget, counted by capacity, so
            // the caller has no reservation to make.
            EXPECT_EQ(residentAudioTotal(), asset->pcmFloat.capacity() * 4);
        } else {
            EXPECT_EQ(privatePcmFiles().size(), 1u);
            EXPECT_EQ(residentAudioTotal(), 0u);
        }
    }
    // Each round's asset is destroyed with the loop body, which takes its resident entry with it.
    EXPECT_EQ(residentAudioTotal(), 0u);
}

TEST_F(MediaWriter, ProcessingResultsStayOnDiskWhenTheResidentBudgetIsFull)
{
    auto filler = std::make_shared<const AudioAsset>();
    // Leaves 7 bytes free, while one stereo float frame needs 8.
    ASSERT_TRUE(reserveResidentAudio(filler, 128ull * 1048576 - 7));
    const float frame[2] = {0.5f, -0.5f};
    auto writer = AudioMediaWriter::processing("render", 44100, 2, 1);
    writer.append(frame, 1);
    // A full budget is no error for finish: the result stays in its file and reads back the same
    // way.
    auto asset = writer.finish();
    ASSERT_TRUE(asset->isDiskBacked());
    float back[2] = {};
    readAudioAssetFrames(*asset, 0, 1, back);
    EXPECT_EQ(back[1], -0.5f);
}

TEST_F(MediaWriter, WriterBuffersShareTheMemoryRenderBudget)
{
    // 128 stereo writers take the whole 64 MiB; one more is refused.
    std::vector<AudioMediaWriter> writers;
    // Each buffer takes 512 KiB although only 10 frames are declared, and 128 of them make 64 MiB.
    // The vector moves its writers as it grows, so a moved-from writer must not give back the
    // reservation or delete the file that went to the new one.
    for (int i = 0; i < 128; ++i)
        writers.push_back(AudioMediaWriter::processing("render", 44100, 2, 10));
    EXPECT_EQ(memoryRenderTotal(), 64ull * 1048576);
    expectThrowsMessage<std::runtime_error>(
        [] { AudioMediaWriter::processing("render", 44100, 1, 10); },
        "Another memory render is still preparing. Wait for it to finish or use streaming audio export.");
    EXPECT_EQ(privatePcmFiles().size(), 128u); // the refused writer made no file
    // Destroying one writer returns its buffer to the budget, which is enough for another to
    // start.
    writers.pop_back();
    EXPECT_NO_THROW(AudioMediaWriter::processing("render", 44100, 1, 10));
    writers.clear();
}

TEST_F(MediaWriter, RecordingWritersHoldTheRecordingBudgetApartFromRenders)
{
    // Renders holding their whole budget leave recordings alone, and the other way round.
    const auto renders = reserveMemoryRender(memoryRenderBudgetBytes);
    auto take = AudioMediaWriter::recording("take", 44100, 2, 10);
    EXPECT_EQ(recordingMemoryTotal(), 2u * 262144);
    // Claims what the running take has left over, so the next recording finds no room for its
    // buffer.
    const auto recordings = reserveRecordingMemory(recordingMemoryBudgetBytes - recordingMemoryTotal());
    expectThrowsMessage<std::runtime_error>([] { AudioMediaWriter::recording("take", 44100, 1, 10); },
                                            "Not enough free memory for all armed audio tracks.");
    EXPECT_EQ(privatePcmFiles().size(), 1u); // the refused writer made no file
    take.abort();
}

} // namespace
} // namespace velmora
