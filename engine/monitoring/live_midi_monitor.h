#pragma once

// MIDI monitor sessions and the MIDI input queue of the arrangement engine. The
// message thread opens and closes sessions in a table of 128 slots (handle stored
// last, freed by compare-and-swap); MIDI input threads push events into a bounded
// multi-producer queue; the audio thread, the only consumer, applies each event at
// the start of the sub-block in which it is due and owns every session state, the
// per-note reference counts and the live MIDI of each track. Everything here is a
// fixed part of the object, built once with the engine, except each track's live MIDI
// buffer, which the message thread reserves when it opens the track's first session:
// nothing allocates or locks on the audio thread.
//
// live_midi_monitor.cpp holds the table, queue and snapshot; midi_monitor_sessions.cpp
// the engine's session operations; monitor_pass.h, monitor_pass.cpp and
// monitor_events.cpp the audio thread's side; engine/realtime/live_input_hooks.cpp the
// hooks through which the block processor runs it.

#include <array>
#include <atomic>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/monitoring/live_midi_types.h"
#include "engine/monitoring/midi_history.h"

namespace velmora {

struct MidiInputCommand {
    std::uint32_t kind = 0; // 0 MIDI event, 1 begin a MIDI take
    MidiMonitorHandle session = 0;
    LiveMidiEvent event;
    std::uint64_t takeIdentity = 0;
    std::uint64_t scheduleRevision = 0;
    void* audioCapture = nullptr; // the prepared audio capture a begin command attaches
};

// One entry of a session's ordered controller log: a controller or pitch-bend
// change on one MIDI channel.
struct MonitorLogEntry {
    std::int32_t channel = 1; // 1-16
    std::int32_t number = 0; // 0 for a pitch bend
    std::int32_t value = 0;
    std::uint8_t pitchBend = 0;
};

// The audio thread's state of one session slot.
struct MonitorSessionState {
    static constexpr std::size_t ports = 17;
    static constexpr std::size_t logCapacity = 1024;

    MidiMonitorHandle handle = 0;
    std::int32_t owner = -1;
    bool audible = false;
    std::array<std::array<std::uint8_t, 128>, ports> held{}; // 0 up, 1 held, 2 kept by the pedal
    std::array<std::array<std::uint8_t, 128>, ports> velocity{};
    std::array<bool, ports> pedal{};
    std::array<MonitorLogEntry, logCapacity> log{};
    std::uint64_t logCount = 0;
    bool logOverflowed = false;
    bool programChanged = false; // a live program change the note format cannot keep
};

// What the monitor keeps per track of the graph (the first 64 tracks can be played).
struct MonitorTrackState {
    std::array<std::int32_t, 128> references{};
    bool monitored = false;
    bool open = false; // some open session plays this track
    juce::MidiBuffer midi; // live messages for the coming sub-block, all at offset 0; reserved
                           // (trackMidiBytes) by the track's first session
};

struct MidiInputQueueSlot {
    std::atomic<std::uint64_t> sequence{0};
    MidiInputCommand command;
};

class LiveMidiMonitor {
public:
    static constexpr std::size_t sessionSlots = 128;
    static constexpr std::size_t queueSlots = 2048;
    static constexpr std::size_t maxTracks = 64;
    static constexpr std::size_t trackMidiBytes = 48 * 1024;
    static constexpr std::int32_t voiceTagBase = 268'435'456;
    static constexpr std::uint64_t maxSerial = (std::uint64_t{1} << 51) - 1;

    LiveMidiMonitor();

    // The session table (message thread writes, every thread reads).
    std::array<std::atomic<std::uint64_t>, sessionSlots> handles{};
    std::array<std::atomic<std::uint64_t>, sessionSlots> audibleHandles{};
    std::array<std::atomic<std::int32_t>, sessionSlots> fixedPitch{};
    std::array<std::atomic<std::int32_t>, sessionSlots> scheduleTrack{};
    std::uint64_t nextSerial = 1; // message thread

    // Audio thread.
    std::array<MonitorSessionState, sessionSlots> sessions{};
    std::array<MonitorTrackState, maxTracks> tracks{};
    std::uint32_t notesHeld = 0; // notes with a reference, over every track
    // What the MIDI history seeds a new section with: one source per session slot.
    std::array<LiveMidiSourceState, sessionSlots> sources{};
    std::uint64_t readPosition = 0;

    // The queue.
    std::array<MidiInputQueueSlot, queueSlots> queue{};
    std::atomic<std::uint64_t> writePosition{0};
    std::atomic<std::uint64_t> accepted{0}, refused{0}, late{0}, queueFull{0};

    // The transport snapshot: a single-writer sequence lock over plain words.
    static constexpr std::size_t snapshotWords = 12;
    std::atomic<std::uint64_t> snapshotSequence{0};
    std::array<std::atomic<std::uint64_t>, snapshotWords> snapshot{};

    // Message thread, while the audio thread is out of the engine (unload): every
    // session closed, every state and queued command dropped.
    void clearAll() noexcept;
    // Frees the slot of a handle when it still holds it (any thread).
    bool close(MidiMonitorHandle handle) noexcept;
    bool holds(MidiMonitorHandle handle) const noexcept;
    // Any thread: queues a command; false (the session closed) when the queue is full.
    bool push(const MidiInputCommand& command) noexcept;
    void writeSnapshot(const TransportSnapshot& value) noexcept;
    // Clears the flags word (valid, playing, looping, fallback clock) and keeps the rest;
    // for when no block follows at once (a device start, an unload).
    void clearSnapshotFlags() noexcept;
    bool readSnapshot(TransportSnapshot& out) const noexcept;
};

// Whether an audible session plays the track this block (audio thread).
bool isTrackMonitored(const LiveMidiMonitor& monitor, std::int32_t track) noexcept;

} // namespace velmora
