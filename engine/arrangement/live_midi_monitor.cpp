// MIDI monitor sessions: the session table (message thread), the multi-producer
// input queue (MIDI input threads), and the audio thread's side, which applies due
// events at sub-block starts, counts each note's holders per track, keeps each
// session's pedal and controller log, and publishes the transport snapshot.

#include "engine/arrangement/live_midi_monitor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "engine/arrangement/audio_take_capture.h"
#include "engine/arrangement/builtin_voice_controls.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/arrangement/midi_take_capture.h"
#include "engine/arrangement/schedule_playback.h"
#include "engine/arrangement/track_sampler.h"

namespace velmora {
namespace {

// submitMonitorEvent checks an event's type as a range from noteOnType to programChangeType, so
// these two must stay the lowest and highest values of the enumeration.
constexpr auto noteOnType = static_cast<std::int32_t>(LiveMidiEventType::NoteOn);
constexpr auto noteOffType = static_cast<std::int32_t>(LiveMidiEventType::NoteOff);
constexpr auto controllerType = static_cast<std::int32_t>(LiveMidiEventType::Controller);
constexpr auto pitchBendType = static_cast<std::int32_t>(LiveMidiEventType::PitchBend);
constexpr auto polyPressureType = static_cast<std::int32_t>(LiveMidiEventType::PolyPressure);
constexpr auto channelPressureType = static_cast<std::int32_t>(LiveMidiEventType::ChannelPressure);
constexpr auto programChangeType = static_cast<std::int32_t>(LiveMidiEventType::ProgramChange);

// The clock that submitMonitorEvent compares event times with, in seconds; JUCE's counter gives
// milliseconds, hence the factor.
double highResolutionSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// Tested on the channel that will sound the notes, which for a pad track is its kit's channel and
// not the pad's own.
bool canTakeLiveMidi(const TrackChannel& c) noexcept
{
    return c.track.kind == 0 && !c.frozen && !c.pannedLikeNode && !c.masterNode && !c.track.padOutputTrack;
}

// The audio thread's work on the monitor; one per call, holding the engine and its
// monitor. Audio thread only.
class MonitorPass {
public:
    // Holds two references and no state of its own, so the hooks build a temporary one for each
    // call.
    MonitorPass(ArrangementEngine::Impl& engine, LiveMidiMonitor& monitor) noexcept : e(engine), m(monitor) {}

    void refresh() noexcept;
    std::int64_t drain(std::int64_t proposed) noexcept;
    void flush() noexcept;

private:
    // Null for an owner outside either the engine's channels or the monitor's track table. A
    // non-null result therefore also proves that m.tracks[owner] is a valid index, and the callers
    // below rely on that.
    TrackChannel* channelOf(std::int32_t owner) noexcept
    {
        if (owner < 0 || static_cast<std::size_t>(owner) >= e.channels.size()
            || static_cast<std::size_t>(owner) >= LiveMidiMonitor::maxTracks)
            return nullptr;
        return e.channels[static_cast<std::size_t>(owner)].get();
    }
    void refreshSlot(std::size_t slot) noexcept;
    void resetState(MonitorSessionState& s, MidiMonitorHandle handle) noexcept;
    void handleEvent(const MidiInputCommand& command) noexcept;
    void playMonitorNote(MonitorSessionState& s, std::int32_t note, std::int32_t velocity, bool retrigger) noexcept;
    void releaseInstrumentNote(MonitorSessionState& s, std::int32_t note) noexcept;
    void releaseMonitorNote(MonitorSessionState& s, std::int32_t port, std::int32_t note) noexcept;
    void releaseMonitorPort(MonitorSessionState& s, std::int32_t port) noexcept;
    void setMonitorAudible(MonitorSessionState& s, bool audible) noexcept;
    bool controllerIsAutomated(const TrackChannel& c, bool pitchBend, std::int32_t number) const noexcept;
    // Non-zero while playback has this key down on the instrument. Live notes then neither strike
    // nor release the instrument's key, because either would disturb the note the song is playing.
    bool playbackHolds(const TrackChannel& c, std::int32_t note) const noexcept
    {
        return c.sent.keyDownByPitch[static_cast<std::size_t>(note)] != 0;
    }
    void sendToInstrument(std::int32_t owner, const juce::MidiMessage& message) noexcept;
    void logController(MonitorSessionState& s, std::int32_t number, std::int32_t value, bool pitchBend) noexcept;
    void touch(std::int32_t owner) noexcept;
    void syncSourceNote(const MonitorSessionState& s, std::int32_t note) noexcept;
    void syncSourcePedal(const MonitorSessionState& s) noexcept;
    // The engine's MIDI history keeps what the sessions applied (notes and controllers).
    void recordMidiHistoryEvent(const LiveMidiEvent& event, MidiMonitorHandle handle, bool applied) noexcept;
    // MIDI takes meet the sessions here.
    void captureMidiTakeEvent(const LiveMidiEvent& event, MidiMonitorHandle handle, bool applied) noexcept
    {
        e.liveInput.takes().captureEvent(e, event, applied, handle);
    }

    ArrangementEngine::Impl& e;
    LiveMidiMonitor& m;
};

// Each handled event may come here twice: once on arrival with `applied` false, and again if the
// session applied it. The first call keeps pressure and program changes, the second keeps notes,
// controllers and bends, so an event is not written twice.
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
    record.targetChannel = c != nullptr ? c->midiChannel : event.channel;
    record.number = event.number;
    record.value = event.type == noteOffType ? 0 : event.value;
    // A time of 0 means "now", so the record takes the current block time instead.
    record.time = event.time > 0.0 ? event.time : e.currentTime;
    record.flagA = event.suppressControl ? 1 : 0;
    record.flagB = event.capturable ? 1 : 0;
    e.writeHistoryEvent(record, e.transportPosition, e.playheadBeats(), false, handle, event.port, event.type);
}

// Rebuilds one note's entry in the session's source state from all its ports. The entry carries
// the loudest velocity and a flag that is set when only the pedal holds the note. With port 0
// pedal-held at velocity 80 and port 3 pressed at 100, the entry is note 60, 100, false. Call it
// after changing held or velocity, since it reads both.
void MonitorPass::syncSourceNote(const MonitorSessionState& s, std::int32_t note) noexcept
{
    if (s.handle == 0)
        return;
    LiveMidiSourceState& source = m.sources[monitorHandleSlot(s.handle)];
    std::uint8_t velocity = 0;
    bool held = false, keyDown = false;
    for (std::size_t port = 0; port < MonitorSessionState::ports; ++port) {
        // 0 is not held, 1 is key down, 2 is key lifted but kept by the port's pedal.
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
            // With the list full the note goes unlisted; it still sounds and is still counted in
            // s.held.
            if (source.heldCount >= source.held.size())
                return;
            ++source.heldCount;
        }
        source.held[at] = {static_cast<std::uint8_t>(note), std::max<std::uint8_t>(velocity, 1), !keyDown};
    } else if (at < source.heldCount) {
        // Closing the gap keeps the remaining notes in the order they were struck.
        for (std::uint32_t k = at + 1; k < source.heldCount; ++k)
            source.held[k - 1] = source.held[k];
        --source.heldCount;
    }
}

// The source has one pedal flag for the whole session, so lifting the pedal on one port leaves it
// set while another port's pedal is down.
void MonitorPass::syncSourcePedal(const MonitorSessionState& s) noexcept
{
    if (s.handle == 0)
        return;
    m.sources[monitorHandleSlot(s.handle)].sustainDown =
        std::any_of(s.pedal.begin(), s.pedal.end(), [](bool down) { return down; });
}

// Gives the slot's state to a new handle, or empties it for handle 0. It sends no note-offs and
// does not lower the track's reference counts, so refreshSlot releases the old session's notes
// first.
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
    // -1 marks a controller that has not been seen, since 0 is a valid controller value.
    for (auto& row : source.controllers)
        row.fill(-1);
}

// Brings the audio thread's copy of one slot in line with the handle published for it. Opening,
// closing and replacing a session all show up here as a handle that differs from s.handle; that
// difference is what triggers the release of the old session's notes.
void MonitorPass::refreshSlot(std::size_t slot) noexcept
{
    MidiMonitorHandle handle = m.handles[slot].load(std::memory_order_acquire);
    if (handle != 0) {
        const std::int32_t own = m.scheduleTrack[slot].load(std::memory_order_relaxed);
        // scheduleTrack is the track the session was opened on, which for a pad differs from the
        // owner that plays it. Freezing the pad's own track therefore ends the session too.
        const bool missing = own < 0 || static_cast<std::size_t>(own) >= e.channels.size()
            || e.channels[static_cast<std::size_t>(own)]->frozen;
        // close fails if another thread has changed the slot meanwhile; the handle read above is
        // then used for this pass and the next refresh sees the change.
        if (missing && m.close(handle))
            handle = 0;
    }
    MonitorSessionState& s = m.sessions[slot];
    if (s.handle != handle) {
        // This must run before resetState, while s still names the old owner and its held notes.
        // Otherwise the old track's reference counts would stay raised and its notes would keep
        // sounding.
        if (s.handle != 0)
            for (std::int32_t port = 0; port < static_cast<std::int32_t>(MonitorSessionState::ports); ++port)
                releaseMonitorPort(s, port);
        m.sources[slot].identity = 0;
        resetState(s, handle);
    }
    if (handle == 0)
        return;
    // Comparing with the handle, not with a plain flag, means a mark left by an earlier session in
    // this slot cannot make a new one audible. Turning audible also strikes the notes already
    // held.
    setMonitorAudible(s, m.audibleHandles[slot].load(std::memory_order_acquire) == handle);
    if (TrackChannel* c = channelOf(s.owner)) {
        MonitorTrackState& t = m.tracks[static_cast<std::size_t>(s.owner)];
        t.open = true;
        c->receivesLiveMidi = true;
        if (s.audible)
            t.monitored = true;
    }
}

// Recomputes the per-track flags from nothing: clears them, lets each open slot set its owner's,
// then withdraws receivesLiveMidi from tracks no session claimed. Several sessions may share a
// track, so one closing must not clear the flag for the others.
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

// Holds the channel's tail for at least ten seconds after a live event, 480000 frames at 48 kHz.
// The max keeps a longer hold that is already set.
void MonitorPass::touch(std::int32_t owner) noexcept
{
    if (TrackChannel* c = channelOf(owner))
        c->tailHoldFrames = std::max(c->tailHoldFrames, static_cast<std::int64_t>(e.sampleRate * 10.0));
}

// Queues a message in the owner's live buffer, which mergeLiveMidi later moves into the
// instrument's input. The owner is not checked here, so callers must have had a channel from
// channelOf first.
void MonitorPass::sendToInstrument(std::int32_t owner, const juce::MidiMessage& message) noexcept
{
    juce::MidiBuffer& midi = m.tracks[static_cast<std::size_t>(owner)].midi;
    // A full buffer drops the message rather than grow on the audio thread.
    if (static_cast<std::size_t>(midi.data.size() + message.getRawDataSize()) + 16 <= LiveMidiMonitor::trackMidiBytes)
        midi.addEvent(message, 0);
}

// Starts a note on the owner's track, where `references` counts the holders of each pitch over all
// audible sessions and ports. The built-in voices are struck if no other live holder has the
// pitch; the instrument is struck if playback does not hold it either. `retrigger` means this port
// already holds the note, so its reference exists and is not counted again.
void MonitorPass::playMonitorNote(MonitorSessionState& s, std::int32_t note, std::int32_t velocity,
                                  bool retrigger) noexcept
{
    TrackChannel* c = channelOf(s.owner);
    if (c == nullptr)
        return;
    std::int32_t& references = m.tracks[static_cast<std::size_t>(s.owner)].references[static_cast<std::size_t>(note)];
    // On a retrigger one reference is the caller's own, so another holder exists only above 1. For
    // a first strike any reference at all is someone else's.
    const std::int32_t threshold = retrigger ? 1 : 0;
    const bool elsewhere = references > threshold || playbackHolds(*c, note);
    // The tag sets live voices apart by pitch, so that releaseBuiltinVoicesNote ends the voices
    // started here and leaves those of the same pitch with another tag.
    const std::int32_t tag = note + LiveMidiMonitor::voiceTagBase;
    if (references <= threshold) {
        if (retrigger)
            releaseBuiltinVoicesNote(*c, note, tag);
        // Or-ing in 1 keeps the seed from being zero.
        const auto seed = (static_cast<std::uint32_t>(e.sampleClock) + static_cast<std::uint32_t>(s.handle)) | 1u;
        builtinNoteOn(*c, note, velocity, seed, tag);
    }
    if (!retrigger) {
        // notesHeld counts sounding pitches per track, not holders, so it moves only when a
        // pitch's count leaves or returns to zero.
        if (references == 0)
            ++m.notesHeld;
        ++references;
    }
    if (!elsewhere) {
        // The instrument still has the key down from the first strike; the note-off ends that
        // strike before the new one.
        if (retrigger)
            sendToInstrument(s.owner, juce::MidiMessage::noteOff(c->midiChannel, note));
        sendToInstrument(
            s.owner,
            juce::MidiMessage::noteOn(c->midiChannel, note, static_cast<juce::uint8>(std::clamp(velocity, 1, 127))));
    }
}

// Drops one holder of a pitch. With two holders the count goes from 2 to 1 and nothing is sent;
// the last holder takes it to 0, which releases the tagged voices and lifts the instrument's key,
// unless playback has that key down.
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
    if (references == 0 && !playbackHolds(*c, note))
        sendToInstrument(s.owner, juce::MidiMessage::noteOff(c->midiChannel, note));
}

// Ends one port's hold on a note, whether the key or the pedal kept it. The sound stops through
// the track's reference count, while the history and the take get a note-off once no port of the
// session holds the pitch, matching the note-on they got from the first port.
void MonitorPass::releaseMonitorNote(MonitorSessionState& s, std::int32_t port, std::int32_t note) noexcept
{
    auto& held = s.held[static_cast<std::size_t>(port)];
    if (held[static_cast<std::size_t>(note)] == 0)
        return;
    // Cleared first, because syncSourceNote and the scan of the ports below must no longer find
    // this hold.
    held[static_cast<std::size_t>(note)] = 0;
    s.velocity[static_cast<std::size_t>(port)][static_cast<std::size_t>(note)] = 0;
    syncSourceNote(s, note);
    if (s.audible)
        releaseInstrumentNote(s, note);
    for (const auto& row : s.held)
        if (row[static_cast<std::size_t>(note)] != 0)
            return;
    const TrackChannel* c = channelOf(s.owner);
    // The note-off is built here because a release may come from a lifted pedal, a closed session
    // or an all-notes-off, where no matching note-off event exists. It is stamped with the current
    // block time.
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

// Releases pedal-held notes as well as pressed keys, then lifts the port's pedal. Other ports of
// the session keep their notes.
void MonitorPass::releaseMonitorPort(MonitorSessionState& s, std::int32_t port) noexcept
{
    for (std::int32_t note = 0; note < 128; ++note)
        releaseMonitorNote(s, port, note);
    s.pedal[static_cast<std::size_t>(port)] = false;
    syncSourcePedal(s);
}

// Strikes or releases all held notes when the session's sound is switched, so a key held through
// the change starts or stops at once. Two ports holding one pitch add two references but cause one
// strike. The held table is left alone, so a muted session still tracks its keys.
void MonitorPass::setMonitorAudible(MonitorSessionState& s, bool audible) noexcept
{
    if (s.audible == audible)
        return;
    for (std::size_t port = 0; port < MonitorSessionState::ports; ++port)
        for (std::int32_t note = 0; note < 128; ++note) {
            if (s.held[port][static_cast<std::size_t>(note)] == 0)
                continue;
            // `retrigger` is false because a muted session owns no references; each hold has to
            // add its own here.
            if (audible)
                playMonitorNote(s, note, std::max<std::int32_t>(1, s.velocity[port][static_cast<std::size_t>(note)]),
                                false);
            else
                releaseInstrumentNote(s, note);
        }
    s.audible = audible;
}

// True when the track's schedule has a lane in read mode, with at least one point, for this
// controller or for pitch bend. `number` is ignored for a bend. A channel without a schedule track
// has no automation.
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

// Keeps the session's controller moves in order, folding a run of the same controller into its
// latest value: controller 1 at 10, 20, 30 leaves one entry of 30, while controllers 1, 7, 1 leave
// three. Once the log is full, further entries are dropped and logOverflowed records it.
void MonitorPass::logController(MonitorSessionState& s, std::int32_t number, std::int32_t value,
                                bool pitchBend) noexcept
{
    if (s.logCount > 0) {
        MonitorLogEntry& last = s.log[static_cast<std::size_t>(s.logCount - 1)];
        const bool sameKind = (last.pitchBend != 0) == pitchBend;
        // Controllers 96 and 97 are MIDI's data increment and decrement. Each message is one step,
        // so merging two would lose a step.
        if (sameKind && (pitchBend || (last.number == number && number != 96 && number != 97))) {
            last.value = value;
            return;
        }
    }
    if (s.logCount >= MonitorSessionState::logCapacity) {
        s.logOverflowed = true;
        return;
    }
    s.log[static_cast<std::size_t>(s.logCount++)] = {pitchBend ? 0 : number, value,
                                                     pitchBend ? std::uint8_t{1} : std::uint8_t{0}};
}

// Applies one event to its session: updates the held notes, pedals and log, sounds it if the
// session is audible, and passes it to the history and the take. Events whose session has closed,
// or whose track cannot be found, are counted as refused.
void MonitorPass::handleEvent(const MidiInputCommand& command) noexcept
{
    const MidiMonitorHandle handle = command.session;
    const std::size_t slot = monitorHandleSlot(handle);
    if (handle == 0 || !m.holds(handle)) {
        m.refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A session opened since the last refresh has a published handle but no state here yet, so its
    // first event sets the slot up. refreshSlot may also close the session, which is why the
    // handle is compared again below.
    if (m.sessions[slot].handle != handle)
        refreshSlot(slot);
    MonitorSessionState& s = m.sessions[slot];
    TrackChannel* c = channelOf(s.owner);
    if (s.handle != handle || c == nullptr) {
        m.refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const LiveMidiEvent& event = command.event;
    const auto port = static_cast<std::size_t>(std::clamp(event.port, 0, 16));
    // For controller events this same clamped value is the controller number, and for program
    // changes the program.
    const std::int32_t note = std::clamp(event.number, 0, 127);
    const std::int32_t channel = c->midiChannel;
    // Writes just pressure and program changes; the other kinds are written below, at the point
    // where they are applied.
    recordMidiHistoryEvent(event, handle, false);

    switch (event.type) {
    case noteOnType:
        // In MIDI a note-on with velocity 0 is a note-off, so it falls through to that case.
        if (event.value > 0) {
            std::uint8_t& held = s.held[port][static_cast<std::size_t>(note)];
            // Read before `held` is set below; afterwards a first strike would look like a
            // retrigger.
            const bool retrigger = held != 0;
            // The history and the take see a pitch once per session. If another port already holds
            // it, this strike sounds or adds a reference but is not recorded as a new note.
            bool elsewhere = false;
            for (std::size_t p = 0; p < MonitorSessionState::ports; ++p)
                elsewhere = elsewhere || (p != port && s.held[p][static_cast<std::size_t>(note)] != 0);
            if (s.audible)
                playMonitorNote(s, note, event.value, retrigger);
            held = 1;
            s.velocity[port][static_cast<std::size_t>(note)] =
                static_cast<std::uint8_t>(std::clamp(event.value, 1, 127));
            syncSourceNote(s, note);
            if (!elsewhere) {
                captureMidiTakeEvent(event, handle, true);
                recordMidiHistoryEvent(event, handle, true);
            }
            break;
        }
        [[fallthrough]];
    case noteOffType:
        // Passed as unapplied: this reports the key being lifted, while releaseMonitorNote sends
        // an applied note-off when the note really ends, which a pedal can delay.
        captureMidiTakeEvent(event, handle, false);
        if (s.held[port][static_cast<std::size_t>(note)] != 0) {
            if (s.pedal[port]) {
                // The note keeps its reference and goes on sounding until this port's pedal lifts.
                s.held[port][static_cast<std::size_t>(note)] = 2;
                syncSourceNote(s, note);
            } else {
                releaseMonitorNote(s, static_cast<std::int32_t>(port), note);
            }
        }
        break;
    case controllerType:
        // MIDI's all sound off and all notes off. They act on the sending port, and neither is
        // logged nor sent on to the instrument.
        if (event.number == 120 || event.number == 123) {
            releaseMonitorPort(s, static_cast<std::int32_t>(port));
            break;
        }
        if (event.number == 64 || event.number == 121) {
            // The pedal reaches a take as controller 64 events, so that the take keeps
            // them and the key lengths; the sessions play it themselves.
            captureMidiTakeEvent(event, handle, event.number == 64);
            // Values from 64 count as down, so 63 lifts the pedal and 64 presses it. Controller
            // 121, reset all controllers, lifts it whatever its value.
            s.pedal[port] = event.number == 64 && event.value >= 64;
            syncSourcePedal(s);
            if (!s.pedal[port])
                for (std::int32_t n = 0; n < 128; ++n)
                    if (s.held[port][static_cast<std::size_t>(n)] == 2)
                        releaseMonitorNote(s, static_cast<std::int32_t>(port), n);
            // A controller reset also returns the bend, unless automation is driving it. The value
            // comes from the channel's `sent` state, so a live reset goes back to the bend
            // recorded there and not necessarily to the centre, 8192.
            if (event.number == 121 && !controllerIsAutomated(*c, true, 0)) {
                const std::int32_t rest = std::clamp(c->sent.pitchBend, 0, 16383);
                if (s.audible && !event.suppressControl) {
                    sendToInstrument(s.owner, juce::MidiMessage::pitchWheel(channel, rest));
                    applyMonitorPitchBend(*c, rest);
                }
                logController(s, 0, rest, true);
                // The log, history and take receive the reset as an ordinary bend, with the
                // event's own port, channel and time.
                LiveMidiEvent bend = event;
                bend.type = pitchBendType;
                bend.number = 0;
                bend.value = rest;
                recordMidiHistoryEvent(bend, handle, true);
                captureMidiTakeEvent(bend, handle, true);
            }
            break;
        }
        [[fallthrough]];
    case pitchBendType: {
        // Controllers without special handling share this case with bends. For a bend the event's
        // number has no meaning, so the log stores 0.
        const bool bend = event.type == pitchBendType;
        const bool automated = controllerIsAutomated(*c, bend, event.number);
        if (s.audible && !event.suppressControl && !automated) {
            if (bend) {
                sendToInstrument(s.owner, juce::MidiMessage::pitchWheel(channel, std::clamp(event.value, 0, 16383)));
                applyMonitorPitchBend(*c, event.value);
            } else {
                sendToInstrument(s.owner, juce::MidiMessage::controllerEvent(channel, note, event.value));
                builtinVoicesControllerChange(*c, note, event.value);
            }
        }
        // Automation wins over a live move: the move is not sent, logged or written to the
        // history, and the take receives it as unapplied. A muted session changes nothing audible,
        // so its moves are kept even on an automated controller.
        if (s.audible && automated) {
            captureMidiTakeEvent(event, handle, false);
        } else {
            logController(s, bend ? 0 : note, event.value, bend);
            // Indexed by the channel the event arrived on, not the track's: channel 1 is row 0 and
            // channel 16 is row 15. Bends have no place in this table.
            if (!bend)
                m.sources[slot]
                    .controllers[static_cast<std::size_t>((event.channel - 1) & 15)][static_cast<std::size_t>(note)] =
                    static_cast<std::int16_t>(event.value);
            recordMidiHistoryEvent(event, handle, true);
            captureMidiTakeEvent(event, handle, true);
        }
        break;
    }
    // These are sent on but not entered in the controller log, and the take receives them as
    // unapplied. A program change also leaves a mark on the session, even when the session is
    // muted.
    case polyPressureType:
    case channelPressureType:
    case programChangeType:
        if (s.audible && !event.suppressControl) {
            if (event.type == polyPressureType)
                sendToInstrument(s.owner, juce::MidiMessage::aftertouchChange(channel, note, event.value));
            else if (event.type == channelPressureType)
                sendToInstrument(s.owner, juce::MidiMessage::channelPressureChange(channel, event.value));
            else
                sendToInstrument(s.owner, juce::MidiMessage::programChange(channel, note));
        }
        if (event.type == programChangeType)
            s.programChanged = true;
        captureMidiTakeEvent(event, handle, false);
        break;
    default:
        break;
    }
    // Any handled event of an audible session extends the tail, including a note-off, so the
    // release can ring out.
    if (s.audible)
        touch(s.owner);
}

// Applies the queued events that are due and returns how many frames may be rendered before the
// next one. An event 5 ms ahead at 48 kHz is 240 frames away, so a proposed 512 becomes 240; the
// event stays queued and is due at the next sub-block's start. The loop is bounded by the queue's
// size, so busy producers cannot hold up the block.
std::int64_t MonitorPass::drain(std::int64_t proposed) noexcept
{
    const double now = e.currentTime;
    MidiTakeCapture& takes = e.liveInput.takes();
    takes.reexaminePending(e);
    for (std::size_t step = 0; step < LiveMidiMonitor::queueSlots; ++step) {
        takes.checkStop(e, m.readPosition);
        const std::uint64_t read = m.readPosition;
        MidiInputQueueSlot& cell = m.queue[read % LiveMidiMonitor::queueSlots];
        // A cell holds a finished command when its sequence is one past the read position. A
        // producer that has claimed the cell but is still writing also stops the loop here, which
        // keeps the events in order.
        if (cell.sequence.load(std::memory_order_acquire) != read + 1)
            break;
        const MidiInputCommand& queued = cell.command;
        // Events of closed sessions are not waited for; they go on to handleEvent, which refuses
        // them, so they cannot hold back the events behind them.
        if (queued.kind == 0 && m.holds(queued.session) && queued.event.time > now) {
            const double ahead = queued.event.time - now;
            // An event this far ahead would block the queue for everyone. It is dropped and its
            // session closed; the refresh then releases the notes whose note-offs may no longer
            // arrive.
            if (ahead > 2.0) {
                // Copied before the cell is handed back, because a producer may overwrite `queued`
                // from that moment on.
                const MidiMonitorHandle session = queued.session;
                cell.sequence.store(read + LiveMidiMonitor::queueSlots, std::memory_order_release);
                m.readPosition = read + 1;
                m.refused.fetch_add(1, std::memory_order_relaxed);
                m.close(session);
                refreshSlot(monitorHandleSlot(session));
                continue;
            }
            // Within half a frame it is due now; a zero-length sub-block would stall.
            const auto frames = static_cast<std::int64_t>(std::llround(ahead * e.sampleRate));
            if (frames >= 1)
                return std::min(frames, proposed);
        }
        // Copied for the same reason: the release store below gives the cell to the producers
        // while the command is still needed.
        const MidiInputCommand command = queued;
        cell.sequence.store(read + LiveMidiMonitor::queueSlots, std::memory_order_release);
        m.readPosition = read + 1;
        // A non-zero kind is a request to begin a take. It travels in the same queue as the notes,
        // so it takes effect at its place among them.
        if (command.kind != 0) {
            takes.onBeginCommand(e, command);
            continue;
        }
        // Late means more than half a frame in the past. A time of 0 asks for "now" and is not
        // counted.
        if (command.event.time > 0.0 && command.event.time < now - 0.5 / e.sampleRate)
            m.late.fetch_add(1, std::memory_order_relaxed);
        handleEvent(command);
    }
    takes.checkStop(e, m.readPosition);
    return proposed;
}

// Empties the queue without playing anything. Begin commands are reported to the takes and to the
// audio capture they carry, with the last capture status or 1 if none is set, so neither goes on
// waiting for a start.
void MonitorPass::flush() noexcept
{
    for (std::size_t step = 0; step < LiveMidiMonitor::queueSlots; ++step) {
        const std::uint64_t read = m.readPosition;
        MidiInputQueueSlot& cell = m.queue[read % LiveMidiMonitor::queueSlots];
        if (cell.sequence.load(std::memory_order_acquire) != read + 1)
            break;
        if (cell.command.kind != 0) {
            e.liveInput.takes().dropQueuedBegin(cell.command.takeIdentity);
            e.liveInput.audio().dropQueued(cell.command.audioCapture,
                                           e.liveInput.lastCaptureStatus != 0 ? e.liveInput.lastCaptureStatus : 1);
        }
        cell.sequence.store(read + LiveMidiMonitor::queueSlots, std::memory_order_release);
        m.readPosition = read + 1;
    }
}

// Copies the bits unchanged, so the snapshot can hold doubles in its 64-bit atomic words.
double wordToDouble(std::uint64_t word) noexcept
{
    return std::bit_cast<double>(word);
}

std::uint64_t doubleToWord(double value) noexcept
{
    return std::bit_cast<std::uint64_t>(value);
}

} // namespace

// ---- the monitor's storage ------------------------------------------------------------

LiveMidiMonitor::LiveMidiMonitor()
{
    // A sequence equal to the position means the cell is free for that position, so cell k starts
    // out ready for the k-th push.
    for (std::size_t k = 0; k < queueSlots; ++k)
        queue[k].sequence.store(k, std::memory_order_relaxed);
    // -1 means events keep their own note number; a value from 0 up replaces it.
    for (auto& pitch : fixedPitch)
        pitch.store(-1, std::memory_order_relaxed);
    for (auto& track : scheduleTrack)
        track.store(-1, std::memory_order_relaxed);
}

// Resets the monitor when the graph is unloaded. It writes sessions, tracks and readPosition,
// which are plain data of the audio thread, so it must not run alongside a block.
void LiveMidiMonitor::clearAll() noexcept
{
    for (auto& handle : handles)
        handle.store(0, std::memory_order_release);
    for (auto& handle : audibleHandles)
        handle.store(0, std::memory_order_relaxed);
    for (LiveMidiSourceState& source : sources)
        source.identity = 0;
    for (MonitorSessionState& s : sessions) {
        s.handle = 0;
        s.owner = -1;
        s.audible = false;
        for (auto& row : s.held)
            row.fill(0);
        s.pedal.fill(false);
        s.logCount = 0;
        s.logOverflowed = false;
        s.programChanged = false;
    }
    for (MonitorTrackState& t : tracks) {
        t.references.fill(0);
        t.monitored = false;
        t.open = false;
        t.midi.clear();
    }
    notesHeld = 0;
    // The queue is emptied by reading past its commands instead of resetting its counters. A
    // producer may be inside push at that moment, and the sequence numbers must go on matching
    // writePosition.
    for (std::size_t step = 0; step < queueSlots; ++step) {
        MidiInputQueueSlot& cell = queue[readPosition % queueSlots];
        if (cell.sequence.load(std::memory_order_acquire) != readPosition + 1)
            break;
        cell.sequence.store(readPosition + queueSlots, std::memory_order_release);
        ++readPosition;
    }
}

// Clears the slot if it still holds exactly this handle, and returns whether this call did so. A
// late close with an old handle therefore cannot end a newer session in the same slot. The notes
// are released when the audio thread next refreshes the slot.
bool LiveMidiMonitor::close(MidiMonitorHandle handle) noexcept
{
    if (handle == 0)
        return false;
    std::uint64_t expected = handle;
    return handles[monitorHandleSlot(handle)].compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool LiveMidiMonitor::holds(MidiMonitorHandle handle) const noexcept
{
    return handle != 0 && handles[monitorHandleSlot(handle)].load(std::memory_order_acquire) == handle;
}

// Adds a command from any thread without locking. A producer claims a position by advancing
// writePosition, fills the cell, then publishes it with sequence = position + 1. The reader hands
// it back with position + queueSlots, the value the next lap's producer expects.
bool LiveMidiMonitor::push(const MidiInputCommand& command) noexcept
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::uint64_t position = writePosition.load(std::memory_order_acquire);
        MidiInputQueueSlot& cell = queue[position % queueSlots];
        const std::uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
        if (sequence == position) {
            if (writePosition.compare_exchange_weak(position, position + 1, std::memory_order_acq_rel)) {
                cell.command = command;
                // The release store must follow the copy; the reader takes the command as soon as
                // it sees this value.
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (sequence < position) {
            break; // full
        }
    }
    queueFull.fetch_add(1, std::memory_order_relaxed);
    // The lost event might have been a note-off. Closing the session makes the audio thread
    // release all its notes, so none is left hanging.
    close(command.session);
    return false;
}

// Publishes the snapshot under a sequence counter that is odd while the words are changing: 4
// becomes 5, the words are stored, then it becomes 6. The counter is raised with a plain load and
// store, so there may be one writer at a time. The order of the words must match the indices in
// readSnapshot.
void LiveMidiMonitor::writeSnapshot(const TransportSnapshot& v) noexcept
{
    const std::uint64_t begin = snapshotSequence.load(std::memory_order_relaxed) + 1;
    snapshotSequence.store(begin, std::memory_order_relaxed);
    // Keeps the word stores from becoming visible ahead of the odd counter; otherwise a reader
    // could accept a mix of two snapshots.
    std::atomic_thread_fence(std::memory_order_release);
    const std::uint64_t flags =
        (v.valid ? 1u : 0u) | (v.playing ? 2u : 0u) | (v.looping ? 4u : 0u) | (v.fallbackClock ? 8u : 0u);
    const std::array<std::uint64_t, snapshotWords> words = {
        v.graphIdentity,
        v.scheduleRevision,
        v.transportSerial,
        v.deviceClock,
        doubleToWord(v.time),
        doubleToWord(v.sampleRate),
        doubleToWord(v.positionSeconds),
        doubleToWord(v.positionQuarterNotes),
        doubleToWord(v.tempo),
        doubleToWord(v.latencySeconds),
        doubleToWord(v.blockDuration),
        flags,
    };
    for (std::size_t i = 0; i < snapshotWords; ++i)
        snapshot[i].store(words[i], std::memory_order_relaxed);
    snapshotSequence.store(begin + 1, std::memory_order_release);
}

// Copies the words and accepts them if the counter was even and unchanged throughout. After eight
// failed attempts it returns false and leaves `out` untouched, so a caller does not spin against
// the writer.
bool LiveMidiMonitor::readSnapshot(TransportSnapshot& out) const noexcept
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::uint64_t before = snapshotSequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        std::array<std::uint64_t, snapshotWords> words{};
        for (std::size_t i = 0; i < snapshotWords; ++i)
            words[i] = snapshot[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (snapshotSequence.load(std::memory_order_relaxed) != before)
            continue;
        out.graphIdentity = words[0];
        out.scheduleRevision = words[1];
        out.transportSerial = words[2];
        out.deviceClock = words[3];
        out.time = wordToDouble(words[4]);
        out.sampleRate = wordToDouble(words[5]);
        out.positionSeconds = wordToDouble(words[6]);
        out.positionQuarterNotes = wordToDouble(words[7]);
        out.tempo = wordToDouble(words[8]);
        out.latencySeconds = wordToDouble(words[9]);
        out.blockDuration = wordToDouble(words[10]);
        // A counter of 0 means nothing has been written yet: the read succeeds, but the snapshot
        // is marked invalid.
        out.valid = (words[11] & 1u) != 0 && before != 0;
        out.playing = (words[11] & 2u) != 0;
        out.looping = (words[11] & 4u) != 0;
        out.fallbackClock = (words[11] & 8u) != 0;
        return true;
    }
    return false;
}

// ---- hooks the block processor calls ----------------------------------------------------

LiveInputHooks::LiveInputHooks()
    : monitor(std::make_unique<LiveMidiMonitor>()),
      midiTakes(std::make_unique<MidiTakeCapture>()),
      audioTakes(std::make_unique<AudioTakeCapture>())
{}

LiveInputHooks::~LiveInputHooks() = default;

// Gives the engine a pointer to the source states and a callback holding the take object's raw
// pointer. Both belong to these hooks, so the engine must not use them after the hooks are gone.
// Until this is called the other hooks leave the block as it is.
void LiveInputHooks::attach(ArrangementEngine::Impl& owner) noexcept
{
    engine = &owner;
    owner.midiHistory.liveSources = monitor->sources.data();
    owner.midiTakeInProgress = [takes = midiTakes.get()] { return takes->inProgress(); };
}

void LiveInputHooks::finishPendingCaptures(std::int32_t status) noexcept
{
    // Set before the flush, which passes this status on to the audio captures still waiting in the
    // queue.
    lastCaptureStatus = status;
    audioTakes->setStatus(status);
    if (engine != nullptr) {
        midiTakes->abandon(*engine, status);
        MonitorPass(*engine, *monitor).flush();
    }
}

std::int64_t LiveInputHooks::applyCaptureRequests(std::int64_t frames) noexcept
{
    return engine == nullptr ? frames : MonitorPass(*engine, *monitor).drain(frames);
}

// Sessions are refreshed before the takes, so the takes see the slots as they stand for this
// block.
void LiveInputHooks::adoptLiveMidiRoutes() noexcept
{
    if (engine != nullptr) {
        MonitorPass(*engine, *monitor).refresh();
        midiTakes->refresh(*engine);
    }
}

// Copies the audio thread's clock and transport into the snapshot that other threads read, and
// that submitMonitorEvent checks event times against. Without a schedule the musical fields keep
// their defaults, but the snapshot still counts as valid because its clock is usable.
void LiveInputHooks::publishTransportSnapshot() noexcept
{
    if (engine == nullptr)
        return;
    const ArrangementEngine::Impl& e = *engine;
    TransportSnapshot v;
    if (e.currentSchedule != nullptr) {
        const ArrangementEngine::PreparedSchedule::Data& s = *e.currentSchedule;
        v.graphIdentity = s.graphGeneration;
        v.scheduleRevision = s.serial;
        v.positionQuarterNotes = scheduleBeatAtSample(s, e.transportPosition);
        // The timeline is asked in ticks, 960 to a quarter note: beat 2.5 is tick 2400.
        v.tempo = s.tempoTimeline.tempoAtTick(v.positionQuarterNotes * 960.0);
    }
    v.transportSerial = e.appliedTransportSerial;
    v.deviceClock = e.sampleClock;
    v.time = e.currentTime;
    v.sampleRate = e.sampleRate;
    v.positionSeconds = static_cast<double>(e.transportPosition) / e.sampleRate;
    // Graph latency in frames plus device latency in seconds: 480 frames at 48 kHz and a 5 ms
    // device give 0.015.
    v.latencySeconds = static_cast<double>(e.currentLatency.load(std::memory_order_relaxed)) / e.sampleRate
        + e.deviceOutputLatencySeconds;
    v.blockDuration = e.blockDuration;
    v.valid = true;
    // During a count-in the transport runs but the song does not, so it is reported as not
    // playing.
    v.playing = e.playing && e.countInElapsedFrames >= e.countInTotalFrames;
    v.looping = e.loopEnabled;
    v.fallbackClock = e.clockFromHighResolution;
    monitor->writeSnapshot(v);
}

// Moves a channel's live messages into its instrument input. They go in at offset 0 because drain
// ends sub-blocks where events fall due.
void LiveInputHooks::mergeLiveMidi(std::int32_t channel, juce::MidiBuffer& into) noexcept
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= LiveMidiMonitor::maxTracks)
        return;
    juce::MidiBuffer& live = monitor->tracks[static_cast<std::size_t>(channel)].midi;
    if (live.isEmpty())
        return;
    // The load reserves 64 KiB for each channel's instrument input.
    if (static_cast<std::size_t>(into.data.size() + live.data.size()) <= 64 * 1024)
        for (const juce::MidiMessageMetadata event : live)
            into.addEvent(event.data, event.numBytes, 0);
    // Cleared even when the messages did not fit, so they are dropped and not played late in a
    // following block.
    live.clear();
}

// Counts what audible sessions hold, including notes kept by the pedal; keys held in a muted
// session do not count.
bool LiveInputHooks::anyLiveNoteHeld() const noexcept
{
    return monitor->notesHeld > 0;
}

void LiveInputHooks::resetOnUnload() noexcept
{
    lastCaptureStatus = 1;
    audioTakes->setStatus(1);
    if (engine != nullptr) {
        // Must come before clearAll, which empties the queue without telling the takes or captures
        // about their begin commands.
        midiTakes->abandon(*engine, 1);
        // A begin command still queued ends its carried audio capture too, so that the
        // capture's writer thread does not wait for an audio thread that never comes.
        MonitorPass(*engine, *monitor).flush();
    }
    monitor->clearAll();
}

bool isTrackMonitored(const LiveMidiMonitor& monitor, std::int32_t track) noexcept
{
    return track >= 0 && static_cast<std::size_t>(track) < LiveMidiMonitor::maxTracks
        && monitor.tracks[static_cast<std::size_t>(track)].monitored;
}

// ---- the engine's session operations ----------------------------------------------------

MidiMonitorHandle ArrangementEngine::openMidiMonitor(const std::string& trackId, bool audible)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (!d.loaded.load(std::memory_order_acquire) || d.failureCode.load(std::memory_order_acquire) != 0)
        throw std::runtime_error("Load a working arrangement before enabling MIDI monitoring.");
    // songTrackCount stands for "not found", which also keeps channels beyond the song's tracks
    // from being chosen.
    std::size_t own = d.songTrackCount;
    for (std::size_t i = 0; i < d.songTrackCount && i < d.channels.size(); ++i)
        if (d.channels[i]->track.id == trackId) {
            own = i;
            break;
        }
    if (own >= d.songTrackCount || own >= d.channels.size())
        throw std::invalid_argument("The MIDI destination is unavailable.");
    // A drum pad track plays its pad's note through its kit's track.
    const TrackChannel& ownChannel = *d.channels[own];
    std::size_t owner = own;
    std::int32_t pitch = -1;
    if (ownChannel.kitSourceIndex >= 0 && ownChannel.track.kitPadNote >= 0) {
        owner = static_cast<std::size_t>(ownChannel.kitSourceIndex);
        pitch = std::clamp(ownChannel.track.kitPadNote, 0, 127);
    }
    // The owner has room for 0 to 63 in the handle, so a higher index would spill into the serial.
    if (owner > 63 || owner >= d.channels.size() || owner >= d.songTrackCount || !canTakeLiveMidi(*d.channels[owner]))
        throw std::invalid_argument("Select an unfrozen MIDI instrument track for monitoring.");
    LiveMidiMonitor& m = d.liveInput.midi();
    std::size_t slot = LiveMidiMonitor::sessionSlots;
    for (std::size_t s = 0; s < LiveMidiMonitor::sessionSlots && slot == LiveMidiMonitor::sessionSlots; ++s)
        if (m.handles[s].load(std::memory_order_acquire) == 0)
            slot = s;
    if (slot == LiveMidiMonitor::sessionSlots)
        throw std::runtime_error("Release an existing MIDI monitor before adding another input owner.");
    if (m.nextSerial > LiveMidiMonitor::maxSerial)
        throw std::runtime_error("MIDI monitor session limit reached.");
    // Packs serial, owner and slot: serial 5, owner 3 and slot 2 give 40960 + 384 + 2 = 41346. The
    // serial makes each handle new, so one kept from a closed session does not match a later
    // session in the same slot.
    const MidiMonitorHandle handle = m.nextSerial * 8192 + owner * 128 + slot;
    // The owner's live MIDI buffer is made by its first session, before the handle is
    // published: engines that are never played live (offline renders) keep none. Until
    // then the audio thread only reads the buffer's (zero) length.
    m.tracks[owner].midi.ensureSize(LiveMidiMonitor::trackMidiBytes);
    ++m.nextSerial;
    m.fixedPitch[slot].store(pitch, std::memory_order_relaxed);
    m.scheduleTrack[slot].store(static_cast<std::int32_t>(own), std::memory_order_relaxed);
    m.audibleHandles[slot].store(audible ? handle : 0, std::memory_order_relaxed);
    // The release store comes last: a thread that acquires this handle also sees the pitch, track
    // and audible mark stored above.
    m.handles[slot].store(handle, std::memory_order_release);
    return handle;
}

// Withdraws the handle and returns at once. Events still queued for the session are refused, and
// its held notes end at the audio thread's next refresh.
void ArrangementEngine::closeMidiMonitor(MidiMonitorHandle handle) noexcept
{
    pimpl->liveInput.midi().close(handle);
}

// Records the wish; held notes start or stop when the audio thread next refreshes the slot.
// Returns false for a session that is not open.
bool ArrangementEngine::setMidiMonitorAudible(MidiMonitorHandle handle, bool audible) noexcept
{
    if (!isMidiMonitorOpen(handle))
        return false;
    pimpl->liveInput.midi().audibleHandles[monitorHandleSlot(handle)].store(audible ? handle : 0,
                                                                            std::memory_order_release);
    return true;
}

// Also false while the engine is unloaded or playback has failed, even if the slot still holds the
// handle.
bool ArrangementEngine::isMidiMonitorOpen(MidiMonitorHandle handle) const noexcept
{
    const Impl& d = *pimpl;
    return handle != 0 && d.loaded.load(std::memory_order_acquire) && d.failureCode.load(std::memory_order_acquire) == 0
        && d.liveInput.midi().holds(handle);
}

// Compares the tracks that sound the notes, so sessions on two pads of one kit count as sharing a
// track.
bool ArrangementEngine::monitorsShareTrack(MidiMonitorHandle first, MidiMonitorHandle second) const noexcept
{
    return isMidiMonitorOpen(first) && isMidiMonitorOpen(second)
        && monitorHandleOwner(first) == monitorHandleOwner(second);
}

// Checks an event and queues it for the audio thread; it may be called from MIDI input threads.
// Returns false and counts a refusal if a field is out of range, the session is not open, the time
// is too far ahead or the queue is full. A full queue also closes the session.
bool ArrangementEngine::submitMonitorEvent(MidiMonitorHandle handle, const LiveMidiEvent& event) noexcept
{
    LiveMidiMonitor& m = pimpl->liveInput.midi();
    const auto refuse = [&m] {
        m.refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    };
    const bool bend = event.type == pitchBendType;
    if (event.type < noteOnType || event.type > programChangeType || !isMidiMonitorOpen(handle) || event.port < 0
        || event.port > 16 || event.channel < 1 || event.channel > 16 || event.number < 0 || event.number > 127
        || event.value < 0 || event.value > (bend ? 16383 : 127)
        || (event.type == channelPressureType && event.number != 0)
        || (event.type == programChangeType && event.value != 0) || !std::isfinite(event.time) || event.time < 0.0)
        return refuse();
    // Time 0 means "as soon as possible" and needs no clock. Other times may lie at most two
    // seconds past the audio clock, or past the system clock while no valid snapshot exists. Past
    // times are accepted and counted as late when drained.
    if (event.time != 0.0) {
        const double clock = highResolutionSeconds();
        TransportSnapshot snapshot;
        const bool valid = m.readSnapshot(snapshot) && snapshot.valid;
        if (!valid) {
            if (event.time > clock + 2.0)
                return refuse();
        } else if (event.time > snapshot.time + 2.0) {
            // If blocks stop while the high-resolution clock is in use, the snapshot grows old and
            // fresh events look far ahead. With a snapshot at 10 s, a clock at 15 s and an event
            // at 15.001 s, the event is accepted because it is close to the real clock.
            const bool stalledFallback =
                snapshot.fallbackClock && snapshot.time < clock - 2.0 && std::abs(event.time - clock) <= 2.0;
            if (!stalledFallback)
                return refuse();
        }
    }
    MidiInputCommand command;
    command.kind = 0;
    command.session = handle;
    command.event = event;
    // A pad session turns each note into its pad's note, whichever key was played. Controllers and
    // bends keep their numbers.
    const std::int32_t pitch = m.fixedPitch[monitorHandleSlot(handle)].load(std::memory_order_relaxed);
    if (pitch >= 0 && (event.type == noteOnType || event.type == noteOffType || event.type == polyPressureType))
        command.event.number = pitch;
    if (!m.push(command))
        return refuse();
    m.accepted.fetch_add(1, std::memory_order_relaxed);
    return true;
}

TransportSnapshot ArrangementEngine::transportSnapshot() const noexcept
{
    TransportSnapshot snapshot;
    // Nothing consistent could be read, so the caller gets an invalid, stopped snapshot with a
    // tempo of 120 in place of zero.
    if (!pimpl->liveInput.midi().readSnapshot(snapshot))
        return TransportSnapshot{0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 120.0, 0.0, 0.0, false, false, false, false};
    // The words outlive the graph they describe, so the loaded flag decides whether they still
    // apply.
    snapshot.valid = snapshot.valid && pimpl->loaded.load(std::memory_order_acquire);
    return snapshot;
}

// Each counter is read on its own, so the four values may come from slightly different moments. An
// event lost to a full queue appears in both the refused and the queue-full counts.
MidiMonitorCounters ArrangementEngine::midiMonitorCounters() const noexcept
{
    const LiveMidiMonitor& m = pimpl->liveInput.midi();
    return {m.accepted.load(std::memory_order_relaxed), m.refused.load(std::memory_order_relaxed),
            m.late.load(std::memory_order_relaxed), m.queueFull.load(std::memory_order_relaxed)};
}

} // namespace velmora
