#pragma once

// The values a MIDI take crosses the engine with: the caller's punch and loop request,
// its form resolved against the loaded schedule, one record of the capture ring and the
// take's status. Plain values; no JUCE.

#include <cstdint>

#include "engine/monitoring/live_midi_types.h"
#include "recording_store/recording_bounds.h"

namespace velmora {

struct ResolvedRecordingBounds {
    RecordingBounds bounds;
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleRevision = 0;
    std::uint64_t playbackStartSample = 0;
    std::uint64_t recordStartSample = 0;
    std::uint64_t recordEndSample = 0;
    std::uint64_t loopStartSample = 0;
    std::uint64_t loopEndSample = 0;
    std::int64_t recordStartTick = 0;
    std::int64_t recordEndTick = 0;
    bool bounded = false; // punch or loop
};

enum class CapturedMidiKind : std::uint32_t {
    FirstPassStart = 0,
    Event = 1,
    TakeEnd = 2,
    LaterPassStart = 3,
    PassEnd = 4,
};

struct CapturedMidiRecord {
    std::uint32_t kind = 0; // CapturedMidiKind
    std::uint64_t takeIdentity = 0;
    std::uint64_t deviceClock = 0; // frames since the audio clock was last reset, at the sub-block start
    LiveMidiEvent event;
    double time = 0.0; // seconds on the engine's audio clock at the sub-block start
    double position = 0.0; // quarter notes
    std::uint8_t applied = 1;
    MidiMonitorHandle session = 0;
    std::uint32_t passIndex = 0;
    std::uint8_t complete = 0; // pass ends: the pass reached its range end
};

struct MidiRecordingStatus {
    std::uint64_t takeIdentity = 0;
    bool started = false;
    bool ended = false;
    bool failed = false;
    bool clockInterrupted = false;
    // Why a failed take ended, in the audio capture's status codes (0 while none is
    // known): the same for a take with or without audio.
    std::int32_t failureCode = 0;
};

} // namespace velmora
