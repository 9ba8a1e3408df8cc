// Audio takes on the message thread: the checked request, the begin that hands the
// prepared capture to a MIDI take, and the status, progress and collection of the
// engine's current capture.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/capture/audio_take_capture.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/capture/midi_take_capture.h"
#include "engine/schedule/schedule_playback.h"

namespace velmora {
namespace {

using ScheduleData = ArrangementEngine::PreparedSchedule::Data;

// Runs the message-thread side of an audio take. A request is built from the engine's live state
// and checked; begin builds it a second time, compares it with the prepared one and hands the
// capture to the MIDI take machinery, which gives both the same take identity. From then on the
// engine's current capture is shared with the threads that fill it, so status and progress read it
// through acquire loads. Collecting needs a take that is finished, fully written and without an
// error code; it empties the current slot, while a failed capture stays there for its retained
// audio.
AudioCaptureRequest makeRequest(ArrangementEngine& engine, const std::vector<AudioCaptureDestination>& destinations,
                                std::int64_t startTick, std::uint64_t lengthLimit, std::int32_t extraLatency,
                                const RecordingBounds& bounds)
{
    ArrangementEngine::Impl& d = engine.impl();
    d.requireMessageThread();
    const std::shared_ptr<const ScheduleData> schedule = d.appliedScheduleCopy();
    if (!d.loaded.load(std::memory_order_acquire) || d.failureCode.load(std::memory_order_acquire) != 0
        || schedule == nullptr)
        throw std::logic_error("Load a working arrangement before preparing audio recording.");
    // Called for its exceptions alone; the resolved bounds are dropped here and worked out again
    // when the take begins.
    resolveRecordingBounds(*schedule, bounds, startTick);

    AudioCaptureRequest r;
    r.graphIdentity = schedule->graphGeneration;
    r.scheduleRevision = schedule->serial;
    r.sampleRate = d.sampleRate;
    const AudioDeviceSettings settings = engine.audioDeviceSettings();
    // A synthetic input, when present, lends its own name in place of the device setting.
    r.inputEndpointName =
        d.inputMonitoring.syntheticPresent ? d.inputMonitoring.synthetic.name : settings.inputDeviceName;
    r.inputEndpointIdentity = d.openedInputIdentity;
    r.enabledInputs = d.activeInputChannels;
    r.destinations = destinations;
    r.lengthLimit = lengthLimit;
    r.startTick = startTick;
    r.bounds = bounds;
    r.deviceInputLatency = d.deviceInputLatency;
    r.deviceOutputLatency = d.deviceOutputLatency;
    r.graphLatency = d.currentLatency.load(std::memory_order_acquire);
    r.extraLatency = extraLatency;
    // Runs before the track search, so the loop below deals with 1 to 64 distinct, non-empty track
    // ids.
    validateRecordingRequest(r);

    for (const AudioCaptureDestination& destination : r.destinations) {
        std::size_t k = 0;
        // The index found here is used on both the schedule's tracks and the engine's channels, so
        // the search stops at the shortest of the three counts.
        const std::size_t tracks = std::min({d.songTrackCount, schedule->tracks.size(), d.channels.size()});
        while (k < tracks && schedule->tracks[k].track.id != destination.trackId)
            ++k;
        // The range test must stay first: for an unknown track id k equals the count, and the
        // later terms would read past the end.
        const bool recordable = k < tracks && schedule->tracks[k].track.kind == 1 && !schedule->tracks[k].track.locked
            && !schedule->tracks[k].track.padOutputTrack && schedule->tracks[k].track.sharedKitOwnerId.empty()
            && !d.channels[k]->frozen;
        if (!recordable)
            throw std::invalid_argument("Record onto unlocked, unfrozen Audio tracks.");
    }
    return r;
}

// The tick of a transport sample on the applied schedule, rounded.
std::int64_t tickAtSample(const ScheduleData& schedule, std::uint64_t sample)
{
    // Ticks are 960 to the beat, so beat 2.5 becomes tick 2400. A beat that is not finite gives
    // tick 0, because rounding it to an integer has no defined result.
    const double beats = scheduleBeatAtSample(schedule, static_cast<std::int64_t>(sample));
    return std::isfinite(beats) ? static_cast<std::int64_t>(std::llround(beats * 960.0)) : 0;
}

} // namespace

// Changes nothing in the engine: the result is a snapshot that beginAudioRecording later holds
// against the live state.
AudioCaptureRequest ArrangementEngine::prepareAudioRecording(const std::vector<AudioCaptureDestination>& destinations,
                                                             std::int64_t startTick, std::uint64_t lengthLimit,
                                                             std::int32_t extraLatency, const RecordingBounds& bounds)
{
    return makeRequest(*this, destinations, startTick, lengthLimit, extraLatency, bounds);
}

std::uint64_t ArrangementEngine::beginAudioRecording(const std::vector<MidiMonitorHandle>& midiDestinations,
                                                     PreparedAudioCapture& capture)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (capture.empty())
        throw std::invalid_argument("Prepare all audio destinations before beginning recording.");
    // A copy, because the capture is released further down while these values are still needed.
    const AudioCaptureRequest prepared = capture.data()->request;
    const AudioCaptureRequest fresh = makeRequest(*this, prepared.destinations, prepared.startTick,
                                                  prepared.lengthLimit, prepared.extraLatency, prepared.bounds);
    // Only values read from the engine are compared. Destinations, start, length, extra latency
    // and bounds were passed in from the prepared request and are equal by construction.
    if (fresh.graphIdentity != prepared.graphIdentity || fresh.scheduleRevision != prepared.scheduleRevision
        || fresh.sampleRate != prepared.sampleRate || fresh.enabledInputs != prepared.enabledInputs
        || fresh.inputEndpointIdentity != prepared.inputEndpointIdentity
        || fresh.deviceInputLatency != prepared.deviceInputLatency
        || fresh.deviceOutputLatency != prepared.deviceOutputLatency || fresh.graphLatency != prepared.graphLatency)
        throw std::runtime_error("Audio recording preparation became stale. Prepare the take again.");
    if (prepared.bounds.loop != d.staged.loopEnabled)
        throw std::invalid_argument("The transport loop must match the prepared recording bounds.");
    AudioTakeCapture& audio = d.liveInput.audio();
    // Comes before release(), so a refusal up to this point leaves the prepared capture with the
    // caller.
    audio.requirePreviousSettled("Wait for the previous audio take and its media cleanup to finish before recording "
                                 "another.",
                                 "Collect the preceding audio take before recording another.");

    std::shared_ptr<PreparedAudioCapture::Data> next = capture.release();
    // The preceding capture is held until the MIDI begin succeeds, so that a failed begin can put
    // it back as current.
    std::shared_ptr<PreparedAudioCapture::Data> previous = std::move(audio.current);
    audio.current = next;
    // Set only for the length of the begin call and cleared on both the normal and the throwing
    // path.
    audio.handOver = next.get();
    try {
        const std::uint64_t take =
            d.liveInput.takes().begin(d, midiDestinations, prepared.startTick, prepared.bounds, next.get());
        audio.handOver = nullptr;
        return take;
    } catch (...) {
        audio.handOver = nullptr;
        // The new capture has already left the caller's handle, so it is flagged as abandoned
        // before the preceding one takes its place again.
        next->abandoned.store(true, std::memory_order_release);
        audio.current = std::move(previous);
        throw;
    }
}

// Not a pure read: when the engine has failed, this call itself marks an incomplete take as failed
// and abandoned. Without a current capture it returns the default status.
AudioRecordingStatus ArrangementEngine::audioRecordingStatus()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    AudioRecordingStatus s;
    const AudioTakeCapture& audio = d.liveInput.audio();
    if (audio.current == nullptr)
        return s;
    PreparedAudioCapture::Data& data = *audio.current;
    if (d.failureCode.load(std::memory_order_acquire) != 0) {
        // A take whose tail completed before the failure is whole and stays publishable.
        const bool clean =
            data.finished.load(std::memory_order_acquire) && data.statusCode.load(std::memory_order_acquire) == 0;
        if (!clean) {
            data.fail(2);
            data.abandoned.store(true, std::memory_order_release);
        }
    }
    s.takeIdentity = data.captureIdentity.load(std::memory_order_acquire);
    s.lengthFrames = data.takeLength.load(std::memory_order_acquire);
    s.recording = data.began.load(std::memory_order_acquire);
    // The finished flag alone is not enough; the capture must also have been released before the
    // take is reported as finished.
    s.finished = data.finished.load(std::memory_order_acquire) && audio.released(data);
    s.mediaFinished = data.writerDone.load(std::memory_order_acquire);
    s.statusCode = static_cast<std::int32_t>(data.statusCode.load(std::memory_order_acquire));
    s.message = audioCaptureStatusMessage(s.statusCode);
    // The failure text is read only once the writer is done. It is appended after the code's
    // sentence, or stands alone when the code is 0.
    if (s.mediaFinished) {
        const std::string detail = data.failureText();
        if (!detail.empty())
            s.message = s.message.empty() ? detail : s.message + " " + detail;
    }
    return s;
}

// Builds a fresh snapshot on each call from what the capture has published so far, including
// passes still being recorded.
AudioTakeProgress ArrangementEngine::audioTakeProgress() const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    AudioTakeProgress p;
    const AudioTakeCapture& audio = d.liveInput.audio();
    if (audio.current == nullptr)
        return p;
    const PreparedAudioCapture::Data& data = *audio.current;
    p.takeIdentity = data.captureIdentity.load(std::memory_order_acquire);
    p.sampleRate = data.request.sampleRate;
    p.began = data.began.load(std::memory_order_acquire);
    p.finished = data.finished.load(std::memory_order_acquire) && audio.released(data);
    p.statusCode = static_cast<std::int32_t>(data.statusCode.load(std::memory_order_acquire));
    const std::shared_ptr<const ScheduleData> schedule = d.appliedScheduleCopy();
    const RecordingBounds& b = data.request.bounds;
    // A punch range wins over a loop, and a loop over the song end, in line with how
    // resolveRecordingBounds picks the record end. Without a schedule the end is 0.
    const std::int64_t rangeEnd = b.punch ? b.punchOut : b.loop ? b.loopOut : schedule ? schedule->songTicks : 0;
    // Clamped to the capacity of the published array, so that the count cannot lead the loop
    // beyond it.
    const std::uint32_t count =
        std::min(data.publishedCount.load(std::memory_order_acquire), PreparedAudioCapture::Data::passCapacity);
    // The first pass starts where the recorded media starts; its start never changes once published.
    const std::uint64_t firstStart = count > 0 ? data.publishedPasses[0].startClock.load(std::memory_order_acquire) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // State and pass come from one copy, and everything below uses that copy, so one entry
        // does not mix values from two reads.
        const PublishedPassCopy copy = data.publishedPass(i);
        if (copy.state == static_cast<std::int32_t>(PublishedPassState::none))
            continue;
        const AudioCapturePass& pass = copy.pass;
        AudioTakePassProgress entry;
        entry.passIndex = i;
        entry.startTick = pass.startTick;
        entry.endTick = pass.endTick;
        std::uint64_t endClock = pass.endClock;
        if (copy.state == static_cast<std::int32_t>(PublishedPassState::open)) {
            // An open pass has no final end yet, so the newest captured clock stands in. The
            // maximum keeps the length at zero or more if that clock is still behind the pass
            // start.
            endClock = std::max(pass.startClock, data.latestCapturedClock.load(std::memory_order_acquire));
            entry.endTick = pass.startTick;
            // The end tick follows the transport by the frames captured so far and is held between
            // the pass start and the range end. Without a schedule the pass shows no tick length.
            if (schedule != nullptr)
                entry.endTick = std::clamp<std::int64_t>(
                    tickAtSample(*schedule, pass.startTransport + (endClock - pass.startClock)), pass.startTick,
                    std::max(pass.startTick, rangeEnd));
            entry.recording = !p.finished;
        }
        // Offset into the recorded media: with the first pass at clock 1,000 and this one at
        // 49,000 it is 48,000. The minimum keeps the unsigned subtraction from wrapping.
        entry.sourceOffset = static_cast<std::int64_t>(pass.startClock - std::min(firstStart, pass.startClock));
        entry.length = static_cast<std::int64_t>(endClock - pass.startClock);
        entry.complete = copy.state == static_cast<std::int32_t>(PublishedPassState::complete);
        p.passes.push_back(entry);
    }
    p.overviews = data.copyOverviews();
    return p;
}

// Hands the passes over once: they are moved out and the capture is dropped, so a second call
// returns an empty list.
std::vector<RecordedAudioPass> ArrangementEngine::collectAudioRecording()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    AudioTakeCapture& audio = d.liveInput.audio();
    if (audio.current == nullptr)
        return {};
    // Goes through the status call so that an engine failure is recorded on the take before its
    // code is judged.
    const AudioRecordingStatus status = audioRecordingStatus();
    if (!status.finished || !status.mediaFinished)
        throw std::runtime_error("Audio recording is finishing its input tail and media files.");
    // A failed capture stays current (a later begin replaces it) so its retained audio can be recovered.
    if (status.statusCode != 0)
        throw std::runtime_error(status.message);
    std::vector<RecordedAudioPass> passes = std::move(audio.current->recordedPasses);
    audio.current.reset();
    return passes;
}

std::vector<RetainedCaptureAudio> ArrangementEngine::retainedAudioRecording() const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    const AudioTakeCapture& audio = d.liveInput.audio();
    // The retained audio is read only after the writer is done. It is returned as a copy and the
    // capture stays current, so the call can be repeated.
    if (audio.current == nullptr || !audio.current->writerDone.load(std::memory_order_acquire))
        return {};
    return audio.current->retainedAudio;
}

} // namespace velmora
