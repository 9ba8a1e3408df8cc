// The capture data of an audio take: built from the request on the main thread,
// filled on the audio thread (captureBlock, the pass table), drained by the take's
// writer thread (recording_writer.cpp).

#include "engine/capture/audio_capture_data.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "storage/media/audio_budgets.h"

namespace velmora {

namespace {

// Moves audio from the device callback to the writer through two preallocated rings, one of
// interleaved samples and one of block descriptors, indexed by masked counters that grow with each
// block. The constructor maps inputs and allocates both rings, so captureBlock just checks, copies
// and publishes. Every refusal goes through fail, which keeps the first error code and ends the
// capture. Passes live in a plain table plus an atomic mirror that publishedPass can read during a
// change. The handle marks its data abandoned unless release has handed it on.
constexpr std::uint64_t ringMask = PreparedAudioCapture::Data::ringFrames - 1;
constexpr std::uint64_t descriptorMask = PreparedAudioCapture::Data::descriptorCapacity - 1;
// Masking equals a modulo only for powers of two: with size 8 the mask is 7 and 10 & 7 gives slot
// 2, while size 6 would send 6 to slot 4.
static_assert((PreparedAudioCapture::Data::ringFrames & ringMask) == 0);
static_assert((PreparedAudioCapture::Data::descriptorCapacity & descriptorMask) == 0);

// Writes a published entry so that a reader who sees the same state before and
// after its reads has read the fields of that state.
void beginPublishedChange(PublishedCapturePass& entry) noexcept
{
    // The fence orders this store before the field writes that follow: a reader that picked up a
    // new field value finds the zero, or a later state, when it checks the state again.
    entry.state.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

// True when any sample is NaN or infinite (all exponent bits set).
bool copyChecking(const float* in, float* ring, std::size_t stride, std::size_t count) noexcept
{
    // Collects the result without leaving early, so the copy is complete even when a sample is
    // bad.
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, in + i, sizeof bits);
        // Infinity is 0x7f800000 and matches; 1.0f is 0x3f800000 and does not.
        bad |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
        ring[i * stride] = in[i];
    }
    return bad != 0;
}

} // namespace

PreparedAudioCapture::PreparedAudioCapture(std::shared_ptr<Data> data) noexcept : capture(std::move(data)) {}

PreparedAudioCapture::PreparedAudioCapture(PreparedAudioCapture&& other) noexcept : capture(std::move(other.capture)) {}

PreparedAudioCapture& PreparedAudioCapture::operator=(PreparedAudioCapture&& other) noexcept
{
    // A self-move would otherwise abandon the capture it is meant to keep. The capture held before
    // is abandoned, not just dropped.
    if (this != &other) {
        abandon();
        capture = std::move(other.capture);
    }
    return *this;
}

PreparedAudioCapture::~PreparedAudioCapture()
{
    abandon();
}

// Whoever still shares the data learns through the flag that the handle is gone; a running
// captureBlock then fails with code 1. After release the pointer is null and nothing is marked.
void PreparedAudioCapture::abandon() noexcept
{
    if (capture != nullptr)
        capture->abandoned.store(true, std::memory_order_release);
    capture.reset();
}

RecordingBounds PreparedAudioCapture::bounds() const
{
    return capture != nullptr ? capture->request.bounds : RecordingBounds{};
}

// Moving the pointer out leaves the handle empty, so its destructor no longer marks the data
// abandoned.
std::shared_ptr<PreparedAudioCapture::Data> PreparedAudioCapture::release() noexcept
{
    return std::move(capture);
}

PreparedAudioCapture::Data::Data(const AudioCaptureRequest& source) : request(source)
{
    validateRecordingRequest(request);
    totalLatency = static_cast<std::int32_t>(recordingLatencyCorrection(request));

    // Inputs shared by several destinations are stored once. Destinations (3, 5) and (5, -1) give
    // unique channels 3 and 5; with enabled inputs 1, 3, 5 the device indices are 1 and 2, and the
    // pairs are (0, 1) and (1, -1). A right input of -1 means mono.
    for (const AudioCaptureDestination& d : request.destinations) {
        uniqueChannels.push_back(d.leftInput);
        if (d.rightInput != -1)
            uniqueChannels.push_back(d.rightInput);
    }
    std::sort(uniqueChannels.begin(), uniqueChannels.end());
    uniqueChannels.erase(std::unique(uniqueChannels.begin(), uniqueChannels.end()), uniqueChannels.end());
    const auto positionIn = [](const std::vector<std::int32_t>& list, std::int32_t channel) {
        // The binary search needs a sorted list that contains the channel; otherwise it yields
        // just the place where it would go.
        return static_cast<std::int32_t>(std::lower_bound(list.begin(), list.end(), channel) - list.begin());
    };
    for (std::int32_t channel : uniqueChannels)
        deviceBufferIndex.push_back(positionIn(request.enabledInputs, channel));
    for (const AudioCaptureDestination& d : request.destinations)
        channelPairs.emplace_back(positionIn(uniqueChannels, d.leftInput),
                                  d.rightInput == -1 ? -1 : positionIn(uniqueChannels, d.rightInput));

    // Reserved before the rings are allocated, so a refusal comes first. Two destinations on two
    // channels take 2 + 4 + 20 = 26 units.
    reservation =
        reserveRecordingMemory((request.destinations.size() + 2 * uniqueChannels.size() + 20) * reservationUnit);

    try {
        sampleRing.assign(static_cast<std::size_t>(ringFrames * uniqueChannels.size()), 0.0f);
        descriptorRing.assign(static_cast<std::size_t>(descriptorCapacity), CaptureBlockDescriptor{});

        for (const AudioCaptureDestination& d : request.destinations) {
            CaptureOverview overview;
            overview.trackId = d.trackId;
            overview.channelCount = d.rightInput == -1 ? 1 : 2;
            // Room for the full count up front, so adding peaks up to that limit does not
            // reallocate.
            overview.peaks.reserve(maxCapturePeaks);
            overviews.push_back(std::move(overview));
            framesPerPeak.push_back(initialFramesPerPeak);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported with the recording refusal text; the members built so
        // far, the reservation included, are destroyed as the constructor unwinds.
        throw std::runtime_error(recordingMemoryRefusal);
    }
}

PreparedAudioCapture::Data::~Data() = default;

void PreparedAudioCapture::Data::fail(std::int32_t code) noexcept
{
    // A capture that already finished keeps its outcome: a failure after a clean
    // stop (a playback failure, an unload) must not discard a complete take.
    if (finished.load(std::memory_order_acquire))
        return;
    // Code 0 ends the capture without setting an error. The exchange succeeds only from 0, so the
    // first code stays, and it is stored before the finished flag is released.
    if (code != 0) {
        std::uint32_t expected = 0;
        statusCode.compare_exchange_strong(expected, static_cast<std::uint32_t>(code), std::memory_order_acq_rel);
    }
    finished.store(true, std::memory_order_release);
}

std::int64_t PreparedAudioCapture::Data::captureBlock(const float* const* channels, std::int32_t channelCount,
                                                      std::int64_t offset, std::int64_t frames,
                                                      std::uint64_t deviceClock, std::uint64_t transportPosition,
                                                      bool transportRunning) noexcept
{
    // Returns the stored code, which may be an earlier one: after a code 8, a later failure with 4
    // still returns -8. A positive result is the number of frames taken, and 0 means none.
    const auto failWith = [this](std::int32_t code) -> std::int64_t {
        fail(code);
        return -static_cast<std::int64_t>(statusCode.load(std::memory_order_acquire));
    };
    if (!began.load(std::memory_order_acquire) || finished.load(std::memory_order_acquire))
        return 0;
    if (abandoned.load(std::memory_order_acquire))
        return failWith(1);
    if (statusCode.load(std::memory_order_acquire) != 0)
        return failWith(0);

    const std::uint64_t captured = framesCaptured.load(std::memory_order_relaxed);
    // Blocks must follow on without a gap: with a start clock of 1000 and 512 frames captured, the
    // next block has to begin at 1512.
    if (deviceClock != startClock + captured)
        return failWith(8);
    std::int64_t count = frames;
    if (!tailMode) {
        // While recording, the transport must run and advance in step with the frames. In a loop
        // the position wraps, so it is not compared.
        if (!transportRunning || (!request.bounds.loop && transportPosition != startTransport + captured))
            return failWith(8);
        // A block that would cross the length limit is refused whole, whereas the tail is trimmed:
        // a target of 1000 with 900 captured takes 100 of 256 frames.
        if (count > 0 && captured + static_cast<std::uint64_t>(count) > request.lengthLimit)
            return failWith(9);
    } else if (count > 0) {
        const std::uint64_t left = tailTarget > captured ? tailTarget - captured : 0;
        count = static_cast<std::int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), left));
    }
    // Negative counts skip the unsigned arithmetic above and are caught here.
    if (count < 0 || count > longestSubBlock || offset < 0)
        return failWith(4);
    if (count == 0) {
        // Only the tail ends on an empty sub-block; an empty block while recording changes nothing.
        if (tailMode)
            finished.store(true, std::memory_order_release);
        return 0;
    }

    const std::size_t unique = uniqueChannels.size();
    // All channels are checked before the first sample is written.
    for (std::size_t j = 0; j < unique; ++j)
        if (channels == nullptr || deviceBufferIndex[j] >= channelCount || channels[deviceBufferIndex[j]] == nullptr)
            return failWith(2);

    const std::uint64_t n = static_cast<std::uint64_t>(count);
    const std::uint64_t produced = descriptorsProduced.load(std::memory_order_relaxed);
    // The first test is the fill level after this block, the second leaves at least one free
    // descriptor. A writer that falls behind ends the capture with code 4 instead of losing
    // samples unnoticed.
    if (captured + n - framesConsumed.load(std::memory_order_acquire) > ringFrames
        || produced - descriptorsConsumed.load(std::memory_order_acquire) > descriptorCapacity - 1)
        return failWith(4);

    // The overflow check above guarantees these slots hold nothing the writer still needs,
    // so a non-finite block may be copied before it is refused.
    const std::uint64_t firstSlot = captured & ringMask;
    // In a ring of 8 frames with 6 captured, a block of 4 puts two frames in slots 6 and 7 and the
    // rest in 0 and 1.
    const std::uint64_t beforeWrap = std::min(n, ringFrames - firstSlot);
    bool invalid = false;
    for (std::size_t j = 0; j < unique; ++j) {
        const float* in = channels[deviceBufferIndex[j]] + offset;
        invalid |= copyChecking(in, sampleRing.data() + firstSlot * unique + j, unique, beforeWrap);
        if (beforeWrap < n)
            invalid |= copyChecking(in + beforeWrap, sampleRing.data() + j, unique, n - beforeWrap);
    }
    // The counters have not moved yet, so the copied samples stay unpublished.
    if (invalid)
        return failWith(3);

    descriptorRing[produced & descriptorMask] =
        CaptureBlockDescriptor{captured, deviceClock, transportPosition, static_cast<std::int32_t>(n), 0};
    // Samples and descriptor are in place before the counters are released, and frames go before
    // descriptors, so a reader that sees the new descriptor also sees its frames counted.
    framesCaptured.store(captured + n, std::memory_order_release);
    descriptorsProduced.store(produced + 1, std::memory_order_release);
    latestCapturedClock.store(deviceClock + n, std::memory_order_release);
    // Set after the counters, so whoever acquires the flag can also see the last block.
    if (tailMode && captured + n >= tailTarget)
        finished.store(true, std::memory_order_release);
    return count;
}

bool PreparedAudioCapture::Data::openPass(std::uint64_t deviceClock, std::uint64_t transportPosition,
                                          std::int64_t startTick) noexcept
{
    // passCount rises only when a pass closes, so it is also the index of the open one. Opening a
    // second pass, or one more than the table holds, fails with code 9.
    const std::uint32_t index = passCount.load(std::memory_order_relaxed);
    if (passOpen || index >= passCapacity) {
        fail(9);
        return false;
    }
    passes[index] = AudioCapturePass{deviceClock, deviceClock, transportPosition, startTick, startTick, 0};
    passOpen = true;

    PublishedCapturePass& entry = publishedPasses[index];
    beginPublishedChange(entry);
    entry.startClock.store(deviceClock, std::memory_order_relaxed);
    entry.endClock.store(deviceClock, std::memory_order_relaxed);
    entry.startTransport.store(transportPosition, std::memory_order_relaxed);
    entry.startTick.store(startTick, std::memory_order_relaxed);
    entry.endTick.store(startTick, std::memory_order_relaxed);
    entry.state.store(static_cast<std::int32_t>(PublishedPassState::open), std::memory_order_release);
    latestCapturedClock.store(deviceClock, std::memory_order_release);
    // Counts the open pass too, and rises only once its entry is filled.
    publishedCount.store(index + 1, std::memory_order_release);
    return true;
}

void PreparedAudioCapture::Data::closePass(std::uint64_t deviceClock, std::int64_t endTick, bool complete) noexcept
{
    // Makes a second close harmless.
    if (!passOpen)
        return;
    const std::uint32_t index = passCount.load(std::memory_order_relaxed);
    AudioCapturePass& pass = passes[index];
    pass.endClock = deviceClock;
    pass.endTick = endTick;
    pass.complete = complete ? 1 : 0;
    passOpen = false;

    PublishedCapturePass& entry = publishedPasses[index];
    beginPublishedChange(entry);
    // A pass of no length leaves its entry at state 0. At index 2, publishedCount falls from 3
    // back to 2 and passCount stays at 2.
    if (pass.startClock < deviceClock) {
        entry.endClock.store(deviceClock, std::memory_order_relaxed);
        entry.endTick.store(endTick, std::memory_order_relaxed);
        entry.state.store(
            static_cast<std::int32_t>(complete ? PublishedPassState::complete : PublishedPassState::cutShort),
            std::memory_order_release);
        passCount.store(index + 1, std::memory_order_release);
    } else {
        // An empty pass is dropped everywhere: the next pass takes its entry.
        publishedCount.store(index, std::memory_order_release);
    }
}

// Copies an entry without locking. Check the state first: at 0 the fields may mix two versions, or
// the index was outside the table.
PublishedPassCopy PreparedAudioCapture::Data::publishedPass(std::uint32_t index) const noexcept
{
    PublishedPassCopy copy;
    if (index >= passCapacity)
        return copy;
    const PublishedCapturePass& entry = publishedPasses[index];
    const std::int32_t before = entry.state.load(std::memory_order_acquire);
    copy.pass.startClock = entry.startClock.load(std::memory_order_relaxed);
    copy.pass.endClock = entry.endClock.load(std::memory_order_relaxed);
    copy.pass.startTransport = entry.startTransport.load(std::memory_order_relaxed);
    copy.pass.startTick = entry.startTick.load(std::memory_order_relaxed);
    copy.pass.endTick = entry.endTick.load(std::memory_order_relaxed);
    // Keeps the field reads ahead of the second state read. If an open pass is closed meanwhile,
    // the states differ and the copy is marked 0.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::int32_t after = entry.state.load(std::memory_order_relaxed);
    copy.state = before == after ? before : 0;
    copy.pass.complete = copy.state == static_cast<std::int32_t>(PublishedPassState::complete) ? 1 : 0;
    return copy;
}

std::vector<CaptureOverview> PreparedAudioCapture::Data::copyOverviews() const
{
    std::lock_guard lock(overviewMutex);
    // The copy is made before the lock is released, so the caller's list is independent of later
    // changes.
    return overviews;
}

std::string PreparedAudioCapture::Data::failureText() const
{
    // The text is a plain string, so it is read only after writerDone has been acquired. An empty
    // result can therefore also mean that the writer is still at work.
    if (!writerDone.load(std::memory_order_acquire))
        return {};
    return failureDetail;
}

} // namespace velmora
