// The realtime MIDI history: the audio thread's writes into the ring (contexts,
// events, positions, resets) and the message thread's drain.

#include "engine/monitoring/midi_history.h"

#include <algorithm>
#include <stdexcept>

#include "engine/arrangement/engine_impl.h"
#include "engine/monitoring/live_midi_monitor.h"
#include "engine/schedule/schedule_playback.h"

namespace velmora {

// Live MIDI is logged as contexts: spans in which the followed song, schedule, transport state and
// MIDI sources stay the same. On the audio thread, updateMidiHistory compares the present state
// with the remembered one and, on a difference, ends the open context and starts another, seeded
// with the notes and controllers already held. Events are written only while a context is open.
// When the ring is full, events and positions are dropped until a resume marker fits. The message
// thread copies records out and then frees their slots.
MidiHistory::MidiHistory() = default;

// ---- audio thread ---------------------------------------------------------------------

double ArrangementEngine::Impl::playheadBeats() const noexcept
{
    return currentSchedule == nullptr ? 0.0 : scheduleBeatAtSample(*currentSchedule, transportPosition);
}

// The context fields come from the remembered values and not from the live ones, so a ContextEnd
// written after the schedule has changed still describes the context it closes. Only the clocks
// and the sample rate are current.
MidiHistoryRecord ArrangementEngine::Impl::historyRecord(MidiHistoryKind kind, double beats) const noexcept
{
    const MidiHistory& h = midiHistory;
    MidiHistoryRecord record;
    record.kind = static_cast<std::int32_t>(kind);
    record.contextId = h.currentContextId;
    record.retrospectiveContext = h.rememberedContext;
    record.graphGeneration = h.rememberedGeneration;
    record.serial = h.rememberedSerial;
    record.sampleClock = sampleClock;
    record.elapsedSeconds = elapsedSeconds;
    record.beats = beats;
    record.sampleRate = sampleRate;
    record.playing = h.rememberedPlaying ? 1 : 0;
    record.countingIn = h.rememberedCountingIn ? 1 : 0;
    return record;
}

// Both indices only grow and the slot is the index modulo the capacity. With write at 65,536 and
// read at 0 the ring is full and the record is refused; with read at 1 it goes into slot 0. A ring
// not yet made is treated as full, and either refusal raises the overflow flag.
bool ArrangementEngine::Impl::appendHistoryRecord(const MidiHistoryRecord& record) noexcept
{
    MidiHistory& h = midiHistory;
    const std::uint64_t write = h.historyWriteIndex.load(std::memory_order_relaxed);
    // The acquire pairs with the release in takeMidiHistory: a slot is reused only after its old
    // record has been copied out.
    const std::uint64_t read = h.historyReadIndex.load(std::memory_order_acquire);
    if (write - read > midiHistoryCapacity - 1 || h.records == nullptr) {
        h.historyOverflowed.store(true, std::memory_order_relaxed);
        return false;
    }
    h.records[static_cast<std::size_t>(write % midiHistoryCapacity)] = record;
    // Published after the slot is filled, so a reader that sees the new index also sees the whole
    // record.
    h.historyWriteIndex.store(write + 1, std::memory_order_release);
    return true;
}

// Returns false, writing nothing, when no context is open or an overflow is pending; a full ring
// also gives false.
bool ArrangementEngine::Impl::writeHistoryEvent(const LiveEventRecord& event, std::int64_t position, double beats,
                                                bool recorded, MidiMonitorHandle session, std::int32_t port,
                                                std::int32_t liveType) noexcept
{
    MidiHistory& h = midiHistory;
    if (h.currentContextId == 0 || h.historyOverflowed.load(std::memory_order_relaxed))
        return false;
    MidiHistoryRecord record = historyRecord(MidiHistoryKind::Event, beats);
    record.eventPosition = position;
    record.event = event;
    record.recorded = recorded ? 1 : 0;
    record.session = session;
    record.port = port;
    record.liveType = liveType;
    return appendHistoryRecord(record);
}

// Ends the open context at the present playhead, so that the next updateMidiHistory starts a new
// one. If the record does not fit, the id stays and the overflow path takes over.
void ArrangementEngine::Impl::writeHistoryReset() noexcept
{
    MidiHistory& h = midiHistory;
    if (h.currentContextId == 0)
        return;
    if (appendHistoryRecord(historyRecord(MidiHistoryKind::ContextEnd, playheadBeats())))
        h.currentContextId = 0;
    else
        h.historyOverflowed.store(true, std::memory_order_relaxed);
}

// Kept for the next update, which needs the position to notice a backward jump and the beats to
// date the end of the context.
void ArrangementEngine::Impl::noteHistoryPosition() noexcept
{
    midiHistory.lastPosition = transportPosition;
    midiHistory.lastBeats = playheadBeats();
}

void ArrangementEngine::Impl::writeHistoryPosition() noexcept
{
    const MidiHistory& h = midiHistory;
    // Tests whether a context was ever started, not whether one is open, so positions go on after
    // a context has ended and then carry context id 0.
    if (!h.anyContextStarted || h.historyOverflowed.load(std::memory_order_relaxed))
        return;
    appendHistoryRecord(historyRecord(MidiHistoryKind::Position, playheadBeats()));
}

void ArrangementEngine::Impl::updateMidiHistory(bool countingIn) noexcept
{
    if (currentSchedule == nullptr)
        return;
    // Comes before the comparison below, which reads captureIdentity.
    liveInput.publishCaptureState();
    MidiHistory& h = midiHistory;
    const Data& schedule = *currentSchedule;
    const std::uintptr_t context = h.retrospectiveContext.load(std::memory_order_acquire);
    const auto sourceIdentity = [&](std::size_t i) {
        return h.liveSources == nullptr ? std::uint64_t{0} : h.liveSources[i].identity;
    };
    // A position behind the last one also ends the context: going from sample 48,000 back to 0
    // splits the history even if nothing else changed. With no context open the result is false at
    // once.
    bool unchanged = h.currentContextId != 0 && context == h.rememberedContext
        && schedule.graphGeneration == h.rememberedGeneration && schedule.serial == h.rememberedSerial
        && appliedRelocationSerial == h.rememberedRelocation && h.captureIdentity == h.rememberedCapture
        && playing == h.rememberedPlaying && countingIn == h.rememberedCountingIn && loopEnabled == h.rememberedLoop
        && loopStart == h.rememberedLoopStart && loopEnd == h.rememberedLoopEnd && transportPosition >= h.lastPosition;
    for (std::size_t i = 0; unchanged && i < liveMidiSourceCount; ++i)
        unchanged = sourceIdentity(i) == h.rememberedSources[i];

    // The marker still carries the old context id, which is cleared only afterwards; that context
    // gets no ContextEnd. If the marker does not fit, the flag stays set and the next call tries
    // again.
    if (h.historyOverflowed.load(std::memory_order_relaxed)) {
        if (!appendHistoryRecord(historyRecord(MidiHistoryKind::ResumedAfterOverflow, playheadBeats())))
            return;
        h.historyOverflowed.store(false, std::memory_order_relaxed);
        h.currentContextId = 0;
    } else if (unchanged) {
        noteHistoryPosition();
        return;
    }
    if (h.currentContextId != 0) {
        // Uses the beats noted by the last update, because the playhead may already stand in
        // another schedule or at another place. It must come before the remembered values are
        // overwritten.
        if (!appendHistoryRecord(historyRecord(MidiHistoryKind::ContextEnd, h.lastBeats)))
            return;
        h.currentContextId = 0;
    }

    h.rememberedContext = context;
    h.rememberedGeneration = schedule.graphGeneration;
    h.rememberedSerial = schedule.serial;
    h.rememberedRelocation = appliedRelocationSerial;
    h.rememberedCapture = h.captureIdentity;
    h.rememberedPlaying = playing;
    h.rememberedCountingIn = countingIn;
    h.rememberedLoop = loopEnabled;
    h.rememberedLoopStart = loopStart;
    h.rememberedLoopEnd = loopEnd;
    for (std::size_t i = 0; i < liveMidiSourceCount; ++i)
        h.rememberedSources[i] = sourceIdentity(i);

    // With no context followed the id stays 0, so each later call comes through here again and
    // refreshes the remembered values.
    if (context != 0)
        startHistoryContext();
    h.contextElapsed = elapsedSeconds;
    noteHistoryPosition();
}

// Writes the ContextStart record first and then one seeded event for each held note and logged
// controller, all at the present playhead. Ids start at 1, which leaves 0 free to mean that none
// is open.
void ArrangementEngine::Impl::startHistoryContext() noexcept
{
    MidiHistory& h = midiHistory;
    h.currentContextId = h.nextContextId++;
    h.anyContextStarted = true;
    const double beats = playheadBeats();
    MidiHistoryRecord start = historyRecord(MidiHistoryKind::ContextStart, beats);
    if (h.liveSources != nullptr)
        for (std::size_t i = 0; i < liveMidiSourceCount; ++i) {
            const LiveMidiSourceState& source = h.liveSources[i];
            // Notes or a pedal held by a source outside capture mark the start record, whose
            // recorded field has this second meaning.
            if (source.identity != 0 && !source.captured && (source.sustainDown || source.heldCount > 0))
                start.recorded = 1;
        }
    for (const MonitorSessionState& session : liveInput.midi().sessions)
        if (session.handle != 0 && (session.logOverflowed || session.programChanged) && h.liveSources != nullptr
            && !h.liveSources[monitorHandleSlot(session.handle)].captured)
            start.controllerStateLost = 1;
    // A start record that did not fit has raised the overflow flag, so seeding after it would be
    // pointless.
    if (!appendHistoryRecord(start) || h.liveSources == nullptr)
        return;

    for (std::size_t i = 0; i < liveMidiSourceCount; ++i) {
        const LiveMidiSourceState& source = h.liveSources[i];
        if (source.identity == 0)
            continue;
        MidiHistoryRecord record = historyRecord(MidiHistoryKind::Event, beats);
        record.eventPosition = transportPosition;
        record.recorded = source.captured ? 1 : 0;
        record.event.sourceChannel = 1; // held notes are kept without their channel
        record.event.targetChannel = source.targetChannel;
        record.event.time = currentTime;
        record.session = source.identity;
        record.seeded = 1;
        // The limit keeps the loop inside the 128-entry held array whatever the count says.
        const std::uint32_t held = std::min<std::uint32_t>(source.heldCount, 128);
        for (std::uint32_t k = 0; k < held; ++k) {
            record.event.kind = liveEventNote;
            record.event.number = source.held[k].note;
            record.event.value = source.held[k].velocity;
            record.event.flagA = source.held[k].sustained ? 1 : 0;
            record.event.flagB = 1;
            record.liveType = static_cast<std::int32_t>(LiveMidiEventType::NoteOn);
            if (!appendHistoryRecord(record))
                return;
        }
        // The session's controller log, in the order it was played, channel by channel.
        const auto& sessions = liveInput.midi().sessions;
        // The slot's session must be the one this source stands for; otherwise only its notes are
        // seeded and the log is left out.
        if (i >= sessions.size() || sessions[i].handle != source.identity)
            continue;
        const MonitorSessionState& session = sessions[i];
        const std::uint64_t logged = std::min<std::uint64_t>(session.logCount, MonitorSessionState::logCapacity);
        for (std::uint64_t k = 0; k < logged; ++k) {
            const MonitorLogEntry& entry = session.log[static_cast<std::size_t>(k)];
            const bool bend = entry.pitchBend != 0;
            record.event.kind = bend ? liveEventPitchBend : liveEventController;
            record.event.sourceChannel = entry.channel;
            record.event.number = bend ? 0 : entry.number;
            record.event.value = entry.value;
            // The record is reused from the notes above, so their sustained mark has to be
            // cleared.
            record.event.flagA = 0;
            record.event.flagB = 1;
            record.liveType =
                static_cast<std::int32_t>(bend ? LiveMidiEventType::PitchBend : LiveMidiEventType::Controller);
            if (!appendHistoryRecord(record))
                return;
        }
    }
}

// ---- message thread -------------------------------------------------------------------

std::vector<MidiHistoryRecord> ArrangementEngine::takeMidiHistory()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    MidiHistory& h = d.midiHistory;
    // The write index is read once; records appended during the copy wait for the next call. With
    // read at 65,530 and write at 65,540, ten records come from slots 65,530 to 65,535 and then 0
    // to 3. Before the ring is made both indices are equal, so the null array is not touched.
    const std::uint64_t write = h.historyWriteIndex.load(std::memory_order_acquire);
    const std::uint64_t read = h.historyReadIndex.load(std::memory_order_relaxed);
    std::vector<MidiHistoryRecord> records;
    // Reserving first means that a failed allocation throws before the read index moves, and the
    // records stay in the ring.
    records.reserve(static_cast<std::size_t>(write - read));
    for (std::uint64_t i = read; i < write; ++i)
        records.push_back(h.records[static_cast<std::size_t>(i % midiHistoryCapacity)]);
    h.historyReadIndex.store(write, std::memory_order_release);
    return records;
}

void ArrangementEngine::setRetrospectiveContext(const void* context)
{
    // Any thread: only the word the audio thread reads changes. The ring is made once,
    // the first time a context is followed (only then can a record be written); the
    // release store below publishes it to the audio thread.
    MidiHistory& h = pimpl->midiHistory;
    if (context != nullptr)
        std::call_once(h.ringMade, [&h] { h.records.reset(new MidiHistoryRecord[midiHistoryCapacity]); });
    // The pointer is kept as a number that this code only compares and copies into records. Null
    // stops the following: the next update ends the open context and starts none.
    h.retrospectiveContext.store(reinterpret_cast<std::uintptr_t>(context), std::memory_order_release);
}

// The pair is read under the engine mutex so that both numbers belong to one schedule; {0, 0}
// means none is applied.
std::pair<std::uint64_t, std::uint64_t> ArrangementEngine::currentScheduleIdentity() const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    const std::lock_guard<std::mutex> lock(d.engineMutex);
    if (!d.appliedSchedule)
        return {0, 0};
    return {d.appliedSchedule->graphGeneration, d.appliedSchedule->serial};
}

} // namespace velmora
