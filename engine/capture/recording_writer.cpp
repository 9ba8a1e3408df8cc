// The disk-writer thread of an audio take: drains the rings the audio thread
// fills, drops the latency correction from the start, streams every destination
// into its own PCM file with a live overview, and cuts the finished files into
// passes. A failed take publishes no pass; what already reached the files is
// kept as retained audio for recovery.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

#include "engine/capture/audio_capture_data.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/audio_media_writer.h"
#include "platform/threads/thread_start.h"

namespace velmora {

namespace {

using Data = PreparedAudioCapture::Data;

// Room for one descriptor's frames in interleaved stereo. drainDescriptor fills it from the start
// without a bounds check, so a single descriptor must not carry more than 65536 frames.
constexpr std::size_t scratchFrames = 65536;
constexpr std::size_t scratchBytes = scratchFrames * 2 * sizeof(float); // 524,288

// The scratch block comes from std::aligned_alloc, which has to be paired with std::free; the
// default deleter would call delete on it.
struct AlignedFree {
    void operator()(float* p) const noexcept { std::free(p); }
};
using Scratch = std::unique_ptr<float, AlignedFree>;

// The first non-zero code wins: the exchange succeeds from 0 alone, so a later failure in this
// thread cannot replace the reason that ended the take.
void setStatusOnce(Data& data, std::uint32_t code) noexcept
{
    std::uint32_t expected = 0;
    data.statusCode.compare_exchange_strong(expected, code, std::memory_order_acq_rel);
}

// Runs before a writer is opened, so a refusal leaves no file behind. The space is measured on the
// volume of the temporary directory; a failing query throws too and ends the start in the same
// way.
void checkDiskSpace(const AudioCaptureRequest& request)
{
    const auto available = std::filesystem::space(std::filesystem::temp_directory_path()).available;
    if (available < recordingDiskNeed(request))
        throw std::runtime_error("Not enough free disk space for all armed audio tracks.");
}

// Appends one descriptor's frames past the latency correction to every destination.
void drainDescriptor(Data& data, std::vector<AudioMediaWriter>& writers, float* scratch)
{
    // Relaxed is enough because this thread is the one that advances the count; the acquire in
    // descriptorPending orders the descriptor's contents.
    const std::uint64_t consumed = data.descriptorsConsumed.load(std::memory_order_relaxed);
    // Copied out before the slot is handed back. The mask wraps the running count into the ring,
    // which requires descriptorCapacity to be a power of two.
    const CaptureBlockDescriptor block = data.descriptorRing[consumed & (Data::descriptorCapacity - 1)];
    const std::uint64_t first = block.firstFrame;
    const std::uint64_t count = static_cast<std::uint64_t>(std::max(block.frameCount, 0));
    const std::uint64_t latency = static_cast<std::uint64_t>(data.totalLatency);
    // With a latency of 300, a block of 128 frames starting at 256 skips 44 and appends 84, and
    // its first kept frame becomes media frame 256 + 44 - 300 = 0. A block wholly inside the
    // latency skips its full count, and one past it skips nothing.
    const std::uint64_t skip = std::min(count, latency > first ? latency - first : 0);
    if (skip < count) {
        const std::size_t unique = data.uniqueChannels.size();
        const std::uint64_t frames = count - skip;
        for (std::size_t k = 0; k < writers.size(); ++k) {
            const auto [left, right] = data.channelPairs[k];
            float* out = scratch;
            for (std::uint64_t f = first + skip; f < first + count; ++f) {
                // The ring stores frames interleaved over the unique input channels, so
                // destinations that share an input read the same samples. The frame number is
                // masked first and then scaled, which needs ringFrames to be a power of two.
                const float* frame = data.sampleRing.data() + (f & (Data::ringFrames - 1)) * unique;
                *out++ = frame[left];
                // A negative right index marks a mono destination. It then packs one sample per
                // frame, matching the channel count its writer was opened with.
                if (right >= 0)
                    *out++ = frame[right];
            }
            writers[k].append(scratch, frames);
            updateCaptureOverview(data, k, scratch, frames, first + skip - latency);
        }
    }
    // Released after the last read of the samples, so a producer that acquires these counts may
    // reuse the space. Skipped latency frames count as consumed too; otherwise their ring space
    // would stay occupied.
    data.framesConsumed.store(first + count, std::memory_order_release);
    data.descriptorsConsumed.store(consumed + 1, std::memory_order_release);
}

// The acquire on the produced count makes what the producer wrote before publishing it visible to
// the drainDescriptor call that follows.
bool descriptorPending(const Data& data) noexcept
{
    return data.descriptorsConsumed.load(std::memory_order_relaxed)
        < data.descriptorsProduced.load(std::memory_order_acquire);
}

// Closes the files into assets of the take's exact length and cuts them into passes.
void completeTake(Data& data, std::vector<AudioMediaWriter>& writers,
                  std::vector<std::shared_ptr<AudioAsset>>& finishedMedia)
{
    const AudioCaptureRequest& request = data.request;
    const std::uint64_t length = data.takeLength.load(std::memory_order_acquire);
    const std::uint32_t passCount = data.passCount.load(std::memory_order_acquire);
    std::vector<RecordedAudioPass> recorded;
    recorded.reserve(writers.size() * passCount);
    for (std::size_t k = 0; k < writers.size(); ++k) {
        // Every file must hold exactly the take's length, so tracks cannot drift apart in a
        // published take. A mismatch throws, and the take ends with status 5 unless another status
        // is already set.
        if (writers[k].framesWritten() != length)
            throw std::runtime_error("Audio capture ended before every track had the same complete length.");
        // Stored by destination at once, so if a later track or pass throws, retainWrittenAudio
        // finds this finished asset instead of asking its writer for a prefix.
        finishedMedia[k] = writers[k].finish();
        const std::uint64_t mediaFrames = writers[k].framesWritten();
        for (std::uint32_t j = 0; j < passCount; ++j) {
            const AudioCapturePass& pass = data.passes[j];
            // Passes are windows into one shared file: with a take starting at clock 48000, a pass
            // from 96000 to 144000 gets offset 48000 and length 48000. Both subtractions are
            // unsigned and may wrap, so the check below must precede any use of them.
            const std::uint64_t offset = pass.startClock - data.startClock;
            const std::uint64_t passLength = pass.endClock - pass.startClock;
            if (pass.startClock < data.startClock || pass.endClock < pass.startClock || mediaFrames < offset
                || mediaFrames - offset < passLength)
                throw std::runtime_error("A recorded pass exceeds its complete source window.");
            RecordedAudioPass out;
            out.trackId = request.destinations[k].trackId;
            out.media = finishedMedia[k];
            out.sourceOffset = static_cast<std::int64_t>(offset);
            out.length = static_cast<std::int64_t>(passLength);
            out.startTick = pass.startTick;
            // Frames to seconds: 96000 at a rate of 48000 gives 2.0.
            out.transportStart = static_cast<double>(pass.startTransport) / request.sampleRate;
            out.startClock = pass.startClock;
            out.endClock = pass.endClock;
            out.passIndex = j;
            out.endTick = pass.endTick;
            out.complete = pass.complete != 0;
            out.deviceInputLatency = request.deviceInputLatency;
            out.deviceOutputLatency = request.deviceOutputLatency;
            out.graphLatency = request.graphLatency;
            out.extraLatency = request.extraLatency;
            recorded.push_back(std::move(out));
        }
    }
    // Assigned once every pass of every track has been checked, so a throw above publishes none of
    // them.
    data.recordedPasses = std::move(recorded);
}

// A take that was not published keeps, per destination, what reached its file.
void retainWrittenAudio(Data& data, std::vector<AudioMediaWriter>& writers,
                        std::vector<std::shared_ptr<AudioAsset>>& finishedMedia) noexcept
{
    // Uses the finished asset where there is one and otherwise the prefix the writer can still
    // keep. It must run before the writers are aborted. Destinations without a single frame are
    // left out, so entries are matched by track id and not by index.
    try {
        data.retainedAudio.reserve(writers.size());
        for (std::size_t k = 0; k < writers.size(); ++k) {
            std::shared_ptr<AudioAsset> media = finishedMedia[k];
            std::uint64_t frames = media != nullptr && media->source != nullptr ? media->source->frameCount() : 0;
            if (media == nullptr) {
                media = writers[k].keepWrittenPrefix();
                frames = media != nullptr && media->source != nullptr ? media->source->frameCount() : 0;
            }
            if (media != nullptr && frames > 0)
                data.retainedAudio.push_back(RetainedCaptureAudio{data.request.destinations[k].trackId, media, frames});
        }
    } catch (...) {
        // Keeping recovery audio must never turn a failure into a crash; what was kept stays.
    }
}

} // namespace

// Extends a destination's peak list with interleaved frames in bounded memory. Each peak covers up
// to perPeak frames; when the list is full, neighbours are merged and perPeak doubles, so a longer
// take gets a coarser overview instead of a longer list.
void updateCaptureOverview(Data& data, std::size_t destination, const float* frames, std::uint64_t count,
                           std::uint64_t firstMediaFrame)
{
    // Held for the whole block, so a reader taking the same mutex does not see a half-merged list.
    std::lock_guard lock(data.overviewMutex);
    CaptureOverview& overview = data.overviews[destination];
    std::uint64_t& perPeak = data.framesPerPeak[destination];
    std::vector<CapturePeak>& peaks = overview.peaks;
    const std::size_t channels = overview.channelCount == 2 ? 2 : 1;
    std::uint64_t done = 0;
    while (done < count) {
        if (peaks.empty() || peaks.back().frameCount >= perPeak) {
            if (peaks.size() >= maxCapturePeaks) {
                // Merging in place works because slot i is written after slots 2i and 2i + 1 are
                // read, and neither lies before i. Two full peaks of 256 frames become one of 512,
                // which is again full at the doubled perPeak, so a new peak follows.
                for (std::size_t i = 0; i < peaks.size() / 2; ++i) {
                    const CapturePeak& a = peaks[2 * i];
                    const CapturePeak& b = peaks[2 * i + 1];
                    peaks[i] = CapturePeak{a.firstFrame,
                                           a.frameCount + b.frameCount,
                                           std::min(a.leftMin, b.leftMin),
                                           std::max(a.leftMax, b.leftMax),
                                           std::min(a.rightMin, b.rightMin),
                                           std::max(a.rightMax, b.rightMax)};
                }
                peaks.resize(peaks.size() / 2);
                perPeak *= 2;
            }
            const float* s = frames + done * channels;
            const float right = channels == 2 ? s[1] : s[0];
            // Seeded with the first sample rather than zero, so a signal that stays above or below
            // zero keeps its true minimum and maximum. The frame count starts at 0 because the
            // loop below counts that sample. Mono repeats left as right.
            peaks.push_back(CapturePeak{firstMediaFrame + done, 0, s[0], s[0], right, right});
        }
        CapturePeak& peak = peaks.back();
        // At least 1 here, since a full last peak was just replaced, so the outer loop advances. A
        // block of 300 frames on an empty list with perPeak 256 fills one peak and puts 44 frames
        // in the next.
        const std::uint64_t take = std::min(perPeak - peak.frameCount, count - done);
        for (std::uint64_t i = done; i < done + take; ++i) {
            const float l = frames[i * channels];
            const float r = channels == 2 ? frames[i * channels + 1] : l;
            peak.leftMin = std::min(peak.leftMin, l);
            peak.leftMax = std::max(peak.leftMax, l);
            peak.rightMin = std::min(peak.rightMin, r);
            peak.rightMax = std::max(peak.rightMax, r);
        }
        peak.frameCount += take;
        done += take;
    }
}

// The thread's body: open the files, report ready, drain until finished or failed, then publish or
// retain. The by-value holder keeps the data alive after the caller lets go. Being noexcept, it
// must catch every failure, since an escaping exception would terminate the process.
void runRecordingWriter(std::shared_ptr<Data> holder) noexcept
{
    Data& data = *holder;
    std::vector<AudioMediaWriter> writers;
    std::vector<std::shared_ptr<AudioAsset>> finishedMedia;
    Scratch scratch;
    try {
        const AudioCaptureRequest& request = data.request;
        checkDiskSpace(request);
        writers.reserve(request.destinations.size());
        // Sized before the first writer opens, so that if opening a later one throws,
        // retainWrittenAudio can still index it for each writer that exists.
        finishedMedia.resize(request.destinations.size());
        for (const AudioCaptureDestination& d : request.destinations)
            writers.push_back(AudioMediaWriter::recording(d.displayName.empty() ? "Recorded audio" : d.displayName,
                                                          static_cast<int>(std::lround(request.sampleRate)),
                                                          d.rightInput == -1 ? 1 : 2, request.lengthLimit));
        // std::aligned_alloc expects a size that is a multiple of the alignment; 524,288 is 32
        // times 16,384.
        scratch.reset(static_cast<float*>(std::aligned_alloc(32, scratchBytes)));
        if (scratch == nullptr)
            throw std::runtime_error(recordingMemoryRefusal);
        std::memset(scratch.get(), 0, scratchBytes);

        {
            // Set under the mutex so the waiting starter cannot miss it. From here a failure is
            // reported through the status instead of a startup error.
            std::lock_guard lock(data.writerMutex);
            data.ready = true;
        }
        data.writerCondition.notify_all();

        for (;;) {
            // Once the capture finished cleanly, releasing the data no longer cancels its media.
            const bool cleanlyFinished =
                data.finished.load(std::memory_order_acquire) && data.statusCode.load(std::memory_order_acquire) == 0;
            if (data.abandoned.load(std::memory_order_acquire) && !cleanlyFinished) {
                setStatusOnce(data, 1);
                break;
            }
            // A failure set elsewhere stops the drain at once; descriptors still in the ring do
            // not reach the files.
            if (data.statusCode.load(std::memory_order_acquire) != 0)
                break;
            if (descriptorPending(data)) {
                drainDescriptor(data, writers, scratch.get());
                // Goes round without sleeping while there is a backlog, yet looks at abandonment
                // and status between descriptors.
                continue;
            }
            // A descriptor written just before finished is read again before leaving.
            if (data.finished.load(std::memory_order_acquire) && !descriptorPending(data))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        if (data.statusCode.load(std::memory_order_acquire) == 0) {
            if (data.takeLength.load(std::memory_order_acquire) > 0)
                completeTake(data, writers, finishedMedia);
            else
                setStatusOnce(data, 1); // ended before any frame: nothing to publish
        }
    } catch (const std::bad_alloc&) {
        // Storing the text may itself run out of memory, hence the inner try. It is written before
        // the status, so a thread that acquires the 5 set here also sees the text.
        try {
            data.failureDetail = recordingMemoryRefusal;
        } catch (...) {}
        setStatusOnce(data, 5);
    } catch (const std::exception& failure) {
        try {
            data.failureDetail = failure.what();
        } catch (...) {}
        setStatusOnce(data, 5);
    } catch (...) {
        try {
            data.failureDetail = "An unknown audio storage failure occurred.";
        } catch (...) {}
        setStatusOnce(data, 5);
    }

    const std::uint32_t status = data.statusCode.load(std::memory_order_acquire);
    if (status != 0) {
        data.recordedPasses.clear();
        retainWrittenAudio(data, writers, finishedMedia);
    }
    // Drops this thread's references; published or retained assets live on through the passes or
    // retained audio that share them.
    finishedMedia.clear();
    scratch.reset();
    // Reaches finished writers as well, so abort must leave media already handed out by finish or
    // keepWrittenPrefix intact.
    for (AudioMediaWriter& writer : writers)
        writer.abort();
    writers.clear();
    {
        std::lock_guard lock(data.writerMutex);
        // Still not ready means startup failed. Ready is set even so, because the starter waits on
        // it and would otherwise block forever; the error text tells it which case it has.
        if (!data.ready) {
            try {
                data.startupError =
                    !data.failureDetail.empty() ? data.failureDetail : audioCaptureStatusMessage(status);
            } catch (...) {}
            data.ready = true;
        }
    }
    data.writerCondition.notify_all();
    // Must remain the last access to the data: the failing starter spins on it before it lets go
    // of its handle.
    data.writerDone.store(true, std::memory_order_release);
}

// Blocks until the files are open or opening has failed, so a returned handle has a writer ready
// to drain. A startup failure comes back as an exception with the writer's text.
PreparedAudioCapture startRecordingWriter(const AudioCaptureRequest& request)
{
    auto data = std::make_shared<Data>(request);
    PreparedAudioCapture handle(data);
    startThread(runRecordingWriter, data).detach();
    data.reset();

    Data& shared = *handle.data();
    std::unique_lock lock(shared.writerMutex);
    // The predicate covers a writer that became ready before this wait began, as well as spurious
    // wakeups.
    shared.writerCondition.wait(lock, [&] { return shared.ready; });
    if (shared.startupError.empty())
        return handle;
    // Copied while the lock is held, so the message does not depend on the shared data once the
    // throw destroys the handle.
    const std::string text = shared.startupError;
    lock.unlock();
    // The thread is past its last use of the data once writer done is set.
    while (!shared.writerDone.load(std::memory_order_acquire))
        std::this_thread::yield();
    throw std::runtime_error(text);
}

} // namespace velmora
