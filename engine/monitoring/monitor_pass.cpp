// The audio thread's monitor pass: the sessions refreshed from the table, the sources
// the MIDI history seeds sections with, and the notes, ports, audibility and controller
// log of each session.

#include "engine/monitoring/monitor_pass.h"

#include <algorithm>
#include <cmath>

#include "engine/realtime/builtin_voice_controls.h"
#include "engine/realtime/track_sampler.h"

namespace velmora::live_midi_detail {

// History keeps applied notes, controllers and pitch bends, and it keeps pressure and program
// changes when they were not applied. An applied note on passes, an unapplied one is dropped, and
// an unapplied program change passes as the "other" kind.
void MonitorPass::recordMidiHistoryEvent(const LiveMidiEvent& event, MidiMonitorHandle handle, bool applied) noexcept
{
    const bool note = event.type == noteOnType || event.type == noteOffType;
    // Pressure and program changes are kept unplayed (the note format cannot hold them),
    // so that retrospective capture can say why such a section is unrecoverable.
    const bool other =
        event.type == polyPressureType || event.type == channelPressureType || event.type == programChangeType;
    if ((!applied && !other) || (applied && other))
        return;
    if (!note && !other && event.type != controllerType && event.type != pitchBendType)
        return;
    const TrackChannel* c = channelOf(monitorHandleOwner(handle));
    LiveEventRecord record;
    record.kind = note                ? liveEventNote
        : other                       ? liveEventOther
        : event.type == pitchBendType ? liveEventPitchBend
                                      : liveEventController;
    record.sourceChannel = event.channel;
    // When the session's track no longer resolves to a channel, the event's own channel is kept as
    // the target.
    record.targetChannel = c != nullptr ? c->midiChannel : event.channel;
    record.number = event.number;
    // Note on and note off share one record kind, so a note off is stored with value 0 whatever
    // release value the event carried.
    record.value = event.type == noteOffType ? 0 : event.value;
    record.time = event.time > 0.0 ? event.time : e.currentTime;
    record.flagA = event.suppressControl ? 1 : 0;
    record.flagB = event.capturable ? 1 : 0;
    // An event the running take captures is not offered again as unrecorded material.
    e.writeHistoryEvent(record, e.transportPosition, e.playheadBeats(), e.liveInput.takes().capturing(handle), handle,
                        event.port, event.type);
}

// Rebuilds one note's entry in the published source from all ports of the session, so callers must
// update s.held and s.velocity first. The highest velocity wins, and one port with the key down is
// enough to mark the key as down. With port 0 in state 2 at velocity 40 and port 1 in state 1 at
// velocity 90, the entry is velocity 90 with its last flag false.
void MonitorPass::syncSourceNote(const MonitorSessionState& s, std::int32_t note) noexcept
{
    if (s.handle == 0)
        return;
    LiveMidiSourceState& source = m.sources[monitorHandleSlot(s.handle)];
    std::uint8_t velocity = 0;
    bool held = false, keyDown = false;
    for (std::size_t port = 0; port < MonitorSessionState::ports; ++port) {
        const std::uint8_t state = s.held[port][static_cast<std::size_t>(note)];
        if (state == 0)
            continue;
        held = true;
        keyDown = keyDown || state == 1;
        velocity = std::max(velocity, s.velocity[port][static_cast<std::size_t>(note)]);
    }
    std::uint32_t at = 0;
    while (at < source.heldCount && source.held[at].note != note)
        ++at;
    if (held) {
        if (at == source.heldCount) {
            // A new note is left out when the list is full, while a note already listed can still
            // be updated because it needs no new entry.
            if (source.heldCount >= source.held.size())
                return;
            ++source.heldCount;
        }
        source.held[at] = {static_cast<std::uint8_t>(note), std::max<std::uint8_t>(velocity, 1), !keyDown};
    } else if (at < source.heldCount) {
        // Closing the gap keeps the remaining notes in the order they were first held.
        for (std::uint32_t k = at + 1; k < source.heldCount; ++k)
            source.held[k - 1] = source.held[k];
        --source.heldCount;
    }
}

void MonitorPass::syncSourcePedal(const MonitorSessionState& s) noexcept
{
    if (s.handle == 0)
        return;
    // The pedal counts as down while at least one port holds it, so lifting it on one port does
    // not lift it for the session.
    m.sources[monitorHandleSlot(s.handle)].sustainDown =
        std::any_of(s.pedal.begin(), s.pedal.end(), [](bool down) { return down; });
}

// Clears the session without sending note offs or lowering reference counts. Sounding notes must
// therefore be released while the old handle and owner are still in place, as refreshSlot does.
void MonitorPass::resetState(MonitorSessionState& s, MidiMonitorHandle handle) noexcept
{
    s.handle = handle;
    s.owner = handle == 0 ? -1 : monitorHandleOwner(handle);
    s.audible = false;
    for (auto& row : s.held)
        row.fill(0);
    for (auto& row : s.velocity)
        row.fill(0);
    s.pedal.fill(false);
    s.logCount = 0;
    s.logOverflowed = false;
    s.programChanged = false;
    if (handle == 0)
        return;
    LiveMidiSourceState& source = m.sources[monitorHandleSlot(handle)];
    const TrackChannel* c = channelOf(s.owner);
    source.identity = handle;
    source.targetChannel = c != nullptr ? c->midiChannel : 1;
    source.captured = false;
    source.sustainDown = false;
    source.heldCount = 0;
}

// Brings one slot in line with the handle table, in a fixed order: close a session whose track is
// gone or frozen, release what the old handle held, reset for the new one, then apply audibility.
void MonitorPass::refreshSlot(std::size_t slot) noexcept
{
    MidiMonitorHandle handle = m.handles[slot].load(std::memory_order_acquire);
    if (handle != 0) {
        const std::int32_t own = m.scheduleTrack[slot].load(std::memory_order_relaxed);
        const bool missing = own < 0 || static_cast<std::size_t>(own) >= e.channels.size()
            || e.channels[static_cast<std::size_t>(own)]->frozen;
        // The handle is treated as empty only if the close succeeds; otherwise the slot carries on
        // with the handle it loaded.
        if (missing && m.close(handle))
            handle = 0;
    }
    MonitorSessionState& s = m.sessions[slot];
    if (s.handle != handle) {
        // releaseMonitorPort works through the old owner, so it has to run before resetState
        // overwrites the handle and owner and clears the held table.
        if (s.handle != 0)
            for (std::int32_t port = 0; port < static_cast<std::int32_t>(MonitorSessionState::ports); ++port)
                releaseMonitorPort(s, port);
        m.sources[slot].identity = 0;
        resetState(s, handle);
    }
    if (handle == 0)
        return;
    // Audibility is matched against the whole handle rather than the slot, so a value stored for
    // an earlier session in this slot does not make the new one audible.
    setMonitorAudible(s, m.audibleHandles[slot].load(std::memory_order_acquire) == handle);
    if (TrackChannel* c = channelOf(s.owner)) {
        MonitorTrackState& t = m.tracks[static_cast<std::size_t>(s.owner)];
        t.open = true;
        c->receivesLiveMidi = true;
        if (s.audible)
            t.monitored = true;
    }
}

// Both track flags are cleared first and then raised slot by slot, because several sessions may
// share a track. Live input is switched off only after all slots have been visited, so a closed
// session cannot cut off another one on the same track.
void MonitorPass::refresh() noexcept
{
    for (MonitorTrackState& t : m.tracks) {
        t.monitored = false;
        t.open = false;
    }
    for (std::size_t slot = 0; slot < LiveMidiMonitor::sessionSlots; ++slot)
        refreshSlot(slot);
    for (std::size_t i = 0; i < e.channels.size() && i < LiveMidiMonitor::maxTracks; ++i)
        if (!m.tracks[i].open)
            e.channels[i]->receivesLiveMidi = false;
}

// Extends the tail to at least ten seconds, 480000 frames at 48 kHz, and never shortens a longer
// one.
void MonitorPass::touch(std::int32_t owner) noexcept
{
    if (TrackChannel* c = channelOf(owner))
        c->tailHoldFrames = std::max(c->tailHoldFrames, static_cast<std::int64_t>(e.sampleRate * 10.0));
}

// Messages are all stamped at sample 0, so the order of the calls is the order the instrument
// receives them. The spare 16 bytes leave room for the buffer's own per-event header.
void MonitorPass::sendToInstrument(std::int32_t owner, const juce::MidiMessage& message) noexcept
{
    juce::MidiBuffer& midi = m.tracks[static_cast<std::size_t>(owner)].midi;
    // A full buffer drops the message rather than grow on the audio thread.
    if (static_cast<std::size_t>(midi.data.size() + message.getRawDataSize()) + 16 <= LiveMidiMonitor::trackMidiBytes)
        midi.addEvent(message, 0);
}

// References count the holders of a note on a track, over all its sessions and ports. The first
// press takes the count from 0 to 1 and starts the voice; a second holder makes it 2 and starts
// nothing. A retrigger comes from a holder already counted, hence the threshold of 1: at count 1
// the voice restarts and the count stays 1.
void MonitorPass::playMonitorNote(MonitorSessionState& s, std::int32_t note, std::int32_t velocity,
                                  bool retrigger) noexcept
{
    TrackChannel* c = channelOf(s.owner);
    if (c == nullptr)
        return;
    std::int32_t& references = m.tracks[static_cast<std::size_t>(s.owner)].references[static_cast<std::size_t>(note)];
    const std::int32_t threshold = retrigger ? 1 : 0;
    // This must be read before the count is raised, or a first press would look as if the note
    // were held elsewhere. When playback already holds the key, the built-in voice may still start
    // but the instrument gets no second note on.
    const bool elsewhere = references > threshold || playbackHolds(*c, note);
    const std::int32_t tag = note + LiveMidiMonitor::voiceTagBase;
    if (references <= threshold) {
        if (retrigger)
            releaseBuiltinVoicesNote(*c, note, tag);
        const auto seed = (static_cast<std::uint32_t>(e.sampleClock) + static_cast<std::uint32_t>(s.handle)) | 1u;
        builtinNoteOn(*c, note, velocity, seed, tag);
    }
    if (!retrigger) {
        if (references == 0)
            ++m.notesHeld;
        ++references;
    }
    if (!elsewhere) {
        if (retrigger)
            sendToInstrument(s.owner, juce::MidiMessage::noteOff(c->midiChannel, note));
        sendToInstrument(
            s.owner,
            juce::MidiMessage::noteOn(c->midiChannel, note, static_cast<juce::uint8>(std::clamp(velocity, 1, 127))));
    }
}

// Undoes one counted press. Going from 2 to 1 leaves the voice sounding, and going from 1 to 0
// releases it. The note off for the instrument is also withheld while playback holds the same key,
// since it would cut the song's note.
void MonitorPass::releaseInstrumentNote(MonitorSessionState& s, std::int32_t note) noexcept
{
    TrackChannel* c = channelOf(s.owner);
    if (c == nullptr)
        return;
    std::int32_t& references = m.tracks[static_cast<std::size_t>(s.owner)].references[static_cast<std::size_t>(note)];
    if (references >= 2) {
        --references;
    } else {
        if (references == 1 && m.notesHeld > 0)
            --m.notesHeld;
        references = 0;
        releaseBuiltinVoicesNote(*c, note, note + LiveMidiMonitor::voiceTagBase);
    }
    if (references == 0 && !playbackHolds(*c, note)) {
        sendToInstrument(s.owner, juce::MidiMessage::noteOff(c->midiChannel, note));
        // The song's pedal would hold the released key on the instrument: the channel
        // lifts and restores the pedal after this note-off.
        if (c->sent.controllers[64] >= 64)
            c->sustainResendPending = true;
    }
}

// Clears the port's entry before anything else, because syncSourceNote and the check for other
// holders both read the held table. A note that is not held returns at once, so repeated releases
// do not lower the count twice.
void MonitorPass::releaseMonitorNote(MonitorSessionState& s, std::int32_t port, std::int32_t note) noexcept
{
    auto& held = s.held[static_cast<std::size_t>(port)];
    if (held[static_cast<std::size_t>(note)] == 0)
        return;
    held[static_cast<std::size_t>(note)] = 0;
    s.velocity[static_cast<std::size_t>(port)][static_cast<std::size_t>(note)] = 0;
    syncSourceNote(s, note);
    // An inaudible session added no references, so releasing one here would take a reference
    // belonging to another session.
    if (s.audible)
        releaseInstrumentNote(s, note);
    // History and takes see one note per session: with note 60 held on two ports, only the second
    // release writes the note off.
    for (const auto& row : s.held)
        if (row[static_cast<std::size_t>(note)] != 0)
            return;
    const TrackChannel* c = channelOf(s.owner);
    LiveMidiEvent off;
    off.type = noteOffType;
    off.port = port;
    off.channel = c != nullptr ? c->midiChannel : 1;
    off.number = note;
    off.value = 0;
    off.time = e.currentTime;
    recordMidiHistoryEvent(off, s.handle, true);
    captureMidiTakeEvent(off, s.handle, true);
}

void MonitorPass::releaseMonitorPort(MonitorSessionState& s, std::int32_t port) noexcept
{
    for (std::int32_t note = 0; note < 128; ++note)
        releaseMonitorNote(s, port, note);
    s.pedal[static_cast<std::size_t>(port)] = false;
    syncSourcePedal(s);
}

// Moves held notes in or out of the reference counts as audibility changes, one reference per port
// and note. Note 60 held on two ports adds two references but starts one voice, and turning
// monitoring off removes both.
void MonitorPass::setMonitorAudible(MonitorSessionState& s, bool audible) noexcept
{
    if (s.audible == audible)
        return;
    for (std::size_t port = 0; port < MonitorSessionState::ports; ++port)
        for (std::int32_t note = 0; note < 128; ++note) {
            if (s.held[port][static_cast<std::size_t>(note)] == 0)
                continue;
            if (audible)
                playMonitorNote(s, note, std::max<std::int32_t>(1, s.velocity[port][static_cast<std::size_t>(note)]),
                                false);
            else
                releaseInstrumentNote(s, note);
        }
    s.audible = audible;
}

// An automation lane counts only if it is in Read mode and has points, so an empty lane does not
// claim its controller.
bool MonitorPass::controllerIsAutomated(const TrackChannel& c, bool pitchBend, std::int32_t number) const noexcept
{
    if (c.scheduleTrack == nullptr)
        return false;
    for (const ScheduledLane& scheduled : c.scheduleTrack->lanes) {
        const AutomationLane& lane = scheduled.lane;
        if (lane.readMode != static_cast<std::int32_t>(AutomationReadMode::Read) || lane.points.empty())
            continue;
        if (pitchBend && lane.target == static_cast<std::int32_t>(AutomationTarget::PitchBend))
            return true;
        if (!pitchBend && lane.target == static_cast<std::int32_t>(AutomationTarget::MidiController)
            && lane.controllerNumber == number)
            return true;
    }
    return false;
}

void MonitorPass::logController(MonitorSessionState& s, std::int32_t channel, std::int32_t number, std::int32_t value,
                                bool pitchBend) noexcept
{
    channel = std::clamp(channel, 1, 16);
    if (s.logCount > 0) {
        // Only a change of the same channel replaces: each channel keeps its own state.
        MonitorLogEntry& last = s.log[static_cast<std::size_t>(s.logCount - 1)];
        const bool sameKind = (last.pitchBend != 0) == pitchBend && last.channel == channel;
        // Runs of one controller collapse into the last entry: controller 7 at 10, 20 and 30
        // leaves a single entry of 30. With controller 74 in between, a new entry is added, which
        // preserves the order across controllers. Numbers 96 and 97 are MIDI's data increment and
        // decrement, where each message is a step of its own, so they are not merged.
        if (sameKind && (pitchBend || (last.number == number && number != 96 && number != 97))) {
            last.value = value;
            return;
        }
    }
    // The merge above comes first, so a full log still takes a newer value for its last entry.
    // Anything else is dropped and the overflow flag records the loss.
    if (s.logCount >= MonitorSessionState::logCapacity) {
        s.logOverflowed = true;
        return;
    }
    s.log[static_cast<std::size_t>(s.logCount++)] = {channel, pitchBend ? 0 : number, value,
                                                     pitchBend ? std::uint8_t{1} : std::uint8_t{0}};
}

} // namespace velmora::live_midi_detail
