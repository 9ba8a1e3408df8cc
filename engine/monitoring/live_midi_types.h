#pragma once

// The records live MIDI crosses the engine with: the handle of a monitor session,
// one routed event, and the transport state the audio thread publishes for the
// MIDI input thread's time checks. Plain values; no JUCE.

#include <cstdint>

namespace velmora {

// Bits 0-6 the session slot, bits 7-12 the index of the track whose instrument plays,
// bits 13-63 a serial that only grows (so a closed handle never names a later
// session). 0 means no session.
using MidiMonitorHandle = std::uint64_t;

inline constexpr std::uint32_t monitorHandleSlot(MidiMonitorHandle handle) noexcept
{
    return static_cast<std::uint32_t>(handle & 127u);
}

inline constexpr std::int32_t monitorHandleOwner(MidiMonitorHandle handle) noexcept
{
    return static_cast<std::int32_t>((handle >> 7) & 63u);
}

enum class LiveMidiEventType : std::int32_t {
    NoteOn = 0,
    NoteOff = 1,
    Controller = 2,
    PitchBend = 3,
    PolyPressure = 4,
    ChannelPressure = 5,
    ProgramChange = 6,
};

struct LiveMidiEvent {
    std::int32_t type = 0; // LiveMidiEventType
    std::int32_t port = 0; // 0 computer keys, 1-16 the MIDI channels of the inputs
    std::int32_t channel = 1; // 1-16
    std::int32_t number = 60; // note, controller or program, 0-127
    std::int32_t value = 90; // velocity, controller value or pressure 0-127; pitch bend 0-16383
    double time = 0.0; // seconds on the engine's audio clock; 0 means now
    bool suppressControl = false; // controller-type events are recorded but not played
    bool capturable = true;
};

struct TransportSnapshot {
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleRevision = 0;
    std::uint64_t transportSerial = 0; // of the last transport command applied
    std::uint64_t deviceClock = 0;
    double time = 0.0; // seconds on the engine's audio clock
    double sampleRate = 0.0;
    double positionSeconds = 0.0;
    double positionQuarterNotes = 0.0;
    double tempo = 120.0; // BPM at the position
    double latencySeconds = 0.0;
    double blockDuration = 0.0;
    bool valid = false;
    bool playing = false; // running and no count-in left
    bool looping = false;
    bool fallbackClock = false; // the device gave no host time for the block
};

// The monitor queue's counters, for status read-outs and benchmarks.
struct MidiMonitorCounters {
    std::uint64_t accepted = 0;
    std::uint64_t refused = 0;
    std::uint64_t late = 0;
    std::uint64_t queueFull = 0;
};

} // namespace velmora
