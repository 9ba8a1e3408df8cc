// The audio thread's monitor pass over the input queue: each due event applied at the
// start of its sub-block, the queue drained up to the sub-block's end, and the flush
// that ends what is still queued.

#include "engine/monitoring/monitor_pass.h"

#include <algorithm>
#include <cmath>

#include "engine/capture/audio_take_capture.h"
#include "engine/realtime/builtin_voice_controls.h"
#include "engine/realtime/track_sampler.h"

namespace velmora::live_midi_detail {

// The monitor pass takes commands from the input queue in order and applies each one that is due.
// A command still ahead stays queued, and drain returns the frames left until then, so that the
// next sub-block can begin on it. Applying an event updates the session's held keys and pedal per
// port, plays it if the session is audible, and passes it to the history and the take. Queue cells
// are handed back to the input threads through their sequence numbers. The flush empties the queue
// without playing anything.
void MonitorPass::handleEvent(const MidiInputCommand& command) noexcept
{
    const MidiMonitorHandle handle = command.session;
    const std::size_t slot = monitorHandleSlot(handle);
    // The session may have closed while its event was waiting in the queue.
    if (handle == 0 || !m.holds(handle)) {
        m.refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The audio thread's copy of the slot may still belong to another session; it is refreshed
    // once and then compared again, and a mismatch refuses the event.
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
    const std::int32_t note = std::clamp(event.number, 0, 127);
    const std::int32_t channel = c->midiChannel;
    recordMidiHistoryEvent(event, handle, false);

    switch (event.type) {
    case noteOnType:
        // A note-on with velocity 0 is a note-off in MIDI and falls through to that case.
        if (event.value > 0) {
            std::uint8_t& held = s.held[port][static_cast<std::size_t>(note)];
            // Held is 1 while the key is down and 2 when only the pedal keeps the note; either
            // makes this a retrigger, so it is read before being set again.
            const bool retrigger = held != 0;
            bool elsewhere = false;
            for (std::size_t p = 0; p < MonitorSessionState::ports; ++p)
                elsewhere = elsewhere || (p != port && s.held[p][static_cast<std::size_t>(note)] != 0);
            if (s.audible)
                playMonitorNote(s, note, event.value, retrigger);
            held = 1;
            s.velocity[port][static_cast<std::size_t>(note)] =
                static_cast<std::uint8_t>(std::clamp(event.value, 1, 127));
            syncSourceNote(s, note);
            // If port 0 already holds note 60 and port 1 plays it too, the take is not given a
            // second start for the same note.
            if (!elsewhere) {
                captureMidiTakeEvent(event, handle, true);
                recordMidiHistoryEvent(event, handle, true);
            }
            break;
        }
        [[fallthrough]];
    case noteOffType:
        captureMidiTakeEvent(event, handle, false);
        if (s.held[port][static_cast<std::size_t>(note)] != 0) {
            // With the pedal down the note is only marked 2 and sounds on until the pedal is
            // lifted.
            if (s.pedal[port]) {
                s.held[port][static_cast<std::size_t>(note)] = 2;
                syncSourceNote(s, note);
            } else {
                releaseMonitorNote(s, static_cast<std::int32_t>(port), note);
            }
        }
        break;
    case controllerType:
        // All Sound Off and All Notes Off end the notes of this port only, and are not passed on
        // as controllers.
        if (event.number == 120 || event.number == 123) {
            releaseMonitorPort(s, static_cast<std::int32_t>(port));
            break;
        }
        if (event.number == 64 || event.number == 121) {
            // The pedal reaches a take as controller 64 events, so that the take keeps
            // them and the key lengths; the sessions play it themselves.
            captureMidiTakeEvent(event, handle, event.number == 64);
            // For controller 64 a value of 64 or more holds and 63 or less lifts; controller 121
            // (Reset All Controllers) always lifts.
            s.pedal[port] = event.number == 64 && event.value >= 64;
            syncSourcePedal(s);
            // Only notes marked 2 are released; keys still down stay at 1 and keep sounding.
            if (!s.pedal[port])
                for (std::int32_t n = 0; n < 128; ++n)
                    if (s.held[port][static_cast<std::size_t>(n)] == 2)
                        releaseMonitorNote(s, static_cast<std::int32_t>(port), n);
            // A reset also returns the wheel to the channel's own bend value, unless automation
            // controls it. The return is logged and recorded as a pitch bend event, so history and
            // take hold the bend itself and not just the reset.
            if (event.number == 121 && !controllerIsAutomated(*c, true, 0)) {
                const std::int32_t rest = std::clamp(c->sent.pitchBend, 0, 16383);
                if (s.audible && !event.suppressControl) {
                    sendToInstrument(s.owner, juce::MidiMessage::pitchWheel(channel, rest));
                    applyMonitorPitchBend(*c, rest);
                }
                logController(s, event.channel, 0, rest, true);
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
        const bool bend = event.type == pitchBendType;
        // An audible session leaves an automated controller to the automation: the event is
        // neither sent nor logged. A silent session still logs it.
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
        if (s.audible && automated) {
            captureMidiTakeEvent(event, handle, false);
        } else {
            logController(s, event.channel, bend ? 0 : note, event.value, bend);
            recordMidiHistoryEvent(event, handle, true);
            captureMidiTakeEvent(event, handle, true);
        }
        break;
    }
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
        // A controller log cannot restore a program change, so a history context that starts later
        // reports this session's controller state as lost, unless its source is being captured.
        if (event.type == programChangeType)
            s.programChanged = true;
        captureMidiTakeEvent(event, handle, false);
        break;
    default:
        break;
    }
    if (s.audible)
        touch(s.owner);
}

// Takes the proposed sub-block length and returns the length to render. At 48,000 Hz an event 5 ms
// ahead is 240 frames away, so a proposed 512 becomes 240, while a proposed 128 stays.
std::int64_t MonitorPass::drain(std::int64_t proposed) noexcept
{
    const double now = e.currentTime;
    MidiTakeCapture& takes = e.liveInput.takes();
    takes.reexaminePending(e);
    // One pass over the queue's size at most, so input threads that keep submitting cannot hold
    // the audio thread here.
    for (std::size_t step = 0; step < LiveMidiMonitor::queueSlots; ++step) {
        takes.checkStop(e, m.readPosition);
        const std::uint64_t read = m.readPosition;
        MidiInputQueueSlot& cell = m.queue[read % LiveMidiMonitor::queueSlots];
        // A sequence of read + 1 marks a completely written cell; anything else means that nothing
        // is ready at this position.
        if (cell.sequence.load(std::memory_order_acquire) != read + 1)
            break;
        const MidiInputCommand& queued = cell.command;
        // Events of a closed session are not waited for; they go straight to handleEvent, which
        // refuses them.
        if (queued.kind == 0 && m.holds(queued.session) && queued.event.time > now) {
            const double ahead = queued.event.time - now;
            if (ahead > 2.0) {
                // The handle is copied first, because once the sequence is stored an input thread
                // may overwrite the cell that queued refers to.
                const MidiMonitorHandle session = queued.session;
                // Adding the queue size gives the cell the number its next writer expects, one lap
                // later.
                cell.sequence.store(read + LiveMidiMonitor::queueSlots, std::memory_order_release);
                m.readPosition = read + 1;
                m.refused.fetch_add(1, std::memory_order_relaxed);
                takes.noteEarlyInput();
                // An event this far ahead would block all those queued behind it, so it is dropped
                // and its session closed.
                m.close(session);
                refreshSlot(monitorHandleSlot(session));
                continue;
            }
            // Within half a frame it is due now; a zero-length sub-block would stall.
            const auto frames = static_cast<std::int64_t>(std::llround(ahead * e.sampleRate));
            // At 0.4 of a frame the rounding gives 0 and the event is played now; at 0.6 it gives
            // 1 and the sub-block ends there.
            if (frames >= 1)
                return std::min(frames, proposed);
        }
        // Copied out before the cell is given back, for the same reason as above.
        const MidiInputCommand command = queued;
        cell.sequence.store(read + LiveMidiMonitor::queueSlots, std::memory_order_release);
        m.readPosition = read + 1;
        if (command.kind != 0) {
            takes.onBeginCommand(e, command);
            continue;
        }
        // Late means more than half a frame behind; such an event is counted but still played.
        // Time 0 is not counted.
        if (command.event.time > 0.0 && command.event.time < now - 0.5 / e.sampleRate)
            m.late.fetch_add(1, std::memory_order_relaxed);
        handleEvent(command);
    }
    takes.checkStop(e, m.readPosition);
    return proposed;
}

// Queued notes and controllers are dropped without a count, but a queued take start has to be
// reported, so that neither the take nor its audio capture goes on waiting for it.
void MonitorPass::flush() noexcept
{
    for (std::size_t step = 0; step < LiveMidiMonitor::queueSlots; ++step) {
        const std::uint64_t read = m.readPosition;
        MidiInputQueueSlot& cell = m.queue[read % LiveMidiMonitor::queueSlots];
        if (cell.sequence.load(std::memory_order_acquire) != read + 1)
            break;
        if (cell.command.kind != 0) {
            e.liveInput.takes().dropQueuedBegin(cell.command.takeIdentity);
            // Passes on the last capture status as the reason, or 1 when that is 0.
            e.liveInput.audio().dropQueued(cell.command.audioCapture,
                                           e.liveInput.lastCaptureStatus != 0 ? e.liveInput.lastCaptureStatus : 1);
        }
        cell.sequence.store(read + LiveMidiMonitor::queueSlots, std::memory_order_release);
        m.readPosition = read + 1;
    }
}

} // namespace velmora::live_midi_detail
