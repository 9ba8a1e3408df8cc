#pragma once

// The controllers of a track's own sound: its built-in sampler when it plays one,
// else its fallback voice bank. Volume, expression, pedal, the reset and all-notes
// messages, and a ±2 semitone bend that retunes sounding voices at once. The track
// renderer, the note audition and the MIDI monitor sessions call them on the audio
// thread; they touch only that track's voices. No allocation, no lock.

#include <cstdint>

namespace velmora {

struct TrackChannel;

// Controllers 7, 11, 64, 120, 121 and 123 (value 0-127); others are ignored.
void builtinVoicesControllerChange(TrackChannel& track, std::int32_t controller, std::int32_t value) noexcept;
// A 14-bit pitch wheel (0-16383, centre 8192) as a bend of ±2 semitones.
void applyMonitorPitchBend(TrackChannel& track, std::int32_t value) noexcept;
// Lifts the key of the voices with this note and tag and releases them, whatever
// the pedal: the monitor sessions keep their own pedal, and audition releases are
// never held by it.
void releaseBuiltinVoicesNote(TrackChannel& track, std::int32_t note, std::int32_t tag) noexcept;

} // namespace velmora
