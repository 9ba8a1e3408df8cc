// The audio-thread side of an audio take's capture data, without a writer thread:
// the channel layout and reservation, every status captureBlock sets, the pass
// tables, the latency tail and the realtime promise.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "storage/media/audio_budgets.h"
#include "tests/engine/capture/audio_capture_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::CaptureData;
using tests::CaptureFeeder;
using tests::captureRequest;

// Builds the capture data directly, with no writer thread behind it. The shared owner lets a test
// read the atomics after a handle has dropped its share, and whatever the constructor throws
// reaches the caller, which the refusal test relies on.
std::shared_ptr<CaptureData> capture(const AudioCaptureRequest& request)
{
    return std::make_shared<CaptureData>(request);
}

TEST(AudioCaptureData, SharedInputsAreCapturedOnceAndReservedOnce)
{
    // The reservation is measured as a difference of the global total, so a capture of an earlier
    // test that let go between the two readings would spoil it.
    ASSERT_TRUE(tests::capturesAtRest());
    const std::uint64_t before = recordingMemoryTotal();
    // Three destinations on physical inputs 2, 5 and 7; input 2 is used by all three.
    const auto data =
        capture(captureRequest({{"a", "A", 2, -1}, {"b", "", 2, -1}, {"c", "C", 7, 2}}, {0, 2, 5, 7}, 48000));
    // Slots are handed out per distinct input, not per destination. Input 5 is enabled but no
    // destination uses it, so it gets no slot.
    EXPECT_EQ(data->uniqueChannels, (std::vector<std::int32_t>{2, 7}));
    // Position of each captured input within the enabled list {0, 2, 5, 7}: input 2 sits at 1 and
    // input 7 at 3. captureBlock needs these because device pointers arrive in enabled order.
    EXPECT_EQ(data->deviceBufferIndex, (std::vector<std::int32_t>{1, 3}));
    using Pair = std::pair<std::int32_t, std::int32_t>;
    // Left and right slot of each destination, with -1 for a mono right side. Destination "c"
    // records input 7 on the left and input 2 on the right, hence slots 1 and 0.
    EXPECT_EQ(data->channelPairs, (std::vector<Pair>{{0, -1}, {0, -1}, {1, 0}}));
    // The reservation grows with destinations (3) and captured channels (2), on top of a fixed
    // part of 20 units. The channel part is the sample ring: 65536 frames * 2 channels * 4 bytes =
    // 4 * 131072. In all 27 units, or 3,538,944 bytes.
    const std::uint64_t expected = (3 + 2 * 2 + 20) * 131072ull;
    EXPECT_EQ(recordingMemoryTotal() - before, expected);
    EXPECT_EQ(data->sampleRing.size(), 65536u * 2);
    EXPECT_EQ(data->descriptorRing.size(), 65536u);
    ASSERT_EQ(data->overviews.size(), 3u);
    EXPECT_EQ(data->overviews[2].channelCount, 2u);
    EXPECT_GE(data->overviews[0].peaks.capacity(), 4096u);
    EXPECT_EQ(data->framesPerPeak, (std::vector<std::uint64_t>{256, 256, 256}));
}

TEST(AudioCaptureData, RefusalsOfTheRequestAndTheBudgetPassThrough)
{
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] { capture(captureRequest({}, {0}, 48000)); }),
              "Choose 1–64 audio destinations and a recording length of at most two hours.");
    // Renders holding their whole budget do not stop a take.
    const auto renders = reserveMemoryRender(memoryRenderBudgetBytes - memoryRenderTotal());
    EXPECT_NO_THROW(capture(captureRequest({{"a", "", 0, -1}}, {0}, 48000)));
    // A take that finds no room in the recording budget says so in a recording sentence.
    ASSERT_TRUE(tests::capturesAtRest());
    const std::uint64_t before = recordingMemoryTotal();
    // One mono destination needs 1 + 2 * 1 + 20 = 23 units by the sum in the test above. The hog
    // leaves one byte less than that, so the take fails at the exact edge.
    const auto hog = reserveRecordingMemory(recordingMemoryBudgetBytes - before - 23 * 131072 + 1);
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([] {
                  capture(captureRequest({{"a", "", 0, -1}}, {0}, 48000));
              }),
              "Not enough free memory for all armed audio tracks.");
    // A refused take must give back whatever it reserved; only the hog's bytes remain on top of
    // the starting total.
    EXPECT_EQ(recordingMemoryTotal(), before + hog->bytes);
}

TEST(AudioCaptureData, HandleAbandonsOnReleaseButNotOnHandOver)
{
    const auto request = captureRequest({{"a", "", 0, -1}}, {0}, 48000);
    {
        PreparedAudioCapture empty;
        EXPECT_EQ(empty.bounds(), RecordingBounds{});
        EXPECT_EQ(empty.bounds().maxPasses, 256u);
    }
    auto first = capture(request);
    auto second = capture(request);
    auto third = capture(request);
    // Set on the shared data after construction, so that the handle's bounds() can be seen to read
    // this capture and not the defaults an empty handle reports.
    first->request.bounds.loop = true;
    {
        PreparedAudioCapture handle(first);
        EXPECT_TRUE(handle.bounds().loop);
        // A move hands the capture on without abandoning it. The emptied handle still runs its
        // destructor at the end of the scope and must leave the flag alone.
        PreparedAudioCapture moved(std::move(handle));
        EXPECT_TRUE(handle.empty());
        EXPECT_FALSE(first->abandoned.load());
        moved = PreparedAudioCapture(second); // assigning over a capture abandons it
        EXPECT_TRUE(first->abandoned.load());
        EXPECT_FALSE(second->abandoned.load());
        // After release() the handle owns nothing, so its destruction no longer marks the capture.
        // That is why second is still not abandoned after the scope, while third, never released,
        // is.
        const auto taken = moved.release(); // the engine taking it over
        EXPECT_EQ(taken, second);
        EXPECT_TRUE(moved.empty());
        PreparedAudioCapture dropped(third);
    }
    EXPECT_FALSE(second->abandoned.load());
    EXPECT_TRUE(third->abandoned.load());
}

// Every rule of a sub-block, each broken once on a capture that already holds
// some frames; the status is the first code and the capture is finished.
TEST(AudioCaptureData, EachBrokenBlockRuleEndsTheCaptureWithItsStatus)
{
    // Static, so that the lambdas below can use them without a capture list; a lambda that
    // captures would not convert to the plain function pointer in Case.
    static const float nan = std::numeric_limits<float>::quiet_NaN();
    static const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        void (*breakIt)(CaptureFeeder&);
        std::uint32_t status;
    };
    // Each change must break one rule only, since the first code is the one kept. The 65,537-frame
    // case empties the ring first, so the block is refused for exceeding the whole ring, not for
    // the 64 frames waiting. The length case allows 64 + 99 = 163 frames while the block would end
    // at 164.
    const Case cases[] = {
        {"abandoned handle", [](CaptureFeeder& f) { f.data.abandoned = true; }, 1},
        {"channel pulled out", [](CaptureFeeder& f) { f.channelCount = 1; }, 2},
        {"channel pointer missing", [](CaptureFeeder& f) { f.pointers[1] = nullptr; }, 2},
        {"NaN sample", [](CaptureFeeder& f) { f.buffers[1][CaptureFeeder::offset + 40] = nan; }, 3},
        {"infinite sample", [](CaptureFeeder& f) { f.buffers[2][CaptureFeeder::offset] = -inf; }, 3},
        {"sub-block of 65,537 frames", [](CaptureFeeder& f) { f.data.framesConsumed = 64; }, 4},
        {"ring overflow", [](CaptureFeeder&) {}, 4},
        {"clock gap", [](CaptureFeeder& f) { f.clock += 1; }, 8},
        {"transport seeked", [](CaptureFeeder& f) { f.transport -= 64; }, 8},
        {"past the length limit", [](CaptureFeeder& f) { f.data.request.lengthLimit = 64 + 99; }, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Inputs 1 and 4 are captured; input 0 is enabled but unused.
        const auto data = capture(captureRequest({{"a", "", 1, 4}}, {0, 1, 4}, 1'000'000));
        CaptureFeeder feeder(*data);
        feeder.begin();
        ASSERT_EQ(feeder.block(64, false), 64);
        // Good samples go in before the rule is broken. Calling feeder.block() afterwards would
        // fill the buffers again and overwrite the NaN or infinity, so the test calls captureBlock
        // itself.
        feeder.fill(64, 100);
        c.breakIt(feeder);
        std::int64_t frames = 100;
        if (std::string(c.name) == "sub-block of 65,537 frames")
            frames = 65537;
        if (std::string(c.name) == "ring overflow")
            frames = 65536 - 63; // the writer consumed nothing: one frame too many
        // The channel buffers stay as they are (a broken one stays broken).
        const std::int64_t result =
            data->captureBlock(feeder.pointers.data(), feeder.channelCount, CaptureFeeder::offset, frames, feeder.clock,
                               feeder.transport, true);
        // A refusal comes back as the negated status, which keeps it apart from a frame count and
        // from 0, the answer for a block that is ignored.
        EXPECT_EQ(result, -static_cast<std::int64_t>(c.status));
        EXPECT_EQ(data->statusCode.load(), c.status);
        EXPECT_TRUE(data->finished.load());
        EXPECT_EQ(data->framesCaptured.load(), 64u) << "a refused block is not described";
        EXPECT_EQ(data->descriptorsProduced.load(), 1u);
        data->fail(2); // the first code wins
        EXPECT_EQ(data->statusCode.load(), c.status);
    }
}

TEST(AudioCaptureData, WhatTheBlockRulesAllow)
{
    const auto data = capture(captureRequest({{"a", "", 1, -1}}, {1}, 200));
    CaptureFeeder feeder(*data);
    EXPECT_EQ(feeder.block(10, false), 0) << "nothing before began";
    EXPECT_EQ(data->framesCaptured.load(), 0u);
    // With looping on, the transport may jump between blocks. The device clock still has to run on
    // without a gap, which is why only feeder.transport is changed below.
    data->request.bounds.loop = true;
    feeder.begin();
    EXPECT_EQ(feeder.block(0, false), 0) << "an empty block while recording changes nothing";
    EXPECT_FALSE(data->finished.load());
    EXPECT_EQ(feeder.block(100, false), 100);
    feeder.transport = 5; // a loop take's transport jumps back at every wrap
    EXPECT_EQ(feeder.block(100, false), 100) << "exactly at the length limit";
    EXPECT_EQ(data->statusCode.load(), 0u);
    // Entry 1 holds the second non-empty block, as the zero-frame block wrote no descriptor. Its
    // clock is the start 1000 plus the 100 frames before it, and its transport position is the
    // jumped value 5.
    const CaptureBlockDescriptor second = data->descriptorRing[1];
    EXPECT_EQ(second.firstFrame, 100u);
    EXPECT_EQ(second.deviceClock, 1100u);
    EXPECT_EQ(second.transportPosition, 5u);
    EXPECT_EQ(second.frameCount, 100);
    EXPECT_EQ(second.reserved, 0u);
    // The clock one past the last captured frame: 1100 + 100.
    EXPECT_EQ(data->latestCapturedClock.load(), 1200u);
    // Frame after frame, one slot per captured channel, the device block's offset applied.
    for (std::uint64_t f = 0; f < 200; ++f)
        ASSERT_EQ(data->sampleRing[f], tests::inputSample(1, f)) << f;
}

TEST(AudioCaptureData, TheTailRecordsTheLatencyCorrectionAndThenFinishes)
{
    auto request = captureRequest({{"a", "", 0, -1}}, {0}, 48000);
    // The two latencies add up to 480 frames, which the tail has to record beyond the take's own
    // length.
    request.deviceInputLatency = 240;
    request.extraLatency = 240;
    const auto data = capture(request);
    CaptureFeeder feeder(*data);
    feeder.begin();
    for (int i = 0; i < 48000 / 480; ++i) {
        ASSERT_EQ(feeder.block(480, false), 480);
        data->framesConsumed = data->framesCaptured.load(); // a writer keeping up
        data->descriptorsConsumed = data->descriptorsProduced.load();
    }
    // The 100 blocks of 480 reached the limit of 48000 exactly, so a single further frame is
    // refused. That ends this capture, and the tail needs a fresh one.
    EXPECT_EQ(feeder.block(1, false), -9) << "the length limit holds outside the tail";
    // Again, stopped at the limit.
    const auto tail = capture(request);
    CaptureFeeder again(*tail);
    again.begin();
    for (int i = 0; i < 48000 / 480; ++i) {
        again.block(480, false);
        tail->framesConsumed = tail->framesCaptured.load();
        tail->descriptorsConsumed = tail->descriptorsProduced.load();
    }
    // Enters the tail with a target of 48000 + 480 = 48480 frames. The take length stays 48000,
    // because the tail only makes up for latency.
    again.stop(3840, false);
    EXPECT_EQ(tail->takeLength.load(), 48000u);
    EXPECT_FALSE(tail->finished.load());
    EXPECT_EQ(again.block(256, false), 256) << "the tail runs past the length limit";
    // 256 of the 480 tail frames are in, so 480 - 256 = 224 are taken and the rest of the block is
    // ignored. Reaching the target finishes the capture with status 0.
    EXPECT_EQ(again.block(512, false), 224) << "cut to the tail target";
    EXPECT_EQ(tail->framesCaptured.load(), 48480u);
    EXPECT_TRUE(tail->finished.load());
    EXPECT_EQ(tail->statusCode.load(), 0u);
    EXPECT_EQ(again.block(64, false), 0) << "nothing after finished";
}

TEST(AudioCaptureData, PassTableKeepsEveryNonEmptyPassUpTo256)
{
    auto request = captureRequest({{"a", "", 0, -1}}, {0}, 1'000'000);
    request.extraLatency = 100; // the stop leaves a tail to record
    const auto data = capture(request);
    CaptureFeeder feeder(*data);
    feeder.begin(0, 0, 100);
    EXPECT_EQ(data->publishedCount.load(), 1u);
    // Published states seen in this test: 1 while the pass is open, 2 when it was cut short, 3
    // when it ran to the loop end.
    EXPECT_EQ(data->publishedPass(0).state, 1);
    feeder.block(10, false);
    feeder.stop(150, false);
    const PublishedPassCopy cut = data->publishedPass(0);
    EXPECT_EQ(cut.state, 2) << "cut short by the stop";
    EXPECT_EQ(cut.pass.endClock, 10u);
    EXPECT_EQ(cut.pass.endTick, 150);
    EXPECT_EQ(data->passCount.load(), 1u);
    EXPECT_FALSE(data->finished.load()) << "still in its tail";

    const auto open = capture(request);
    CaptureFeeder twice(*open);
    twice.begin(0, 0, 100);
    // Opening over an open pass is an error that ends the take with status 9, not an implicit
    // close.
    EXPECT_FALSE(open->openPass(0, 0, 100)) << "a pass is already open";
    EXPECT_EQ(open->statusCode.load(), 9u);
    EXPECT_TRUE(open->finished.load());

    request.bounds.loop = true;
    request.bounds.loopOut = 3840;
    const auto loop = capture(request);
    CaptureFeeder looping(*loop);
    looping.begin(0, 0, 100);
    looping.block(10, false);
    looping.wrap(100, 200, 0); // pass 0: ten frames
    // No frames arrived since the last wrap, so pass 1 starts and ends at clock 10. It isn't
    // counted, and the pass opened next takes over index 1.
    looping.wrap(100, 200, 0); // opened and closed on the same clock: dropped
    EXPECT_EQ(loop->passCount.load(), 1u);
    EXPECT_EQ(loop->publishedCount.load(), 2u) << "the dropped pass's entry serves the next";
    for (std::uint32_t pass = 1; pass < 256; ++pass) {
        looping.block(10, false);
        loop->framesConsumed = loop->framesCaptured.load();
        loop->descriptorsConsumed = loop->descriptorsProduced.load();
        looping.wrap(100, 200, 0); // the wrap after the 256th pass opens a 257th
    }
    // All 256 passes are kept; the attempt to open another is what sets status 9.
    EXPECT_EQ(loop->passCount.load(), 256u);
    EXPECT_EQ(loop->statusCode.load(), 9u);
    EXPECT_TRUE(loop->finished.load());
    const PublishedPassCopy first = loop->publishedPass(0);
    EXPECT_EQ(first.state, 3);
    EXPECT_EQ(first.pass.startClock, 0u);
    EXPECT_EQ(first.pass.endClock, 10u);
    EXPECT_EQ(first.pass.startTick, 100);
    EXPECT_EQ(first.pass.endTick, 200);
    EXPECT_EQ(loop->publishedPass(255).state, 3);
    // Each pass is ten frames long and follows the one before it without a gap, so pass 255 runs
    // from clock 255 * 10 = 2550 to 2560.
    EXPECT_EQ(loop->passes[255].startClock, 2550u);
    EXPECT_EQ(loop->passes[255].endClock, 2560u);
    EXPECT_EQ(loop->passes[255].complete, 1);
}

TEST(AudioCaptureData, AFinishedCaptureKeepsItsOutcome)
{
    const auto data = capture(captureRequest({{"a", "", 0, -1}}, {0}, 48000));
    CaptureFeeder feeder(*data);
    feeder.begin();
    feeder.block(64, false);
    // With no latency the tail target equals the 64 frames already captured.
    feeder.stop(10, false); // no latency: finished at once
    ASSERT_TRUE(data->finished.load());
    data->fail(2); // a playback failure after the stop
    // A finished take keeps its success; a later failure must not turn it into a failed one.
    EXPECT_EQ(data->statusCode.load(), 0u);
}

TEST(AudioCaptureData, RealtimeMembersNeverAllocate)
{
    auto request = captureRequest({{"a", "", 0, 1}, {"b", "", 1, -1}}, {0, 1}, 1'000'000);
    request.bounds.loop = true;
    request.bounds.loopOut = 3840;
    const auto data = capture(request);
    CaptureFeeder feeder(*data);
    auto broken = capture(request);
    CaptureFeeder failing(*broken);
    failing.begin();
    // The bad sample is placed by hand after the fill, since block() would overwrite it.
    failing.fill(0, 256);
    failing.buffers[0][CaptureFeeder::offset + 200] = std::numeric_limits<float>::quiet_NaN();
    // Counting starts only after both captures and feeders have made their buffers, so whatever it
    // counts comes from the calls below.
    test::AllocationCounter counter;
    feeder.begin();
    for (int i = 0; i < 300; ++i) { // past the ring's end: the copy wraps
        feeder.block(512, false);
        // 300 blocks of 512 make 153,600 frames, more than two rings. Without this the 129th block
        // would overflow and end the take.
        data->framesConsumed = data->framesCaptured.load();
        data->descriptorsConsumed = data->descriptorsProduced.load();
        if (i % 100 == 50)
            feeder.wrap(0, 100, 0);
    }
    broken->captureBlock(failing.pointers.data(), failing.channelCount, CaptureFeeder::offset, 256, failing.clock,
                         failing.transport, true);
    feeder.stop(50, true);
    // Neither late failure may change an outcome: data is already finished with status 0, and
    // broken already holds 3 from its NaN.
    data->fail(4);
    broken->fail(1);
    data->publishedPass(1);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(data->statusCode.load(), 0u);
    EXPECT_EQ(broken->statusCode.load(), 3u);
    // Wraps at i = 50, 150 and 250 close three passes, and the stop closes the fourth.
    EXPECT_EQ(data->passCount.load(), 4u);
}

} // namespace
} // namespace velmora
