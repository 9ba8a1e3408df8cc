// The engine's MIDI monitor sessions: opening and closing them in the session table
// (message thread), and the events MIDI input threads submit into the queue, checked
// against the transport snapshot.

#include "engine/monitoring/live_midi_monitor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/arrangement/engine_impl.h"
#include "engine/monitoring/monitor_pass.h"

namespace velmora {

using namespace live_midi_detail;

namespace {

// Monitor sessions live in a fixed table of slots, and an open session is one whose handle stands
// in its slot. Opening resolves the track that really plays, fills the slot's fields and publishes
// the handle last. Input threads then submit events under that handle; each is checked for range
// and for a time too far ahead, given the pad's pitch if the session has one, and queued for the
// audio thread.
double highResolutionSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// Applied to the track that will play, which for a pad is its kit's track and not the one named by
// the caller.
bool canTakeLiveMidi(const TrackChannel& c) noexcept
{
    return c.track.kind == 0 && !c.frozen && !c.pannedLikeNode && !c.masterNode && !c.track.padOutputTrack;
}

} // namespace

// All checks come before the slot is written, so a call that throws publishes no handle and uses
// up no serial.
MidiMonitorHandle ArrangementEngine::openMidiMonitor(const std::string& trackId, bool audible)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (!d.loaded.load(std::memory_order_acquire) || d.failureCode.load(std::memory_order_acquire) != 0)
        throw std::runtime_error("Load a working arrangement before enabling MIDI monitoring.");
    // songTrackCount stands for not found; the test after the loop relies on it.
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
    // A pitch of -1 leaves played notes as they are; a pad session stores its pad's note instead.
    std::int32_t pitch = -1;
    if (ownChannel.kitSourceIndex >= 0 && ownChannel.track.kitPadNote >= 0) {
        owner = static_cast<std::size_t>(ownChannel.kitSourceIndex);
        pitch = std::clamp(ownChannel.track.kitPadNote, 0, 127);
    }
    // The handle has six bits for the owner, so track 63 is the last that can be monitored.
    if (owner > 63 || owner >= d.channels.size() || owner >= d.songTrackCount || !canTakeLiveMidi(*d.channels[owner]))
        throw std::invalid_argument("Select an unfrozen MIDI instrument track for monitoring.");
    LiveMidiMonitor& m = d.liveInput.midi();
    std::size_t slot = LiveMidiMonitor::sessionSlots;
    // A slot is free while its handle is 0; the lowest free one is taken.
    for (std::size_t s = 0; s < LiveMidiMonitor::sessionSlots && slot == LiveMidiMonitor::sessionSlots; ++s)
        if (m.handles[s].load(std::memory_order_acquire) == 0)
            slot = s;
    if (slot == LiveMidiMonitor::sessionSlots)
        throw std::runtime_error("Release an existing MIDI monitor before adding another input owner.");
    if (m.nextSerial > LiveMidiMonitor::maxSerial)
        throw std::runtime_error("MIDI monitor session limit reached.");
    // Serial 3, owner 5 and slot 2 give 24,576 + 640 + 2 = 25,218, from which monitorHandleSlot
    // reads 2 and monitorHandleOwner reads 5.
    const MidiMonitorHandle handle = m.nextSerial * 8192 + owner * 128 + slot;
    // The owner's live MIDI buffer is made by its first session, before the handle is
    // published: engines that are never played live (offline renders) keep none. Until
    // then the audio thread only reads the buffer's (zero) length.
    m.tracks[owner].midi.ensureSize(LiveMidiMonitor::trackMidiBytes);
    ++m.nextSerial;
    m.fixedPitch[slot].store(pitch, std::memory_order_relaxed);
    m.scheduleTrack[slot].store(static_cast<std::int32_t>(own), std::memory_order_relaxed);
    // Stores the handle and not a plain flag, so the mark names the session it belongs to; 0 means
    // silent.
    m.audibleHandles[slot].store(audible ? handle : 0, std::memory_order_relaxed);
    // The release store makes the relaxed stores above visible to any thread that acquires this
    // handle, so it has to stay last.
    m.handles[slot].store(handle, std::memory_order_release);
    return handle;
}

void ArrangementEngine::closeMidiMonitor(MidiMonitorHandle handle) noexcept
{
    pimpl->liveInput.midi().close(handle);
}

bool ArrangementEngine::setMidiMonitorAudible(MidiMonitorHandle handle, bool audible) noexcept
{
    if (!isMidiMonitorOpen(handle))
        return false;
    pimpl->liveInput.midi().audibleHandles[monitorHandleSlot(handle)].store(audible ? handle : 0,
                                                                            std::memory_order_release);
    return true;
}

// A handle still in the table counts as closed while the engine is not loaded or has failed, which
// also makes submitMonitorEvent refuse its events.
bool ArrangementEngine::isMidiMonitorOpen(MidiMonitorHandle handle) const noexcept
{
    const Impl& d = *pimpl;
    return handle != 0 && d.loaded.load(std::memory_order_acquire) && d.failureCode.load(std::memory_order_acquire) == 0
        && d.liveInput.midi().holds(handle);
}

// Compares the tracks that play, so two pads of one kit share a track although they were opened
// under different track ids.
bool ArrangementEngine::monitorsShareTrack(MidiMonitorHandle first, MidiMonitorHandle second) const noexcept
{
    return isMidiMonitorOpen(first) && isMidiMonitorOpen(second)
        && monitorHandleOwner(first) == monitorHandleOwner(second);
}

// True means that the event was queued, not that it will sound: the audio thread can still refuse
// it, for example when the session has closed meanwhile. Each refusal here is counted.
bool ArrangementEngine::submitMonitorEvent(MidiMonitorHandle handle, const LiveMidiEvent& event) noexcept
{
    LiveMidiMonitor& m = pimpl->liveInput.midi();
    const auto refuse = [&m] {
        m.refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    };
    const bool bend = event.type == pitchBendType;
    // Pitch bend may reach 16,383 and all other values 127. Channel pressure must carry number 0,
    // so the struct's default of 60 has to be overwritten, and a program change must carry value
    // 0.
    if (event.type < noteOnType || event.type > programChangeType || !isMidiMonitorOpen(handle) || event.port < 0
        || event.port > 16 || event.channel < 1 || event.channel > 16 || event.number < 0 || event.number > 127
        || event.value < 0 || event.value > (bend ? 16383 : 127)
        || (event.type == channelPressureType && event.number != 0)
        || (event.type == programChangeType && event.value != 0) || !std::isfinite(event.time) || event.time < 0.0)
        return refuse();
    // Time 0 means now and needs no check against the clock.
    if (event.time != 0.0) {
        const double clock = highResolutionSeconds();
        TransportSnapshot snapshot;
        const bool valid = m.readSnapshot(snapshot) && snapshot.valid;
        bool early = false;
        if (!valid) {
            // With no valid snapshot the system's high-resolution clock stands in for the audio
            // clock.
            early = event.time > clock + 2.0;
        } else if (event.time > snapshot.time + 2.0) {
            // A fallback clock that has stopped advancing would make every new event look early.
            // With the snapshot at 10 s, the clock at 15 s and an event at 15.5 s, the event is
            // 5.5 s past the snapshot but close to the clock, and is let through.
            const bool stalledFallback =
                snapshot.fallbackClock && snapshot.time < clock - 2.0 && std::abs(event.time - clock) <= 2.0;
            early = !stalledFallback;
        }
        // The refusal costs the event its input (the live engine closes it), which a
        // take then names as the reason it ended.
        if (early) {
            pimpl->liveInput.takes().noteEarlyInput();
            return refuse();
        }
    }
    MidiInputCommand command;
    command.kind = 0;
    command.session = handle;
    command.event = event;
    const std::int32_t pitch = m.fixedPitch[monitorHandleSlot(handle)].load(std::memory_order_relaxed);
    // Only messages about a key are moved to the pad's note; a controller's number has to stay as
    // sent.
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
    if (!pimpl->liveInput.midi().readSnapshot(snapshot))
        return TransportSnapshot{0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, 120.0, 0.0, 0.0, false, false, false, false};
    // A snapshot can outlast the arrangement it describes, so it is valid only while one is
    // loaded.
    snapshot.valid = snapshot.valid && pimpl->loaded.load(std::memory_order_acquire);
    return snapshot;
}

MidiMonitorCounters ArrangementEngine::midiMonitorCounters() const noexcept
{
    const LiveMidiMonitor& m = pimpl->liveInput.midi();
    // Four separate relaxed loads: each count is sound, but together they need not describe one
    // moment.
    return {m.accepted.load(std::memory_order_relaxed), m.refused.load(std::memory_order_relaxed),
            m.late.load(std::memory_order_relaxed), m.queueFull.load(std::memory_order_relaxed)};
}

} // namespace velmora
