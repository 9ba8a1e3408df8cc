/*
 * Pins the byte budgets for audio held in memory, 128 MiB for resident assets and 64 MiB for
 * memory renders, and what becomes of media that does not fit. A resident entry lasts as long as
 * its asset and a render reservation as long as the returned object, so the tests make room by
 * dropping pointers. boundAudioAsset and makeSamplerAsset build on the resident budget: the first
 * moves large or unaffordable media to a private file, the second copies a window of frames into a
 * new float asset. The totals outlive a single test, so the fixture insists that they start at
 * zero.
 */
#include "storage/media/audio_budgets.h"
#include "storage/media/audio_pcm_source_impl.h"
#include "storage/media/media_cache.h"
#include "tests/storage/storage_test_support.h"

#include <unistd.h>

namespace velmora {
namespace {

using tests::expectThrowsMessage;

constexpr std::uint64_t MiB = 1048576;
const std::string sampleMemoryFull =
    "Sample memory is full (128 MiB shared by audio, Undo and active players). Use a smaller sample, close unused "
    "players, or save and reopen the project to release Undo history.";

// The reservation takes its byte count from the caller, so an asset without samples can claim any
// size and no test has to allocate 128 MiB to fill the budget.
std::shared_ptr<const AudioAsset> emptyAsset()
{
    return std::make_shared<AudioAsset>();
}

// Each test starts with an empty resident budget; assets of earlier tests are gone.
class AudioBudgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(residentAudioTotal(), 0u);
        ASSERT_EQ(memoryRenderTotal(), 0u);
    }
    // Also resumes the workers when a test that paused them returns early at a failed ASSERT.
    void TearDown() override { media_detail::setWorkersPaused(false); }
};

TEST_F(AudioBudgets, ResidentBudgetHoldsExactly128MiB)
{
    auto whole = emptyAsset();
    // One byte above 134,217,728. A refused request must leave no entry behind, which the total of
    // 0 confirms.
    EXPECT_FALSE(reserveResidentAudio(whole, 128 * MiB + 1));
    EXPECT_EQ(residentAudioTotal(), 0u);
    EXPECT_TRUE(reserveResidentAudio(whole, 128 * MiB));
    EXPECT_EQ(residentAudioTotal(), 128 * MiB);

    auto other = emptyAsset();
    EXPECT_FALSE(reserveResidentAudio(other, 1));
    // A request for no bytes fits even while the budget is full.
    EXPECT_TRUE(reserveResidentAudio(other, 0));

    // Releasing the last pointer frees the bytes without any call.
    whole.reset();
    EXPECT_TRUE(reserveResidentAudio(other, 128 * MiB));
    EXPECT_FALSE(reserveResidentAudio(nullptr, 1));
}

TEST_F(AudioBudgets, AReservationForTheSameAssetReplacesItsEntry)
{
    auto a = emptyAsset();
    auto b = emptyAsset();
    EXPECT_TRUE(reserveResidentAudio(a, 100 * MiB));
    // Added to the first entry this would make 220 MiB and be refused; it passes because the
    // asset's old 100 MiB are left out of the sum.
    EXPECT_TRUE(reserveResidentAudio(a, 120 * MiB));
    EXPECT_EQ(residentAudioTotal(), 120 * MiB);
    EXPECT_TRUE(reserveResidentAudio(b, 8 * MiB));
    // With 120 MiB held by the other asset exactly 8 MiB remain, and the entry being replaced
    // gives no extra room.
    EXPECT_FALSE(reserveResidentAudio(b, 8 * MiB + 1));
    EXPECT_FALSE(reserveResidentAudio(a, 120 * MiB + 1)); // refused: the old entry stays
    EXPECT_EQ(residentAudioTotal(), 128 * MiB);
    EXPECT_TRUE(reserveResidentAudio(a, 10 * MiB));
    // Shrinking an entry frees the difference at once: 10 + 8 = 18 MiB.
    EXPECT_EQ(residentAudioTotal(), 18 * MiB);
}

TEST_F(AudioBudgets, AdmissionCountsTheCapacityOfBothVectors)
{
    auto asset = std::make_shared<AudioAsset>();
    // Reserving more than is used sets capacity apart from size. Ten floats are in use, yet at
    // least 1000 * 4 + 300 * 2 = 4600 bytes are allocated, and the allocation is what the budget
    // has to count.
    asset->pcmFloat.reserve(1000);
    asset->pcmFloat.resize(10);
    asset->pcm16.reserve(300);
    admitResidentAudioAsset(asset);
    EXPECT_EQ(residentAudioTotal(), asset->pcmFloat.capacity() * 4 + asset->pcm16.capacity() * 2);

    auto huge = emptyAsset();
    // Leaves 3999 bytes, one fewer than the 4000 that 1000 floats need.
    ASSERT_TRUE(reserveResidentAudio(huge, 128 * MiB - residentAudioTotal() - 3999));
    auto another = std::make_shared<AudioAsset>();
    another->pcmFloat.resize(1000);
    // shrink_to_fit is only a request, but the capacity cannot drop below 1000, so the refusal
    // holds either way.
    another->pcmFloat.shrink_to_fit();
    expectThrowsMessage<std::runtime_error>([&] { admitResidentAudioAsset(another); }, sampleMemoryFull);

    expectThrowsMessage<std::invalid_argument>([] { admitResidentAudioAsset(nullptr); },
                                               "A resident audio source is required.");
}

TEST_F(AudioBudgets, AdmissionRefusesDiskBackedAssets)
{
    tests::ScratchFolder folder;
    tests::writeWholeFile(folder / "pcm", std::string(8, '\0'));
    auto asset = std::make_shared<AudioAsset>();
    asset->source = openDiskPcmSource(folder / "pcm", 1, true, 2, 8000, false);
    expectThrowsMessage<std::invalid_argument>([&] { admitResidentAudioAsset(asset); },
                                               "A resident audio source is required.");
}

TEST_F(AudioBudgets, LargeFloatMediaMovesToAPrivatePcmFile)
{
    // A worker that held the source would keep the file alive after the asset is dropped, and the
    // last check of this test would fail.
    media_detail::setWorkersPaused(true);
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-test";
    asset->channels = 2;
    asset->sampleRate = 48000;
    // 2,621,440 floats, or 1,310,720 stereo frames.
    asset->pcmFloat = tests::testSignal(10 * MiB / 4); // 10 MiB of floats
    // Taken before the move because binding empties the vector.
    const auto expected = tests::bytesOf(asset->pcmFloat);

    // The resident budget is empty here, so it is the size that sends this asset to disk.
    boundAudioAsset(asset, boundThresholdFloat);
    ASSERT_TRUE(asset->isDiskBacked());
    // An emptied vector can keep its allocation. The capacity must be 0 too, or the move would
    // save no memory.
    EXPECT_TRUE(asset->pcmFloat.empty() && asset->pcmFloat.capacity() == 0);
    EXPECT_EQ(residentAudioTotal(), 0u);
    EXPECT_EQ(audioAssetFrameCount(*asset), 10 * MiB / 8);

    const auto path = asset->source->path();
    EXPECT_EQ(path.parent_path(), privateMediaFolder());
    EXPECT_EQ(path.filename().string().rfind("velmora-pcm-", 0), 0u);
    EXPECT_EQ(tests::permissionBits(path), 0600u);
    EXPECT_EQ(tests::permissionBits(path.parent_path()), 0700u);
    EXPECT_EQ(std::filesystem::file_size(path), 10 * MiB);
    EXPECT_EQ(tests::readWholeFile(path), expected);
    EXPECT_EQ(asset->sha256.size(), 64u);
    // The asset's hash is compared with one computed from the file itself, so it has to cover the
    // bytes as they are stored.
    EXPECT_EQ(asset->sha256, tests::systemSha256(path));

    // The first two seconds are cached at once.
    EXPECT_EQ(audioAssetSample(*asset, 2 * 48000 - 1, 1), tests::testSample((2 * 48000 - 1) * 2 + 1));

    // The asset owns the source and the source owns the file, so this one reset has to remove the
    // file.
    asset.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    media_detail::setWorkersPaused(false);
}

TEST_F(AudioBudgets, SmallMediaStaysResidentWhileTheBudgetHasRoom)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->pcmFloat = tests::testSignal(4 * MiB / 4);
    boundAudioAsset(asset, boundThresholdFloat);
    EXPECT_FALSE(asset->isDiskBacked());
    EXPECT_EQ(residentAudioTotal(), asset->pcmFloat.capacity() * 4);

    // Same size, but the budget is full: it goes to disk, 16-bit media as s16le.
    auto filler = emptyAsset();
    // Takes every byte that is left, so even the eight bytes of samples below cannot stay
    // resident.
    ASSERT_TRUE(reserveResidentAudio(filler, 128 * MiB - residentAudioTotal()));
    auto shorts = std::make_shared<AudioAsset>();
    shorts->channels = 1;
    shorts->pcm16 = {1, -2, 3, -32768};
    boundAudioAsset(shorts, boundThresholdPcm16);
    ASSERT_TRUE(shorts->isDiskBacked());
    EXPECT_FALSE(shorts->source->isFloat());
    EXPECT_EQ(tests::readWholeFile(shorts->source->path()),
              tests::bytesOf(std::vector<std::int16_t>{1, -2, 3, -32768}));

    // Disk-backed media is left as it is.
    const auto source = shorts->source;
    // A second call must keep the same source object and not write another file.
    boundAudioAsset(shorts, boundThresholdPcm16);
    EXPECT_EQ(shorts->source, source);
    // A null asset is passed over without an exception.
    boundAudioAsset(nullptr, 0);
}

TEST_F(AudioBudgets, AFailedMoveToDiskLeavesTheAssetAsItWasAndNoFile)
{
    // Three channels pass the size rules but no disk source takes them.
    auto asset = std::make_shared<AudioAsset>();
    asset->channels = 3;
    asset->pcmFloat = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const auto before = asset->pcmFloat;
    // A threshold of 0 pushes even six floats towards the disk, where opening the source fails.
    // The samples may therefore be given up only once the source is open, or this failure would
    // lose the audio.
    expectThrowsMessage<std::invalid_argument>([&] { boundAudioAsset(asset, 0); },
                                               "Invalid or oversized disk audio source.");
    EXPECT_FALSE(asset->isDiskBacked());
    EXPECT_EQ(asset->pcmFloat, before);
    EXPECT_TRUE(asset->sha256.empty());
    EXPECT_TRUE(tests::privatePcmFiles().empty());
}

TEST_F(AudioBudgets, EmptyMediaCannotBeBound)
{
    struct Case {
        int channels;
        std::size_t samples;
    };
    // No channels, no samples, and one sample where a stereo frame needs two: all three come to
    // zero whole frames.
    const Case cases[] = {{0, 8}, {2, 0}, {2, 1}};
    for (const auto& c : cases) {
        auto asset = std::make_shared<AudioAsset>();
        asset->channels = c.channels;
        asset->pcmFloat.assign(c.samples, 0.5f);
        expectThrowsMessage<std::invalid_argument>([&] { boundAudioAsset(asset, 0); },
                                                   "Cannot prepare empty audio media.");
    }
}

TEST_F(AudioBudgets, SamplerWindowsAreSharedWhileHeld)
{
    auto source = std::make_shared<AudioAsset>();
    source->id = "audio-source";
    source->name = "Kick";
    source->channels = 2;
    source->sampleRate = 48000;
    source->pcm16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

    // Frames 1 to 3 of a stereo source are samples 2 to 7. Start and length go into the id, so
    // different windows of one source get different ids.
    auto first = makeSamplerAsset(source, 1, 3);
    EXPECT_EQ(first->id, "audio-source-sampler-1-3");
    EXPECT_EQ(first->name, "Kick");
    EXPECT_EQ(first->sampleRate, 48000);
    EXPECT_EQ(first->channels, 2);
    EXPECT_EQ(first->pcmFloat,
              (std::vector<float>{2 / 32768.f, 3 / 32768.f, 4 / 32768.f, 5 / 32768.f, 6 / 32768.f, 7 / 32768.f}));
    // While a window is held, asking for it again returns the same asset, and its bytes are
    // counted once.
    EXPECT_EQ(makeSamplerAsset(source, 1, 3), first);
    EXPECT_EQ(residentAudioTotal(), first->pcmFloat.capacity() * 4);

    auto other = makeSamplerAsset(source, 1, 4);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->id, "audio-source-sampler-1-4");

    // Released windows are made anew.
    const AudioAsset* address = first.get();
    first.reset();
    auto again = makeSamplerAsset(source, 1, 3);
    EXPECT_EQ(again->id, "audio-source-sampler-1-3");
    (void)address;

    struct Case {
        std::uint64_t first, count;
    };
    // The source has 10 / 2 = 5 frames. The rows start past the end, ask for nothing, end at frame
    // 6, and ask for one frame more than there is; frame 4 alone, the last one, is accepted below.
    const Case refused[] = {{6, 1}, {0, 0}, {4, 2}, {0, 6}};
    for (const auto& c : refused)
        expectThrowsMessage<std::invalid_argument>([&] { makeSamplerAsset(source, c.first, c.count); },
                                                   "Select a valid sample window no larger than 64 MiB.");
    expectThrowsMessage<std::invalid_argument>([&] { makeSamplerAsset(nullptr, 0, 1); },
                                               "Select a valid sample window no larger than 64 MiB.");
    EXPECT_NO_THROW(makeSamplerAsset(source, 4, 1));
}

TEST_F(AudioBudgets, SamplerWindowsAreAtMost64MiB)
{
    // A sparse stereo float file of 8,388,609 frames reads as silence without using disk space.
    tests::ScratchFolder folder;
    // At 8 bytes per frame this is 67,108,872 bytes, exactly one frame more than 64 MiB.
    const std::uint64_t frames = 8388609;
    {
        // The inner scope closes the stream, so the empty file exists before it is resized.
        std::ofstream create(folder / "pcm", std::ios::binary);
    }
    std::filesystem::resize_file(folder / "pcm", frames * 8);
    auto source = std::make_shared<AudioAsset>();
    source->id = "audio-long";
    source->sampleRate = 8000;
    source->source = openDiskPcmSource(folder / "pcm", 2, true, frames, 8000, false);

    expectThrowsMessage<std::invalid_argument>([&] { makeSamplerAsset(source, 0, frames); },
                                               "Select a valid sample window no larger than 64 MiB.");
    // Leaving out the first frame gives 8,388,608 frames, exactly 64 MiB. The disk source itself
    // adds nothing to the resident total.
    auto window = makeSamplerAsset(source, 1, frames - 1);
    EXPECT_EQ(audioAssetFrameCount(*window), frames - 1);
    EXPECT_EQ(residentAudioTotal(), 64 * MiB);

    // A second window does not fit beside it with the rest of the budget taken.
    auto filler = emptyAsset();
    // Leaves 7 bytes, while the smallest stereo float window needs 8.
    ASSERT_TRUE(reserveResidentAudio(filler, 64 * MiB - 7));
    expectThrowsMessage<std::runtime_error>([&] { makeSamplerAsset(source, 0, 1); }, sampleMemoryFull);
}

TEST_F(AudioBudgets, MemoryRendersAreRefusedAtOnceWhenTheyDoNotFit)
{
    const std::string busy =
        "Another memory render is still preparing. Wait for it to finish or use streaming audio export.";
    expectThrowsMessage<std::invalid_argument>([] { reserveMemoryRender(64 * MiB + 1); },
                                               "This render requires disk-backed delivery.");
    auto whole = reserveMemoryRender(64 * MiB);
    EXPECT_EQ(whole->bytes, 64 * MiB);
    expectThrowsMessage<std::runtime_error>([] { reserveMemoryRender(1); }, busy);
    // The size is judged before the current use: a render too large for the whole budget gets this
    // answer even while the budget is full, since waiting would not help it.
    expectThrowsMessage<std::invalid_argument>([] { reserveMemoryRender(64 * MiB + 1); },
                                               "This render requires disk-backed delivery.");
    // A reservation of no bytes succeeds beside a full one and, still held further down, takes
    // nothing from the two halves.
    auto nothing = reserveMemoryRender(0);
    whole.reset();
    EXPECT_EQ(memoryRenderTotal(), 0u);
    auto half = reserveMemoryRender(32 * MiB);
    auto otherHalf = reserveMemoryRender(32 * MiB);
    expectThrowsMessage<std::runtime_error>([] { reserveMemoryRender(1); }, busy);
    half.reset();
    otherHalf.reset();
    nothing.reset();
    EXPECT_EQ(memoryRenderTotal(), 0u);
}

TEST_F(AudioBudgets, StatisticsReportTheResidentTotal)
{
    auto asset = emptyAsset();
    ASSERT_TRUE(reserveResidentAudio(asset, 12345));
    EXPECT_EQ(mediaStatistics().residentBytes, 12345u);
}

} // namespace
} // namespace velmora
