// The disk writer of an audio take: the recorded media against the input shifted
// by the latency, frame for frame; the passes it cuts; its overview; and what it
// keeps and deletes when a take is cancelled or fails, including a disk that fills.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <sys/mount.h>

#include "storage/media/audio_budgets.h"
#include "tests/engine/capture/audio_capture_fixtures.h"
#include "tests/support/private_temporary_folder.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

using tests::CaptureData;
using tests::CaptureFeeder;
using tests::captureRequest;
using tests::eventually;
using tests::firstMismatch;
using tests::mediaFiles;

// A small tmpfs mounted over a folder for one test; lazily unmounted when it goes.
class SmallDisk {
public:
    // Mounting hides whatever the folder held until the unmount. The mount can be refused, so a
    // test must check mounted before it relies on the size; errno is read straight after the call,
    // before another call can change it, and kept for whyNot().
    SmallDisk(const std::filesystem::path& folder, std::uint64_t bytes) : path(folder)
    {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        error = mounted ? 0 : errno;
    }
    ~SmallDisk()
    {
        // MNT_DETACH takes the mount out of the folder tree at once, even while a writer still has
        // a file open on it; a plain unmount would fail as busy. After a refused mount there is
        // nothing to detach.
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    // A copy would detach the same path a second time when it is destroyed.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    std::string whyNot() const
    {
        return "mounting a small tmpfs is not permitted here: " + std::string(std::strerror(error));
    }

    std::filesystem::path path;
    bool mounted = false;
    int error = 0;
};

// Each test counts the files and the budget share of its own takes only.
class RecordingWriter : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so file counts and budget
    // totals are not compared against leftovers of an earlier take.
    void SetUp() override { ASSERT_TRUE(tests::capturesAtRest()) << "a take of an earlier test still holds its share"; }
};

// min and max of one input over capture frames [first, first + count).
std::pair<float, float> extremes(std::int32_t channel, std::uint64_t first, std::uint64_t count)
{
    // Both bounds start from the first sample, not from zero, so a range that lies wholly above or
    // below zero gives its true extremes. With a count of 0 the result is still the sample at
    // first, so callers pass at least one frame.
    float low = tests::inputSample(channel, first);
    float high = low;
    for (std::uint64_t f = first; f < first + count; ++f) {
        low = std::min(low, tests::inputSample(channel, f));
        high = std::max(high, tests::inputSample(channel, f));
    }
    return {low, high};
}

// The feeder plays the audio thread and the writer drains behind it, so overview checks during the
// take wait on descriptorsConsumed, and checks of the finished take wait for the writer to end.
TEST_F(RecordingWriter, LoopOfThreePassesGivesMediaEqualToTheInputShiftedByTheLatency)
{
    const std::size_t filesBefore = mediaFiles().size();
    // Destinations give track, display name, left input and right input, where -1 means mono. Two
    // of them read input 2, so sharing an input is covered, and the empty name of the stereo one
    // exercises the default media name.
    auto request = captureRequest({{"mono", "Mono", 2, -1}, {"stereo", "", 3, 5}, {"shared", "Shared", 2, -1}},
                                  {0, 2, 3, 5}, 48000 * 10);
    // The four latencies add up to 128 + 64 + 64 + 256 = 512 frames, so media frame 0 must equal
    // input frame 512.
    request.deviceInputLatency = 128;
    request.deviceOutputLatency = 64;
    request.graphLatency = 64;
    request.extraLatency = 256;
    request.bounds.loop = true;
    request.bounds.loopIn = 960;
    request.bounds.loopOut = 4800;
    request.startTick = 960;
    PreparedAudioCapture handle = startRecordingWriter(request);
    EXPECT_EQ(mediaFiles().size(), filesBefore + 3) << "one file per destination, opened before the take";
    const std::shared_ptr<CaptureData> data = handle.release();
    ASSERT_EQ(data->totalLatency, 512);

    CaptureFeeder feeder(*data);
    // The clock starts at 5000 and the transport at sample 48000, which is why the passes below
    // expect startClock 5000 and transportStart 1.0 second at 48 kHz.
    feeder.begin(5000, 48000, 960);
    // With 512 frames of latency, 256 frames write nothing and the next 512 write their last 256.
    feeder.block(256);
    ASSERT_TRUE(eventually([&] { return data->descriptorsConsumed.load() == 1; }));
    EXPECT_TRUE(data->copyOverviews()[0].peaks.empty());
    feeder.block(512);
    ASSERT_TRUE(eventually([&] { return data->descriptorsConsumed.load() == 2; }));
    {
        const auto overview = data->copyOverviews()[0];
        ASSERT_EQ(overview.peaks.size(), 1u);
        EXPECT_EQ(overview.peaks[0].firstFrame, 0u);
        EXPECT_EQ(overview.peaks[0].frameCount, 256u);
        // 256 + 512 = 768 frames are in and 512 are skipped, so the single column covers input
        // frames 512 to 767 of channel 2.
        const auto [low, high] = extremes(2, 512, 256);
        EXPECT_EQ(overview.peaks[0].leftMin, low);
        EXPECT_EQ(overview.peaks[0].leftMax, high);
    }

    // Three loop passes in irregular sub-blocks, the ring wrapping more than once.
    const std::uint64_t passFrames[3] = {40000, 41111, 39000};
    // The sizes avoid a common block length: 1 and 441 leave columns and copies unaligned, while
    // 65536 is cut down to whatever is left of the pass. The index runs on across passes, so they
    // do not all begin with the same size.
    const std::int64_t sizes[] = {441, 1, 64, 4096, 512, 8191, 65536};
    std::size_t next = 0;
    for (int pass = 0; pass < 3; ++pass) {
        // The two blocks fed before this loop already belong to the first pass: 40000 - 768 =
        // 39232 frames remain.
        std::uint64_t left = passFrames[pass] - (pass == 0 ? 768 : 0);
        while (left > 0) {
            const std::int64_t n = std::min<std::int64_t>(sizes[next++ % std::size(sizes)], left);
            // A short count would mean that part of the block was refused, and every later offset
            // would then be wrong, so the test stops here.
            ASSERT_EQ(feeder.block(n), n);
            left -= static_cast<std::uint64_t>(n);
        }
        // The first two passes end by wrapping from tick 4800 back to 960, the third by a stop at
        // 4800. That is why all three expect the same ticks and count as complete.
        if (pass < 2)
            feeder.wrap(960, 4800, 48000);
        else
            feeder.stop(4800, true);
    }
    // The tail goes in without waiting, so the last descriptors arrive around finished.
    feeder.recordTail(300);
    ASSERT_TRUE(tests::waitForWriter(*data));
    ASSERT_EQ(data->statusCode.load(), 0u) << data->failureText();
    // The count covers the passes, 40000 + 41111 + 39000 = 120111, plus a tail of 512 frames after
    // the stop. The tail holds the input that arrives late by the latency; without it the media
    // would lack its last 512 frames.
    EXPECT_EQ(data->framesCaptured.load(), 120111u + 512);

    const std::uint64_t take = 120111;
    // Three destinations times three passes, grouped by destination, so pass p of destination k
    // sits at k * 3 + p.
    ASSERT_EQ(data->recordedPasses.size(), 9u);
    for (std::size_t k = 0; k < 3; ++k) {
        const AudioCaptureDestination& destination = request.destinations[k];
        SCOPED_TRACE(destination.trackId);
        std::int64_t offset = 0;
        for (std::uint32_t pass = 0; pass < 3; ++pass) {
            const RecordedAudioPass& recorded = data->recordedPasses[k * 3 + pass];
            EXPECT_EQ(recorded.trackId, destination.trackId);
            // The passes of a destination are ranges of one media file, compared here by pointer.
            // Their offsets are 0, 40000 and 81111, and the start clocks follow them: 5000, 45000
            // and 86111.
            EXPECT_EQ(recorded.media, data->recordedPasses[k * 3].media);
            EXPECT_EQ(recorded.passIndex, pass);
            EXPECT_EQ(recorded.sourceOffset, offset);
            EXPECT_EQ(recorded.length, static_cast<std::int64_t>(passFrames[pass]));
            EXPECT_EQ(recorded.startClock, 5000u + static_cast<std::uint64_t>(offset));
            EXPECT_EQ(recorded.endClock, recorded.startClock + passFrames[pass]);
            EXPECT_EQ(recorded.startTick, 960);
            EXPECT_EQ(recorded.endTick, 4800);
            EXPECT_TRUE(recorded.complete);
            EXPECT_EQ(recorded.transportStart, 1.0);
            EXPECT_EQ(recorded.deviceInputLatency, 128);
            EXPECT_EQ(recorded.extraLatency, 256);
            offset += recorded.length;
        }
        const AudioAsset& media = *data->recordedPasses[k * 3].media;
        EXPECT_EQ(audioAssetFrameCount(media), take);
        EXPECT_EQ(media.name, destination.displayName.empty() ? "Recorded audio" : destination.displayName);
        EXPECT_EQ(media.sampleRate, 48000);
        // firstMismatch gives -1 when every media frame equals the input 512 frames later.
        EXPECT_EQ(firstMismatch(media, destination, 512), -1);

        // Every column of the live overview holds the extremes of its 256 media frames.
        const CaptureOverview overview = data->copyOverviews()[k];
        // Rounded up, 120111 frames make 470 columns: 469 full ones cover 120064 frames and the
        // last holds the other 47.
        ASSERT_EQ(overview.peaks.size(), (take + 255) / 256);
        for (std::size_t i = 0; i < overview.peaks.size(); ++i) {
            const CapturePeak& peak = overview.peaks[i];
            const std::uint64_t count = std::min<std::uint64_t>(256, take - 256 * i);
            ASSERT_EQ(peak.firstFrame, 256 * i);
            ASSERT_EQ(peak.frameCount, count);
            const auto left = extremes(destination.leftInput, 256 * i + 512, count);
            // A mono destination repeats its left extremes on the right, so the expected right
            // side falls back to the left input.
            const auto right = extremes(destination.rightInput == -1 ? destination.leftInput : destination.rightInput,
                                        256 * i + 512, count);
            ASSERT_EQ(std::make_pair(peak.leftMin, peak.leftMax), left) << i;
            ASSERT_EQ(std::make_pair(peak.rightMin, peak.rightMax), right) << i;
        }
    }
    EXPECT_TRUE(data->retainedAudio.empty());
}

// This calls updateCaptureOverview directly, with no writer running, so the test may read
// overviews and framesPerPeak without copyOverviews().
TEST_F(RecordingWriter, OverviewMergesAtFourThousandPeaksIntoColumnsOf512Frames)
{
    const auto data = std::make_shared<CaptureData>(captureRequest({{"a", "", 0, -1}}, {0}, 48000));
    const std::uint64_t total = 4096 * 256 + 5000;
    // 10000 is not a multiple of 256, so chunks end inside a column and the next call has to
    // continue it.
    std::vector<float> chunk(10000);
    const auto feed = [&](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t done = 0; done < count;) {
            const std::uint64_t n = std::min<std::uint64_t>(chunk.size(), count - done);
            for (std::uint64_t i = 0; i < n; ++i)
                chunk[i] = tests::inputSample(0, first + done + i);
            updateCaptureOverview(*data, 0, chunk.data(), n, first + done);
            ASSERT_LE(data->overviews[0].peaks.size(), 4096u);
            done += n;
        }
    };
    // Exactly 4096 columns of 256 frames fit without a merge; the limit itself is still allowed.
    feed(0, 4096 * 256);
    EXPECT_EQ(data->overviews[0].peaks.size(), 4096u);
    EXPECT_EQ(data->framesPerPeak[0], 256u);
    // The next frame would need column 4097, so neighbours merge into 2048 columns of 512. The
    // 5000 further frames add ten more, the last with 392 frames, which gives 2058.
    feed(4096 * 256, total - 4096 * 256);
    EXPECT_EQ(data->framesPerPeak[0], 512u);
    const std::vector<CapturePeak>& peaks = data->overviews[0].peaks;
    ASSERT_EQ(peaks.size(), (total + 511) / 512);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const std::uint64_t count = std::min<std::uint64_t>(512, total - 512 * i);
        ASSERT_EQ(peaks[i].firstFrame, 512 * i);
        ASSERT_EQ(peaks[i].frameCount, count);
        const auto [low, high] = extremes(0, 512 * i, count);
        ASSERT_EQ(peaks[i].leftMin, low) << i;
        ASSERT_EQ(peaks[i].leftMax, high) << i;
        ASSERT_EQ(peaks[i].rightMin, low) << i;
        ASSERT_EQ(peaks[i].rightMax, high) << i;
    }
}

TEST_F(RecordingWriter, ADroppedHandleEndsTheWriterWithStatus1AndNoFiles)
{
    const std::size_t filesBefore = mediaFiles().size();
    PreparedAudioCapture handle = startRecordingWriter(captureRequest({{"a", "", 0, 1}}, {0, 1}, 48000));
    // This second owner keeps the capture data readable after the handle is gone.
    const std::shared_ptr<CaptureData> data = handle.data();
    EXPECT_EQ(mediaFiles().size(), filesBefore + 1);
    // Overwriting a handle that was never released destroys it, and that cancels the take: status
    // 1 with no failure text, unlike a take that failed.
    handle = PreparedAudioCapture();
    ASSERT_TRUE(tests::waitForWriter(*data));
    EXPECT_EQ(data->statusCode.load(), 1u);
    EXPECT_EQ(data->failureText(), "");
    EXPECT_TRUE(data->retainedAudio.empty());
    EXPECT_TRUE(data->recordedPasses.empty());
    EXPECT_EQ(mediaFiles().size(), filesBefore);
}

TEST_F(RecordingWriter, AFailedSecondFileAtStartLeavesNoFileAndNoReservation)
{
    const std::size_t filesBefore = mediaFiles().size();
    const std::uint64_t before = recordingMemoryTotal();
    // Room for the capture data and the first destination's writer only.
    const std::uint64_t dataBytes = (2 + 2 * 2 + 20) * 131072ull;
    // The reservation leaves dataBytes + 262144 + 1 bytes of the budget free, 3,670,017 in all, so
    // the start gets past the first destination and is refused at the second. It must stay held
    // until the end, because the total below counts it.
    const auto hog = reserveRecordingMemory(recordingMemoryBudgetBytes - before - dataBytes - 262144 - 1);
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([] {
                  startRecordingWriter(captureRequest({{"a", "", 0, -1}, {"b", "", 1, -1}}, {0, 1}, 48000));
              }),
              "Not enough free memory for all armed audio tracks.");
    // The refused start may give its share back a moment after the exception, so the total is
    // polled instead of read once.
    EXPECT_TRUE(eventually([&] { return recordingMemoryTotal() == before + hog->bytes; }));
    EXPECT_EQ(mediaFiles().size(), filesBefore);
}

TEST_F(RecordingWriter, DiskCheckNeedsEveryTrackAtTheLengthLimitPlus16MiB)
{
    privateMediaFolder(); // made where it belongs, before the temporary folder moves
    tests::ScratchFolder scratch;
    // Two stereo destinations and one mono: 16,777,216 bytes plus 20 per frame of the limit.
    const auto request = captureRequest({{"a", "", 0, 1}, {"b", "", 2, 3}, {"c", "", 4, -1}}, {0, 1, 2, 3, 4}, 1024);
    // Two stereo tracks and a mono one make five samples a frame, 20 bytes at four bytes each.
    // With the limit of 1024 frames the need is 16,797,696 bytes, exactly 4101 pages of 4096, so a
    // tmpfs can match it to the byte.
    const std::uint64_t need = 16'777'216 + 20 * 1024;
    ASSERT_EQ(recordingDiskNeed(request), need);
    struct Case {
        std::uint64_t diskBytes; // a tmpfs counts whole pages
        std::string refusal;
    };
    const Case cases[] = {
        {need, "(no refusal)"},
        {need - 4096, "Not enough free disk space for all armed audio tracks."},
    };
    for (const Case& c : cases) {
        const auto folder = scratch / ("disk-" + std::to_string(c.diskBytes));
        std::filesystem::create_directory(folder);
        // Declared before the temporary folder override, so the override is undone first and the
        // disk is unmounted after it.
        SmallDisk disk(folder, c.diskBytes);
        if (!disk.mounted)
            GTEST_SKIP() << disk.whyNot();
        tests::PrivateTemporaryFolder temporary(folder);
        // The boundary cases mean something only if the free space is exactly the case's size; one
        // page less must already be refused.
        ASSERT_EQ(std::filesystem::space(folder).available, c.diskBytes);
        // In the accepted case the returned handle is dropped at once, which cancels that take.
        EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { startRecordingWriter(request); }), c.refusal);
    }
}

// The written prefix of a failed take stays as retained audio, equal to the input
// shifted by the latency; nothing is published and every other file goes.
void expectRetainedPrefix(const CaptureData& data, std::uint64_t atLeastFrames)
{
    EXPECT_TRUE(data.recordedPasses.empty());
    ASSERT_FALSE(data.retainedAudio.empty());
    for (const RetainedCaptureAudio& kept : data.retainedAudio) {
        SCOPED_TRACE(kept.trackId);
        const auto destination = std::find_if(data.request.destinations.begin(), data.request.destinations.end(),
                                              [&](const auto& d) { return d.trackId == kept.trackId; });
        // A fatal assertion leaves only this helper; the calling test goes on.
        ASSERT_NE(destination, data.request.destinations.end());
        EXPECT_GE(kept.frames, atLeastFrames);
        EXPECT_EQ(audioAssetFrameCount(*kept.media), kept.frames);
        EXPECT_EQ(firstMismatch(*kept.media, *destination, static_cast<std::uint64_t>(data.totalLatency)), -1);
    }
    // This compares against every media file present, so callers first wait until the folder is
    // empty.
    EXPECT_EQ(mediaFiles().size(), data.retainedAudio.size());
}

TEST_F(RecordingWriter, ADiskThatFillsEndsTheTakeWithStatus5AndKeepsTheWrittenPrefix)
{
    const std::filesystem::path media = privateMediaFolder();
    ASSERT_TRUE(eventually([] { return mediaFiles().empty(); }));
    // 512 KiB is far below what the disk check asks for, yet the take starts with only the media
    // folder covered, so the failure comes from a write. At 12 bytes a frame for both tracks, the
    // disk is full after roughly 43,000 frames, about 15 blocks.
    SmallDisk disk(media, 512 * 1024);
    if (!disk.mounted)
        GTEST_SKIP() << disk.whyNot();
    auto request = captureRequest({{"mono", "", 0, -1}, {"stereo", "", 1, 2}}, {0, 1, 2}, 48000 * 60);
    request.extraLatency = 512;
    std::shared_ptr<CaptureData> data = startRecordingWriter(request).release();
    CaptureFeeder feeder(*data);
    feeder.begin();
    // 3,000-frame blocks do not divide the disk: the failing write is partly on it.
    for (int i = 0; i < 200 && data->statusCode.load() == 0; ++i)
        feeder.block(3000);
    ASSERT_TRUE(tests::waitForWriter(*data));
    EXPECT_EQ(data->statusCode.load(), 5u);
    EXPECT_EQ(audioCaptureStatusMessage(5),
              "Audio recording could not finish writing its media; the take was not published.");
    // The detail says what failed: the recording's disk.
    EXPECT_EQ(data->failureText(), "The recording disk is full or cannot be written. Check free disk space.");
    // The first block alone gives 3000 - 512 = 2488 frames, so at least that much must survive in
    // both files.
    expectRetainedPrefix(*data, 2488);
    EXPECT_EQ(data->retainedAudio.size(), 2u) << "both files had frames, the failing one partly written";
    data.reset(); // nobody keeps the prefix: its files go
    EXPECT_TRUE(eventually([] { return mediaFiles().empty(); }));
}

TEST_F(RecordingWriter, AnInputFailureMidTakeKeepsWhatWasWritten)
{
    ASSERT_TRUE(eventually([] { return mediaFiles().empty(); }));
    auto request = captureRequest({{"mono", "", 0, -1}, {"stereo", "", 0, 1}}, {0, 1}, 48000 * 60);
    request.graphLatency = 100;
    std::shared_ptr<CaptureData> data = startRecordingWriter(request).release();
    CaptureFeeder feeder(*data);
    feeder.begin();
    for (int i = 0; i < 10; ++i)
        feeder.block(1000);
    // All ten blocks must be on their way out of the ring before the bad one arrives; this makes
    // the kept length exact: 10 * 1000 - 100 = 9900 frames.
    ASSERT_TRUE(eventually([&] { return data->descriptorsConsumed.load() == 10; }));
    feeder.fill(10000, 1000);
    // Only the last sample of input 1 is bad. The block is passed to captureBlock by hand so that
    // the changed buffer is what gets captured.
    feeder.buffers[1][CaptureFeeder::offset + 999] = std::numeric_limits<float>::quiet_NaN();
    data->captureBlock(feeder.pointers.data(), 2, CaptureFeeder::offset, 1000, feeder.clock, feeder.transport, true);
    ASSERT_TRUE(tests::waitForWriter(*data));
    EXPECT_EQ(data->statusCode.load(), 3u);
    EXPECT_EQ(data->failureText(), "");
    expectRetainedPrefix(*data, 9900);
    EXPECT_EQ(data->retainedAudio.size(), 2u);
    // The whole block is rejected, not just the samples before the bad one, so the length stays at
    // 9900.
    EXPECT_EQ(data->retainedAudio[0].frames, 9900u);
}

TEST_F(RecordingWriter, ATakeThatEndsBeforeAnyFrameIsCancelled)
{
    const std::size_t filesBefore = mediaFiles().size();
    std::shared_ptr<CaptureData> data = startRecordingWriter(captureRequest({{"a", "", 0, -1}}, {0}, 48000)).release();
    CaptureFeeder feeder(*data);
    feeder.begin();
    // No block came between begin and stop, so there is nothing to publish or retain, and the take
    // ends like a cancelled one, with its file deleted.
    feeder.stop(0, false);
    ASSERT_TRUE(tests::waitForWriter(*data));
    EXPECT_EQ(data->statusCode.load(), 1u);
    EXPECT_TRUE(data->retainedAudio.empty());
    EXPECT_EQ(mediaFiles().size(), filesBefore);
}

TEST_F(RecordingWriter, ACleanTakeStaysCompleteWhenReleasedOrFailedAfterItsStop)
{
    std::shared_ptr<CaptureData> data =
        startRecordingWriter(captureRequest({{"a", "", 0, -1}}, {0}, 48000 * 10)).release();
    CaptureFeeder feeder(*data);
    feeder.begin();
    for (int i = 0; i < 60; ++i)
        feeder.block(1000, false); // faster than the writer drains
    feeder.stop(100, true);
    // With no latency there is no tail to wait for, so the stop itself finishes the take. The
    // failure and the release below must come after this point, since it is the finished state
    // that keeps them from changing the result.
    ASSERT_TRUE(data->finished.load());
    // A playback failure after the stop, as the engine reports it.
    data->fail(2);
    // Blocks may still wait in the ring here. The writer must drain them all the same: 60 blocks
    // of 1000 give the 60000 frames checked below.
    data->abandoned = true;
    ASSERT_TRUE(tests::waitForWriter(*data));
    EXPECT_EQ(data->statusCode.load(), 0u);
    ASSERT_EQ(data->recordedPasses.size(), 1u);
    EXPECT_EQ(data->recordedPasses[0].length, 60000);
    EXPECT_EQ(firstMismatch(*data->recordedPasses[0].media, data->request.destinations[0], 0), -1);
}

} // namespace
} // namespace velmora
