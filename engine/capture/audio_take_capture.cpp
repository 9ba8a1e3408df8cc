// Audio takes on the audio thread: attaching the capture a begin command carries,
// copying every sub-block of the captured inputs, the passes, the stop with its
// latency tail and the status codes of engine events. Nothing here allocates, locks,
// waits or throws, except requirePreviousSettled on the message thread.

#include "engine/capture/audio_take_capture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/arrangement/engine_impl.h"
#include "engine/realtime/live_input_hooks.h"
#include "engine/capture/midi_take_capture.h"

namespace velmora {
namespace {

// A position before zero reads as 0. Pass and block positions are unsigned, so casting -5 directly
// would give a huge number.
std::uint64_t playhead(const ArrangementEngine::Impl& e) noexcept
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, e.transportPosition));
}

// The count-in does not count as running: with 96000 count-in frames, 95999 elapsed still gives
// false and 96000 gives true.
bool transportRuns(const ArrangementEngine::Impl& e) noexcept
{
    return e.playing && e.countInElapsedFrames >= e.countInTotalFrames;
}

} // namespace

// ---- message thread ------------------------------------------------------------------------

bool AudioTakeCapture::released(const Data& data) const noexcept
{
    return lastReleased.load(std::memory_order_acquire) == data.captureIdentity.load(std::memory_order_acquire);
}

void AudioTakeCapture::requirePreviousSettled(const char* waitSentence, const char* collectSentence) const
{
    if (current == nullptr)
        return;
    // Both threads must be done with the data: the audio thread has let go of it and the writer
    // has set its last flag. Only then does a status of 0 mean a whole take that still waits to be
    // collected.
    if (!released(*current) || !current->writerDone.load(std::memory_order_acquire))
        throw std::logic_error(waitSentence);
    if (current->statusCode.load(std::memory_order_acquire) == 0)
        throw std::logic_error(collectSentence);
}

// ---- audio thread --------------------------------------------------------------------------

void AudioTakeCapture::letGo(Data*& slot) noexcept
{
    // Once this identity is stored, the message thread may drop the data. The store therefore
    // comes after the last read of the data, and only the pointer itself is cleared afterwards.
    lastReleased.store(slot->captureIdentity.load(std::memory_order_acquire), std::memory_order_release);
    slot = nullptr;
}

void AudioTakeCapture::letGoIfFinished() noexcept
{
    if (attached != nullptr && attached->finished.load(std::memory_order_acquire))
        letGo(attached);
}

void AudioTakeCapture::carry(void* capture) noexcept
{
    if (carried != nullptr)
        dropCarried(1);
    carried = static_cast<Data*>(capture);
}

void AudioTakeCapture::dropCarried(std::int32_t code) noexcept
{
    if (carried == nullptr)
        return;
    // The code goes in before the data is let go, because the data must not be touched after that.
    carried->fail(code);
    letGo(carried);
}

void AudioTakeCapture::dropQueued(void* capture, std::int32_t code) noexcept
{
    if (capture == nullptr)
        return;
    // letGo clears this local pointer only, so the attached and carried captures stay as they are.
    auto* data = static_cast<Data*>(capture);
    data->fail(code);
    letGo(data);
}

bool AudioTakeCapture::attach(ArrangementEngine::Impl& e, std::uint64_t take) noexcept
{
    // A take that carries no audio may start normally.
    if (carried == nullptr)
        return true;
    if (attached != nullptr) {
        // Only one capture runs at a time; the main thread never begins a second one.
        attached->fail(1);
        letGo(attached);
    }
    attached = carried;
    carried = nullptr;
    Data& d = *attached;
    const MidiTakeCapture& takes = e.liveInput.takes();
    const ResolvedRecordingBounds& bounds = takes.resolvedBounds();
    std::int32_t code = 0;
    // The null test comes first because the next two read through the schedule. The first mismatch
    // decides the code: a stale schedule together with a changed device gives 8, not 6.
    if (e.currentSchedule == nullptr || e.currentSchedule->graphGeneration != d.request.graphIdentity
        || e.currentSchedule->serial != d.request.scheduleRevision || playhead(e) != bounds.recordStartSample
        || !transportRuns(e) || !takes.transportMatchesTake(e))
        code = 8;
    else if (!e.inputsMatchDevice)
        code = 6;
    else if (d.request.graphLatency != e.outputLatencyFrames)
        code = 7;
    if (code != 0) {
        d.fail(code);
        letGo(attached);
        return false;
    }
    d.captureIdentity.store(take, std::memory_order_release);
    // Both limit and stop measure the take's length from this clock value.
    d.startClock = e.sampleClock;
    d.startTransport = playhead(e);
    d.began.store(true, std::memory_order_release);
    // A refused first pass (status 9) still lets the take start; the next sub-block ends it.
    d.openPass(e.sampleClock, playhead(e), bounds.recordStartTick);
    return true;
}

std::int64_t AudioTakeCapture::limit(ArrangementEngine::Impl& e, std::int64_t frames) noexcept
{
    // Frames pass through uncut in the tail, since the latency frames come on top of the length
    // limit.
    if (attached == nullptr || attached->tailMode || e.liveInput.takes().runningTake() == 0)
        return frames;
    const std::uint64_t elapsed = e.sampleClock - attached->startClock;
    const std::uint64_t cap = attached->request.lengthLimit;
    // With a limit of 48000 and 47900 frames elapsed, a request for 256 is cut to 100. The next
    // call sees 48000 elapsed and ends the take, and stop accepts a length equal to the limit.
    if (elapsed < cap) {
        if (frames > 0)
            frames =
                static_cast<std::int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(frames), cap - elapsed));
    } else {
        // The prepared length is reached: the take ends normally and the tail follows.
        e.liveInput.takes().endTake(e, false);
    }
    return frames;
}

void AudioTakeCapture::captureInputs(ArrangementEngine::Impl& e, std::int64_t frames, std::int64_t offset) noexcept
{
    if (attached == nullptr)
        return;
    Data& d = *attached;
    MidiTakeCapture& takes = e.liveInput.takes();
    // The first failing check sets the code, and nothing is copied for that sub-block. The
    // transport check is skipped in the tail, where the take has already stopped; device and
    // latency must still match.
    if (d.captureIdentity.load(std::memory_order_acquire) == takes.cancelledTake())
        d.fail(1);
    else if (!e.inputsMatchDevice)
        d.fail(6);
    else if (!d.tailMode && !takes.transportMatchesTake(e))
        d.fail(8);
    else if (d.request.graphLatency != e.outputLatencyFrames)
        d.fail(7);
    else
        d.captureBlock(e.blockInputs, e.blockInputCount, offset, frames, e.sampleClock, playhead(e), transportRuns(e));
    // A capture failure also ends the running MIDI take as failed, whether it came from a check
    // above or from captureBlock.
    if (d.statusCode.load(std::memory_order_acquire) != 0 && takes.runningTake() != 0)
        takes.endTake(e, true);
    letGoIfFinished();
}

void AudioTakeCapture::openPass(ArrangementEngine::Impl& e, std::int64_t startTick) noexcept
{
    if (attached != nullptr)
        attached->openPass(e.sampleClock, playhead(e), startTick);
}

void AudioTakeCapture::closePass(ArrangementEngine::Impl& e, std::int64_t endTick, bool complete) noexcept
{
    if (attached != nullptr)
        attached->closePass(e.sampleClock, endTick, complete);
}

void AudioTakeCapture::stop(ArrangementEngine::Impl& e, bool failed) noexcept
{
    if (attached == nullptr)
        return;
    Data& d = *attached;
    // An open pass is closed first, marked not complete, even when the take then fails. Its end
    // tick is the beat position times 960, rounded: beat 2.5 gives 2400.
    if (d.passOpen) {
        d.closePass(e.sampleClock, static_cast<std::int64_t>(std::llround(e.playheadBeats() * 960.0)), false);
    }
    // A repeated stop during the tail changes neither length nor target.
    if (!d.finished.load(std::memory_order_acquire) && !d.tailMode) {
        // Ruling out a clock at or before the start also keeps the unsigned subtraction below from
        // wrapping.
        if (failed || !d.began.load(std::memory_order_acquire) || e.sampleClock <= d.startClock) {
            d.fail(1);
        } else {
            const std::uint64_t length = e.sampleClock - d.startClock;
            if (length > d.request.lengthLimit) {
                d.fail(9);
            } else {
                // Every track needs its whole length after the first latency frames are dropped.
                d.takeLength.store(length, std::memory_order_release);
                // A length of 48000 with a latency of 512 gives a target of 48512. A negative
                // latency counts as 0, since the unsigned cast would make it huge.
                d.tailTarget = length + static_cast<std::uint64_t>(std::max<std::int32_t>(0, d.totalLatency));
                d.tailMode = true;
                // With no latency the target may already be met, so no further sub-block is
                // needed. The finished flag is stored last because the writer reads the plain tail
                // fields after it.
                if (d.framesCaptured.load(std::memory_order_acquire) >= d.tailTarget)
                    d.finished.store(true, std::memory_order_release);
            }
        }
    }
    letGoIfFinished();
}

void AudioTakeCapture::setStatus(std::int32_t code) noexcept
{
    if (attached != nullptr) {
        // A take whose tail completed cleanly is whole; a later failure does not undo it.
        const bool clean = attached->finished.load(std::memory_order_acquire)
            && attached->statusCode.load(std::memory_order_acquire) == 0;
        if (!clean)
            attached->fail(code);
        // The capture is finished on either path here, so it is let go even in the middle of its
        // tail.
        letGo(attached);
    }
    dropCarried(code);
}

// ---- the block processor's hooks -----------------------------------------------------------

void LiveInputHooks::setAudioCaptureStatus(std::int32_t status) noexcept
{
    lastCaptureStatus = status;
    audioTakes->setStatus(status);
}

void LiveInputHooks::writeCapturedInput(std::int64_t frames, std::int64_t offset) noexcept
{
    if (engine != nullptr)
        audioTakes->captureInputs(*engine, frames, offset);
}

} // namespace velmora
