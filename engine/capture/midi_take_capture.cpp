// MIDI takes in the arrangement engine: the begin checks and the capture ring on the
// message thread, the start rules, pass cutting and event capture on the audio thread.

#include "engine/capture/midi_take_capture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/capture/audio_take_capture.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/realtime/live_input_hooks.h"
#include "engine/monitoring/live_midi_monitor.h"
#include "engine/schedule/schedule_playback.h"

namespace velmora {
namespace {

using ScheduleData = ArrangementEngine::PreparedSchedule::Data;

// Runs a MIDI take from its begin checks to its last record, and also paces the audio take that
// may travel with it. The message thread resolves the bounds, resets the shared state and queues a
// begin command; the audio thread holds the take as pending until the transport is where it must
// be, then opens and closes passes and writes records. Records cross back through a ring with one
// writer and one reader, while atomic flags carry the started, ended and failed state. A new take
// can begin only after the last one has ended and its records were read. Each failure path leads
// to the ended bit, which is set after the status code.
std::uint64_t sampleOfTick(const ScheduleData& s, std::int64_t tick) noexcept
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, scheduleSampleAtBeat(s, tick / 960.0)));
}

// False both without a count-in, when the totals are equal, and after it has run out.
bool countingIn(const ArrangementEngine::Impl& e) noexcept
{
    return e.countInElapsedFrames < e.countInTotalFrames;
}

} // namespace

// Turns ticks into the samples the audio thread compares with, and throws if the range does not
// fit the arrangement. With a loop of 0–3840 and a punch of 960–1920, recording covers 960–1920
// while the loop samples still describe 0–3840.
ResolvedRecordingBounds resolveRecordingBounds(const ScheduleData& s, const RecordingBounds& b, std::int64_t startTick)
{
    const std::int64_t endTick = s.songTicks;
    if (startTick < 0 || startTick >= endTick || b.maxPasses < 1 || b.maxPasses > 256)
        throw std::invalid_argument("Choose a valid recording start and 1–256 passes.");
    ResolvedRecordingBounds r;
    r.bounds = b;
    r.graphIdentity = s.graphGeneration;
    r.scheduleRevision = s.serial;
    r.bounded = b.punch || b.loop;
    r.playbackStartSample = sampleOfTick(s, startTick);
    r.recordStartTick = startTick;
    r.recordEndTick = endTick;
    if (b.loop) {
        // Loop takes must start exactly at loop-in, so that every pass, the first included, begins
        // from the same place.
        if (!(0 <= b.loopIn && b.loopIn < b.loopOut && b.loopOut <= endTick && startTick == b.loopIn))
            throw std::invalid_argument(
                "Start loop recording at its loop-in tick, with a valid loop inside the arrangement.");
        r.recordStartTick = b.loopIn;
        r.recordEndTick = b.loopOut;
        r.loopStartSample = sampleOfTick(s, b.loopIn);
        r.loopEndSample = sampleOfTick(s, b.loopOut);
    }
    // Comes after the loop block on purpose: the punch overwrites the record range set there but
    // leaves the loop samples alone.
    if (b.punch) {
        if (!(startTick <= b.punchIn && b.punchIn < b.punchOut && b.punchOut <= endTick)
            || (b.loop && (b.punchIn < b.loopIn || b.punchOut > b.loopOut)))
            throw std::invalid_argument("Place punch-in/out inside the playback range and selected loop.");
        r.recordStartTick = b.punchIn;
        r.recordEndTick = b.punchOut;
    }
    r.recordStartSample = sampleOfTick(s, r.recordStartTick);
    r.recordEndSample = sampleOfTick(s, r.recordEndTick);
    // Needed although the ticks were already ordered: two close ticks can land on the same sample
    // and leave nothing to record.
    if (r.recordStartSample >= r.recordEndSample || (b.loop && r.loopStartSample >= r.loopEndSample))
        throw std::invalid_argument("The recording range must contain at least one audio frame.");
    return r;
}

MidiTakeCapture::MidiTakeCapture() = default;

// ---- message thread ----------------------------------------------------------------------

std::uint64_t MidiTakeCapture::begin(ArrangementEngine::Impl& e, const std::vector<MidiMonitorHandle>& list,
                                     std::int64_t startTick, const RecordingBounds& bounds, void* audioCapture)
{
    e.requireMessageThread();
    // An empty MIDI list is accepted only when an audio capture comes along, so an audio-only take
    // still runs through this code.
    if (list.size() > maxDestinations || (list.empty() && audioCapture == nullptr))
        throw std::invalid_argument("Choose 1–64 MIDI recording destinations.");
    // An audio take had this check in beginAudioRecording, which by now has made its own new
    // capture the current one. Only MIDI-only takes are checked here.
    if (audioCapture == nullptr)
        e.liveInput.audio().requirePreviousSettled(
            "Wait for the previous audio take and its media cleanup before recording again.",
            "Collect the preceding audio take before recording again.");
    std::shared_ptr<const ScheduleData> schedule;
    {
        // The lock covers just the pointer copy; the shared pointer then keeps this schedule alive
        // for the checks below.
        const std::lock_guard<std::mutex> lock(e.engineMutex);
        schedule = e.appliedSchedule;
    }
    if (schedule == nullptr)
        throw std::invalid_argument("Choose a valid recording start and 1–256 passes.");
    const ResolvedRecordingBounds r = resolveRecordingBounds(*schedule, bounds, startTick);
    const TransportCommand& transport = e.staged;
    // Compared in samples, the unit the audio thread uses in transportMatches, so a loop that
    // would be refused there fails here with a sentence.
    if (bounds.loop
        && (!transport.loopEnabled || static_cast<std::uint64_t>(transport.loopStart) != r.loopStartSample
            || static_cast<std::uint64_t>(transport.loopEnd) != r.loopEndSample))
        throw std::invalid_argument("The transport loop must match the recording loop.");
    if (bounds.punch && !bounds.loop && transport.loopEnabled)
        throw std::invalid_argument("Disable transport looping for a single punch take.");
    // Indexed by the handle's slot, not by list order. This makes duplicates visible and lets
    // captureEvent find a destination without a search.
    std::array<MidiMonitorHandle, destinationSlots> slots{};
    const LiveMidiMonitor& m = e.liveInput.midi();
    for (const MidiMonitorHandle handle : list) {
        if (handle == 0 || !e.loaded.load(std::memory_order_acquire)
            || e.failureCode.load(std::memory_order_acquire) != 0 || !m.holds(handle))
            throw std::invalid_argument("A MIDI recording destination is no longer available.");
        // Checks both the track the monitor is scheduled on and the track that owns its
        // instrument; a lock or freeze on either one refuses the take.
        for (const std::int32_t track :
             {m.scheduleTrack[monitorHandleSlot(handle)].load(std::memory_order_acquire), monitorHandleOwner(handle)}) {
            const bool present = track >= 0 && static_cast<std::size_t>(track) < e.channels.size();
            if (!present || e.channels[static_cast<std::size_t>(track)]->track.locked
                || e.channels[static_cast<std::size_t>(track)]->frozen)
                throw std::invalid_argument(
                    "Unlock the MIDI recording destination and its shared instrument before recording.");
        }
        if (slots[monitorHandleSlot(handle)] != 0)
            throw std::invalid_argument("A MIDI recording destination was included twice.");
        slots[monitorHandleSlot(handle)] = handle;
    }
    if (current.load(std::memory_order_acquire) != 0 && (flags.load(std::memory_order_acquire) & endedBit) == 0)
        throw std::logic_error("Finish the current MIDI take before recording another.");
    // Unread records of the preceding take would share the ring with the new ones, so they must be
    // collected first.
    if (readPosition.load(std::memory_order_acquire) != writePosition.load(std::memory_order_acquire))
        throw std::logic_error("Collect the preceding MIDI take before recording another.");

    // The ring is made by the first take: most engines (every offline render) never
    // record. The audio thread first reads it after the take's begin command.
    if (!ring)
        ring = std::make_unique<CapturedMidiRecord[]>(ringSlots);
    // From here to the push, the take's plain fields and atomics are filled in. They must all be
    // in place before the command is queued, because the audio thread may act on it at once.
    const std::uint64_t id = takeCounter.fetch_add(1, std::memory_order_acq_rel);
    resolved = r;
    destinations = slots;
    carriesAudio = audioCapture != nullptr;
    // The audio capture gets the same identity as the MIDI take, so both halves can be matched by
    // one number.
    if (carriesAudio)
        static_cast<PreparedAudioCapture::Data*>(audioCapture)->captureIdentity.store(id, std::memory_order_release);
    audioCode.store(0, std::memory_order_release);
    failureCode.store(0, std::memory_order_release);
    current.exchange(id, std::memory_order_acq_rel);
    flags.exchange(0, std::memory_order_acq_rel);
    cancelled.exchange(0, std::memory_order_acq_rel);
    stopRequested.exchange(0, std::memory_order_acq_rel);

    MidiInputCommand command;
    command.kind = 1;
    command.session = list.empty() ? 0 : list.front();
    command.takeIdentity = id;
    command.scheduleRevision = schedule->serial;
    command.audioCapture = audioCapture;
    // If the command cannot be queued, no one will end this take. Setting the ended bit here lets
    // a later begin pass its check for a take in progress.
    if (!e.liveInput.midi().push(command)) {
        flags.fetch_or(endedBit | failedBit, std::memory_order_acq_rel);
        throw std::runtime_error("MIDI input queue is full; recording was not started.");
    }
    return id;
}

// Returns whether the given take is the current one, not whether it has stopped. Repeating the
// call, or calling after the end, changes nothing and still returns true.
bool MidiTakeCapture::requestStop(const ArrangementEngine::Impl& e, std::uint64_t take) noexcept
{
    if (take == 0 || take != current.load(std::memory_order_acquire))
        return false;
    if ((flags.load(std::memory_order_acquire) & endedBit) == 0
        && stopRequested.load(std::memory_order_acquire) != take) {
        // The mark is the queue position at the time of the request, so events queued earlier are
        // still captured. It is stored before the request, because checkStop reads the request
        // first and then trusts the mark.
        stopMark.store(e.liveInput.midi().writePosition.load(std::memory_order_acquire), std::memory_order_release);
        stopRequested.store(take, std::memory_order_release);
    }
    return true;
}

void MidiTakeCapture::cancel(std::uint64_t take, std::int32_t status) noexcept
{
    if (take != 0 && take == current.load(std::memory_order_acquire)) {
        // The code goes first: the audio thread looks at it only after it has seen the take's
        // identity in cancelled.
        cancelCode.store(status, std::memory_order_release);
        cancelled.store(take, std::memory_order_release);
    }
}

MidiRecordingStatus MidiTakeCapture::status() const noexcept
{
    MidiRecordingStatus s;
    s.takeIdentity = current.load(std::memory_order_acquire);
    const std::uint32_t f = flags.load(std::memory_order_acquire);
    s.started = (f & startedBit) != 0;
    s.ended = (f & endedBit) != 0;
    s.failed = (f & failedBit) != 0;
    s.clockInterrupted = (f & clockInterruptedBit) != 0;
    // The code is reported only together with the failed bit; otherwise the status keeps its
    // default.
    if (s.failed)
        s.failureCode = failureCode.load(std::memory_order_acquire);
    return s;
}

// Drains what has been published up to now, so it also works during a take. When nothing is unread
// the loop does not run, and a ring that was not yet made is left untouched.
std::vector<CapturedMidiRecord> MidiTakeCapture::takeRecords()
{
    const std::uint64_t end = writePosition.load(std::memory_order_acquire);
    std::uint64_t at = readPosition.load(std::memory_order_relaxed);
    std::vector<CapturedMidiRecord> list;
    list.reserve(static_cast<std::size_t>(end - at));
    for (; at < end; ++at)
        list.push_back(ring[at % ringSlots]);
    // Released only after the copying, since this store is what permits the audio thread to
    // overwrite those slots.
    readPosition.store(end, std::memory_order_release);
    return list;
}

bool MidiTakeCapture::inProgress() const noexcept
{
    return current.load(std::memory_order_acquire) != 0 && (flags.load(std::memory_order_acquire) & endedBit) == 0;
}

// ---- audio thread ------------------------------------------------------------------------

bool MidiTakeCapture::push(const CapturedMidiRecord& record) noexcept
{
    if (!ring) // no take ever began
        return false;
    // After a failure new events are dropped, but pass and take boundaries may still be written so
    // the reader can see how the take closed.
    if (record.kind == static_cast<std::uint32_t>(CapturedMidiKind::Event)
        && (flags.load(std::memory_order_acquire) & failedBit) != 0)
        return false;
    const std::uint64_t write = writePosition.load(std::memory_order_relaxed);
    // Both positions only count upwards and are reduced to a slot by the modulo, so their
    // difference is the number of unread records.
    const std::uint64_t unread = write - readPosition.load(std::memory_order_acquire);
    // One slot stays free for the take-end record.
    const std::uint64_t room =
        record.kind == static_cast<std::uint32_t>(CapturedMidiKind::TakeEnd) ? ringSlots : ringSlots - 1;
    // With one slot left an event or pass record is refused and marks the take as failed, while
    // the take-end record still fits.
    if (unread >= room) {
        flags.fetch_or(failedBit, std::memory_order_acq_rel);
        return false;
    }
    // The record is stored before the position is released, so the reader does not see a slot that
    // is still being filled.
    ring[write % ringSlots] = record;
    writePosition.store(write + 1, std::memory_order_release);
    return true;
}

// Stamps the record with the running take and the current pass, so it has to be called before
// endTake clears the running take.
bool MidiTakeCapture::writeRecord(ArrangementEngine::Impl& e, CapturedMidiKind kind, double position,
                                  std::uint8_t complete, const LiveMidiEvent& event, std::uint8_t applied,
                                  MidiMonitorHandle session) noexcept
{
    CapturedMidiRecord r;
    r.kind = static_cast<std::uint32_t>(kind);
    r.takeIdentity = running;
    r.deviceClock = e.sampleClock;
    r.event = event;
    r.time = e.currentTime;
    r.position = position;
    r.applied = applied;
    r.session = session;
    r.passIndex = passIndex;
    r.complete = complete;
    return push(r);
}

void MidiTakeCapture::setAudioStatus(ArrangementEngine::Impl& e, std::int32_t code) noexcept
{
    std::int32_t first = 0;
    // The first code wins. When refresh sets 6 for a lost destination and endTake then reports the
    // general 1, 6 remains.
    failureCode.compare_exchange_strong(first, code, std::memory_order_acq_rel);
    if (!carriesAudio)
        return;
    std::int32_t expected = 0;
    audioCode.compare_exchange_strong(expected, code, std::memory_order_acq_rel);
    e.liveInput.setAudioCaptureStatus(code);
}

// Picks the most specific reason: an engine that is not working gives 1, input noted as early for
// this take gives 12, and otherwise the code depends on whether recording had started.
std::int32_t MidiTakeCapture::lostDestinationCode(const ArrangementEngine::Impl& e, std::uint64_t take,
                                                  bool started) const noexcept
{
    if (!e.loaded.load(std::memory_order_acquire) || e.failureCode.load(std::memory_order_acquire) != 0)
        return 1;
    if (earlyInputTake.load(std::memory_order_acquire) == take)
        return 12;
    return started ? 6 : 1;
}

// Remembers the take by its identity, so the note has no effect on later takes.
void MidiTakeCapture::noteEarlyInput() noexcept
{
    earlyInputTake.store(current.load(std::memory_order_acquire), std::memory_order_release);
}

// Repeats the track checks of begin, because a track may be locked or frozen after them. A take
// without MIDI destinations passes as long as the engine is loaded and has not failed.
bool MidiTakeCapture::destinationsValid(const ArrangementEngine::Impl& e) const noexcept
{
    if (!e.loaded.load(std::memory_order_acquire) || e.failureCode.load(std::memory_order_acquire) != 0)
        return false;
    const LiveMidiMonitor& m = e.liveInput.midi();
    for (const MidiMonitorHandle handle : destinations) {
        if (handle == 0)
            continue;
        if (!m.holds(handle))
            return false;
        for (const std::int32_t track :
             {m.scheduleTrack[monitorHandleSlot(handle)].load(std::memory_order_acquire), monitorHandleOwner(handle)}) {
            if (track < 0 || static_cast<std::size_t>(track) >= e.channels.size())
                return false;
            const TrackChannel& c = *e.channels[static_cast<std::size_t>(track)];
            if (c.track.locked || c.frozen)
                return false;
        }
    }
    return true;
}

// True while the schedule, the transport serial and the loop are those the take started with. A
// transport command applied since then changes the serial and so counts as a mismatch, even if the
// position looks the same.
bool MidiTakeCapture::transportMatches(const ArrangementEngine::Impl& e) const noexcept
{
    if (e.currentSchedule == nullptr || e.currentSchedule->graphGeneration != resolved.graphIdentity
        || e.currentSchedule->serial != resolved.scheduleRevision || e.appliedTransportSerial != startSerial
        || e.loopEnabled != resolved.bounds.loop)
        return false;
    return !e.loopEnabled
        || (static_cast<std::uint64_t>(e.loopStart) == resolved.loopStartSample
            && static_cast<std::uint64_t>(e.loopEnd) == resolved.loopEndSample);
}

// Passing false for markFlags leaves the flags alone; abandon does so when the pending take is no
// longer the current one, whose flags these are.
void MidiTakeCapture::refusePending(ArrangementEngine::Impl& e, std::int32_t code, bool markFlags) noexcept
{
    // Let go of the take before publishing its end: the main thread may begin the next
    // one as soon as it sees the ended bit.
    pendingTake = 0;
    // The code is stored before the ended bit, so a reader that sees the end also finds its
    // reason.
    setAudioStatus(e, code);
    if (markFlags)
        flags.fetch_or(endedBit | failedBit, std::memory_order_acq_rel);
}

void MidiTakeCapture::onBeginCommand(ArrangementEngine::Impl& e, const MidiInputCommand& command) noexcept
{
    // The carried audio capture waits with the command and ends with it when it is refused.
    e.liveInput.audio().carry(command.audioCapture);
    // An outdated command only drops the audio it carried. Its flags are not touched, since they
    // already describe a newer take.
    if (command.takeIdentity != current.load(std::memory_order_acquire)) {
        e.liveInput.audio().dropCarried(1);
        return;
    }
    const bool revisionMatches = e.currentSchedule != nullptr && command.scheduleRevision == e.currentSchedule->serial;
    const bool cancelledTake = cancelled.load(std::memory_order_acquire) == command.takeIdentity;
    if (cancelledTake || !destinationsValid(e) || !revisionMatches) {
        const bool interrupted = (flags.load(std::memory_order_acquire) & clockInterruptedBit) != 0;
        // Several reasons can hold at once, and the order decides: clock interruption, then a
        // changed schedule, then a cancel with its own code, then a lost destination.
        refusePending(e,
                      interrupted            ? 11
                          : !revisionMatches ? 7
                          : cancelledTake    ? cancelCode.load(std::memory_order_acquire)
                                             : lostDestinationCode(e, command.takeIdentity, false),
                      true);
        return;
    }
    // The values of the preceding take are cleared before the first examination, which may start
    // the new take right away.
    pendingTake = command.takeIdentity;
    pendingRevision = command.scheduleRevision;
    running = 0;
    inPass = false;
    passIndex = 0;
    lastPassEnd = 0;
    transportSeen = false;
    startSerial = e.appliedTransportSerial;
    reexaminePending(e, true);
}

// Decides whether the pending take is refused, keeps waiting or starts now. It can be called
// repeatedly and does nothing without a pending take; arrival is true only for the call made from
// the begin command.
void MidiTakeCapture::reexaminePending(ArrangementEngine::Impl& e, bool arrival) noexcept
{
    if (pendingTake == 0)
        return;
    const std::uint64_t take = pendingTake;
    const bool isCurrent = take == current.load(std::memory_order_acquire);
    if (!isCurrent) {
        pendingTake = 0;
        e.liveInput.audio().dropCarried(1);
        return;
    }
    const bool revisionChanged = e.currentSchedule == nullptr || e.currentSchedule->serial != pendingRevision;
    const bool cancelledTake = cancelled.load(std::memory_order_acquire) == take;
    // A stop asked for before the begin arrived does not refuse a take that can start at
    // once: it starts and ends at the stop mark, after the events queued before the stop.
    const bool withdrawn = cancelledTake || (!arrival && stopRequested.load(std::memory_order_acquire) == take);
    // Code 7 is chosen first, so a changed schedule is reported even if the take was cancelled as
    // well.
    if (withdrawn || !destinationsValid(e) || revisionChanged) {
        refusePending(e,
                      revisionChanged     ? 7
                          : cancelledTake ? cancelCode.load(std::memory_order_acquire)
                          : withdrawn     ? 1
                                          : lostDestinationCode(e, take, false),
                      true);
        return;
    }
    const bool counting = countingIn(e) && e.countInTotalFrames > 0;
    const bool runs = e.playing && !counting;
    const bool bounded = boundedTake();
    const auto playhead = static_cast<std::uint64_t>(std::max<std::int64_t>(0, e.transportPosition));
    // The first time the transport runs or counts in, its serial becomes the one to hold. A
    // bounded take must then be standing exactly at its playback start.
    if (!transportSeen && (runs || counting)) {
        transportSeen = true;
        startSerial = e.appliedTransportSerial;
        if (bounded && playhead != resolved.playbackStartSample) {
            refusePending(e, 8, true);
            return;
        }
    }
    // Once the transport has been seen, stopping or changing it refuses a bounded or audio take.
    // Before that, a stopped transport only means waiting.
    if ((bounded || carriesAudio) && transportSeen && ((!runs && !counting) || !transportMatches(e))) {
        refusePending(e, 8, true);
        return;
    }
    // A count-in delays every take. A plain MIDI take that is not bounded may start while the
    // transport is stopped; the others wait for it to run.
    if (counting || ((bounded || carriesAudio) && !runs))
        return;
    // The start must be hit exactly. With a record start of 48,000, a playhead at 47,900 waits,
    // 48,000 starts and 48,001 is refused; limit cuts the blocks so that the exact sample is
    // reached.
    if (resolved.bounded) {
        if (playhead < resolved.recordStartSample)
            return;
        if (playhead > resolved.recordStartSample) {
            refusePending(e, 8, true);
            return;
        }
    }
    pendingTake = 0;
    // Both kinds of take pass through here. A refused attach ends the take before it was ever
    // marked as started.
    if (!e.liveInput.audio().attach(e, take)) {
        flags.fetch_or(endedBit | failedBit, std::memory_order_acq_rel);
        return;
    }
    running = take;
    // Started even when the first pass then fails to open. Set before the pass: once the
    // take has ended, the main thread may begin the next one and clear the flags.
    flags.fetch_or(startedBit, std::memory_order_acq_rel);
    openPass(e, true);
}

// Ends the take only when the input queue has been read up to the stop mark: with the mark at 40,
// a read position of 38 goes on and 40 ends it.
void MidiTakeCapture::checkStop(ArrangementEngine::Impl& e, std::uint64_t queueRead) noexcept
{
    if (running != 0 && stopRequested.load(std::memory_order_acquire) == running
        && queueRead >= stopMark.load(std::memory_order_acquire))
        endTake(e, false);
}

// Cancelling is looked at before the destinations, so a take that is cancelled and has lost a
// track ends with the cancel code.
void MidiTakeCapture::refresh(ArrangementEngine::Impl& e) noexcept
{
    if (running == 0)
        return;
    if (cancelled.load(std::memory_order_acquire) == running) {
        setAudioStatus(e, cancelCode.load(std::memory_order_acquire));
        endTake(e, true);
    } else if (!destinationsValid(e)) {
        setAudioStatus(e, lostDestinationCode(e, running, true));
        endTake(e, true);
    }
}

// Shortens a block so that it stops at the next recording boundary, and does the pass change due
// at the current position. Boundaries thus fall between sub-blocks and need no handling inside
// one. The result is never more than the frames passed in.
std::int64_t MidiTakeCapture::limit(ArrangementEngine::Impl& e, std::int64_t frames) noexcept
{
    if (running == 0) {
        // For a take still waiting: at 47,900 with a start of 48,000, a block of 512 becomes 100,
        // and the next look at the take finds the exact start.
        if (pendingTake != 0 && resolved.bounded && e.playing && frames > 0) {
            const std::int64_t start = static_cast<std::int64_t>(resolved.recordStartSample);
            if (e.transportPosition < start)
                frames = std::min(frames, start - e.transportPosition);
        }
        return frames;
    }
    if (!boundedTake())
        return frames;
    const std::int64_t pos = e.transportPosition;
    const auto start = static_cast<std::int64_t>(resolved.recordStartSample);
    const auto end = static_cast<std::int64_t>(resolved.recordEndSample);
    // A transport that stopped or changed under a running bounded take ends it with code 8.
    if (!e.playing || !transportMatches(e)) {
        setAudioStatus(e, 8);
        endTake(e, true);
        return frames;
    }
    if (stopAtEnd()) {
        if (pos >= end)
            endTake(e, false);
        else if (frames > 0)
            frames = std::min(frames, end - pos);
        return frames;
    }
    if (inPass && pos == end) {
        closePass(e, true);
        // closePass ends the take itself when its record does not fit, so the running state must
        // be looked at again.
        if (running == 0)
            return frames;
        // Pass indexes start at 0: with three passes allowed, the end of index 1 goes on to
        // another and the end of index 2 finishes the take.
        if (!(resolved.bounds.loop && passIndex + 1 < resolved.bounds.maxPasses)) {
            endTake(e, false);
            return frames;
        }
    }
    // Covers the later passes, when the transport is back at the record start. A false result
    // means that the take has ended, so the block is no longer cut.
    if (!inPass && pos == start && e.sampleClock >= lastPassEnd && !openPass(e, false))
        return frames;
    // Blocks are cut at the end, so a position outside the range during a pass means the transport
    // moved some other way.
    if (inPass && (pos < start || pos > end)) {
        setAudioStatus(e, 8);
        endTake(e, true);
        return frames;
    }
    if (frames > 0) {
        // Between passes the block is cut at the record start if that lies ahead. Past the end of
        // a punch it stays whole.
        if (!inPass && pos < start)
            frames = std::min(frames, start - pos);
        else if (inPass && pos < end)
            frames = std::min(frames, end - pos);
    }
    return frames;
}

bool MidiTakeCapture::openPass(ArrangementEngine::Impl& e, bool first) noexcept
{
    const LiveMidiMonitor& m = e.liveInput.midi();
    // The held state at a pass start is rebuilt from this log, so after an overflow it would be
    // incomplete and a bounded take is failed with code 10.
    if (resolved.bounded)
        for (const MidiMonitorHandle handle : destinations)
            if (handle != 0 && m.sessions[monitorHandleSlot(handle)].logOverflowed) {
                setAudioStatus(e, 10);
                endTake(e, true);
                return false;
            }
    // Refuses a pass beyond the allowed number with code 9. limit ends looped takes before they
    // come to this.
    if (!first && passIndex + 1 >= resolved.bounds.maxPasses) {
        setAudioStatus(e, 9);
        endTake(e, true);
        return false;
    }
    inPass = true;
    passIndex = first ? 0 : passIndex + 1;
    // Only later passes are opened here; for the first one attach has already run.
    if (!first)
        e.liveInput.audio().openPass(e, resolved.recordStartTick);
    // Bounded passes take their position from the tick, so tick 1920 gives exactly beat 2.0
    // without the rounding of a trip through samples.
    const double position = resolved.bounded ? resolved.recordStartTick / 960.0 : e.playheadBeats();
    if (!writeRecord(e, first ? CapturedMidiKind::FirstPassStart : CapturedMidiKind::LaterPassStart, position, 0)) {
        endTake(e, true);
        return false;
    }
    // Follows the pass-start record, so a reader finds the replayed controllers and notes inside
    // the pass they belong to.
    if (resolved.bounded)
        captureHeldState(e, position);
    // Writing the held state can fill the ring and end the take, so success is read from the
    // running state.
    return running != 0;
}

// Writes what is already sounding or set at a bounded pass start as events at that position: first
// the logged controllers and pitch bends, then the held notes. Without it, a key pressed before
// punch-in would have no note-on in the pass.
void MidiTakeCapture::captureHeldState(ArrangementEngine::Impl& e, double position) noexcept
{
    const LiveMidiMonitor& m = e.liveInput.midi();
    for (const MidiMonitorHandle handle : destinations) {
        if (handle == 0 || running == 0)
            continue;
        const MonitorSessionState& s = m.sessions[monitorHandleSlot(handle)];
        // The replay is what the owning instrument holds, so it speaks on that track's
        // channel and from port 0, whichever port or channel the player used.
        const auto owner = static_cast<std::size_t>(monitorHandleOwner(handle));
        const std::int32_t channel = owner < e.channels.size() ? e.channels[owner]->midiChannel : 1;
        const std::uint64_t logged = std::min<std::uint64_t>(s.logCount, MonitorSessionState::logCapacity);
        // The running state is tested on each round because a failed write ends the take in the
        // middle of the loop.
        for (std::uint64_t k = 0; k < logged && running != 0; ++k) {
            const MonitorLogEntry& entry = s.log[static_cast<std::size_t>(k)];
            LiveMidiEvent event;
            event.type = static_cast<std::int32_t>(entry.pitchBend != 0 ? LiveMidiEventType::PitchBend
                                                                        : LiveMidiEventType::Controller);
            event.channel = channel;
            event.number = entry.number;
            event.value = entry.value;
            event.time = e.currentTime;
            if (!writeRecord(e, CapturedMidiKind::Event, position, 0, event, 1, handle))
                endTake(e, true);
        }
        // One note-on per held note (a key down or one the pedal holds), at the highest
        // velocity of the ports that hold it.
        for (std::size_t note = 0; note < 128 && running != 0; ++note) {
            std::int32_t velocity = 0;
            // Held at velocity 40 on one port and 90 on another gives 90. A held note counts as at
            // least 1, since a MIDI note-on with velocity 0 means note-off, and 0 here marks a
            // note no port holds.
            for (std::size_t port = 0; port < MonitorSessionState::ports; ++port)
                if (s.held[port][note] != 0)
                    velocity = std::max<std::int32_t>({velocity, 1, s.velocity[port][note]});
            if (velocity == 0)
                continue;
            LiveMidiEvent event;
            event.type = static_cast<std::int32_t>(LiveMidiEventType::NoteOn);
            event.channel = channel;
            event.number = static_cast<std::int32_t>(note);
            event.value = velocity;
            event.time = e.currentTime;
            if (!writeRecord(e, CapturedMidiKind::Event, position, 0, event, 1, handle))
                endTake(e, true);
        }
    }
}

// Ends the open pass for audio and MIDI at the same tick. A complete pass gets the exact record
// end; one cut short gets the playhead rounded to a tick.
void MidiTakeCapture::closePass(ArrangementEngine::Impl& e, bool complete) noexcept
{
    if (running == 0 || !inPass)
        return;
    const std::int64_t tick =
        complete ? resolved.recordEndTick : static_cast<std::int64_t>(std::llround(e.playheadBeats() * 960.0));
    // Cleared before anything below can call endTake, which would otherwise try to close this pass
    // a second time.
    inPass = false;
    lastPassEnd = e.sampleClock;
    e.liveInput.audio().closePass(e, tick, complete);
    if (!writeRecord(e, CapturedMidiKind::PassEnd, tick / 960.0, complete ? 1 : 0)) {
        setAudioStatus(e, 4);
        endTake(e, true);
    }
}

void MidiTakeCapture::captureEvent(ArrangementEngine::Impl& e, const LiveMidiEvent& event, bool applied,
                                   MidiMonitorHandle session) noexcept
{
    // Input that arrives between passes is left out, as are events not marked capturable.
    if (running == 0 || !inPass || !event.capturable)
        return;
    // The whole handle is compared, not just its slot, so a different session that uses the same
    // slot is not recorded.
    if (session == 0 || destinations[monitorHandleSlot(session)] != session)
        return;
    double position = e.playheadBeats();
    // An event on the very first sample takes the exact start tick, so rounding cannot place it
    // slightly ahead of the pass.
    if (resolved.bounded && static_cast<std::uint64_t>(e.transportPosition) == resolved.recordStartSample)
        position = resolved.recordStartTick / 960.0;
    if (!writeRecord(e, CapturedMidiKind::Event, position, 0, event, applied ? 1 : 0, session))
        endTake(e, true);
}

// Closes the take in a fixed order: open pass, failure code, take-end record, audio, and last the
// flags. Calling it with no running take does nothing.
void MidiTakeCapture::endTake(ArrangementEngine::Impl& e, bool failed, bool clockInterrupted) noexcept
{
    if (running == 0)
        return;
    // A pass still open here was cut short, so it is closed as incomplete. An unbounded take gets
    // no pass-end record from this step.
    if (resolved.bounded && inPass)
        closePass(e, false);
    // Only a fallback: callers with a better reason have set their code already, and the first one
    // is kept.
    if (failed)
        setAudioStatus(e, 1);
    double position = e.playheadBeats();
    const bool atEnd = boundedTake() && static_cast<std::uint64_t>(e.transportPosition) == resolved.recordEndSample;
    if (atEnd)
        position = resolved.recordEndTick / 960.0;
    // A stop-at-end take that reached the end closes its only pass as complete.
    writeRecord(e, CapturedMidiKind::TakeEnd, position, atEnd && !failed && stopAtEnd() ? 1 : 0);
    running = 0;
    inPass = false;
    // The audio capture keeps recording its latency tail after a normal end.
    e.liveInput.audio().stop(e, failed || (flags.load(std::memory_order_acquire) & failedBit) != 0);
    std::uint32_t bits = endedBit;
    // Picks up the failed bit that push sets on a full ring, so lost records fail the take even
    // after a normal stop.
    if (failed || (flags.load(std::memory_order_acquire) & failedBit) != 0)
        bits |= failedBit;
    if (clockInterrupted)
        bits |= clockInterruptedBit | failedBit;
    // Comes last, because the message thread may begin the next take as soon as it sees the ended
    // bit, and that begin rewrites the state used above.
    flags.fetch_or(bits, std::memory_order_acq_rel);
}

// Ends whatever is running or pending with the given status. With neither present it does nothing,
// so it can be called at any time on the audio thread.
void MidiTakeCapture::abandon(ArrangementEngine::Impl& e, std::int32_t status) noexcept
{
    const bool clockInterrupted = status == 11;
    if (running != 0 || pendingTake != 0)
        setAudioStatus(e, status);
    // refusePending does not set the interruption bit, so a pending take needs it set here.
    if (clockInterrupted && (running != 0 || pendingTake != 0))
        flags.fetch_or(clockInterruptedBit, std::memory_order_acq_rel);
    if (running != 0)
        endTake(e, true, clockInterrupted);
    if (pendingTake != 0)
        refusePending(e, status, pendingTake == current.load(std::memory_order_acquire));
}

// ---- the block processor's hooks -----------------------------------------------------------

void LiveInputHooks::endMidiTake(bool) noexcept
{
    if (engine != nullptr)
        midiTakes->abandon(*engine, lastCaptureStatus);
}

std::int64_t LiveInputHooks::captureSubBlockLimit(std::int64_t frames) noexcept
{
    // The audio take's limit is worked out first and its result is narrowed by the MIDI take, so
    // the block stops at the nearer boundary.
    return engine == nullptr ? frames : midiTakes->limit(*engine, audioTakes->limit(*engine, frames));
}

// Applies the MIDI take's limit alone. It too can open or close a pass, so it is more than a
// query.
std::int64_t LiveInputHooks::captureStep(std::int64_t frames) noexcept
{
    return engine == nullptr ? frames : midiTakes->limit(*engine, frames);
}

// Also true when only audio is attached, as in the latency tail that goes on after the MIDI take
// has ended.
bool LiveInputHooks::captureRunningOrPending() const noexcept
{
    return midiTakes->runningOrPending() || audioTakes->attachedOrCarried();
}

// For a begin command that will not be carried out: the take is marked as ended and failed so that
// it does not block the next one. No failure code is set here.
void MidiTakeCapture::dropQueuedBegin(std::uint64_t take) noexcept
{
    if (take != 0 && take == current.load(std::memory_order_acquire))
        flags.fetch_or(endedBit | failedBit, std::memory_order_acq_rel);
}

// ---- the engine's take operations ----------------------------------------------------------

std::uint64_t ArrangementEngine::beginMidiRecording(const std::vector<MidiMonitorHandle>& destinations,
                                                    std::int64_t startTick, const RecordingBounds& bounds)
{
    // Passing no audio capture makes begin ask for at least one destination and for a settled
    // preceding audio take.
    return pimpl->liveInput.takes().begin(*pimpl, destinations, startTick, bounds, nullptr);
}

bool ArrangementEngine::requestMidiTakeStop(std::uint64_t take) noexcept
{
    return pimpl->liveInput.takes().requestStop(*pimpl, take);
}

void ArrangementEngine::cancelMidiTake(std::uint64_t take, std::int32_t status) noexcept
{
    // Only leaves a request; the audio thread ends the take when it next examines a pending or
    // running one.
    pimpl->liveInput.takes().cancel(take, status);
}

MidiRecordingStatus ArrangementEngine::midiRecordingStatus() const noexcept
{
    return pimpl->liveInput.takes().status();
}

std::vector<CapturedMidiRecord> ArrangementEngine::takeCapturedMidi()
{
    // Has to be called after a take before another can begin, since begin refuses while records
    // are unread.
    return pimpl->liveInput.takes().takeRecords();
}

} // namespace velmora
