#pragma once

// The small synthesiser every channel owns for a MIDI track without an instrument
// plug-in or sampler: drum hits for the rhythm roles, enveloped oscillators for the
// pitched ones. Audio thread only: fixed storage, no allocation, no lock; one mono
// frame per call so that note events land on their exact frame.

#include <array>
#include <cstdint>

namespace velmora {

struct FallbackOscillator {
    double phase = 0.0; // 0..1
    double increment = 0.0;
};

// A (sine, cosine) pair rotated by a fixed angle per frame.
struct FallbackPhasor {
    double sine = 0.0;
    double cosine = 1.0;
    double rotationCos = 1.0;
    double rotationSin = 0.0;
};

struct FallbackVoice {
    bool active = false;
    bool keyDown = false;
    bool releasing = false;
    std::int32_t pitch = 0;
    std::int32_t identity = 0;
    std::uint32_t noiseSeed = 1;
    double time = 0.0; // seconds since the note-on
    double releaseStart = 0.0;
    double amplitude = 0.0;
    double releaseTime = 0.13;
    double hitLength = 0.0; // > 0 only for drum roles
    double attack = 0.012;
    double decay = 0.12;
    double sustainLevel = 0.68;
    double filtered = 0.0;
    double noiseLowpass = 0.0;
    double lowpassCoefficient = 0.0;
    double bodyPhase = 0.0;
    double envelope = 1.0;
    double noiseEnvelope = 1.0;
    double pitchEnvelope = 1.0;
    double envelopeDecay = 1.0;
    double noiseDecay = 1.0;
    double pitchDecay = 1.0;
    double harmonicEnvelope = 1.0;
    double harmonicDecay = 1.0;
    FallbackOscillator oscillatorA;
    FallbackOscillator oscillatorB;
    std::array<FallbackPhasor, 5> phasors{}; // f, 2f, 3.002f, 185 Hz, 331 Hz
};

struct FallbackVoiceBank {
    static constexpr std::size_t voiceCount = 144;
    static constexpr std::size_t scheduledVoices = 128; // identities below auditionIdentityBase
    static constexpr std::int32_t auditionIdentityBase = 0x20000000;

    std::array<FallbackVoice, voiceCount> voices{};
    double sampleRate = 44100.0;
    double pitchBendSemitones = 0.0; // -2..+2
    double volume = 1.0; // controller 7
    double expression = 1.0; // controller 11
    std::int32_t role = 5;
    bool sustain = false; // controller 64
    // Bounds of the voices that may be active, so a frame visits only those.
    std::size_t scheduledEnd = 0; // within 0-128
    std::size_t auditionEnd = scheduledVoices; // within 128-144
};

// All voices silent, volume and expression 1, no bend, sustain off (role and rate kept).
void resetFallbackVoices(FallbackVoiceBank& bank) noexcept;

// Starts a voice: scheduled notes in voices 0-127, audition and live notes (identities
// from 0x20000000) in 128-143; a full region restarts its longest-sounding voice.
void fallbackVoiceNoteOn(FallbackVoiceBank& bank, std::int32_t pitch, std::int32_t velocity, std::uint32_t seed,
                         std::int32_t identity) noexcept;

// Lifts the key of the voices with this pitch and identity (any identity when it is
// negative); they release unless the sustain pedal is down.
void fallbackVoiceNoteOff(FallbackVoiceBank& bank, std::int32_t pitch, std::int32_t identity) noexcept;

void fallbackVoicesAllSoundOff(FallbackVoiceBank& bank) noexcept;
// Releases the voices whose identity is below `identityLimit` (the song's own, not the
// live or audition notes), pedal notwithstanding.
void fallbackVoicesReleaseBelow(FallbackVoiceBank& bank, std::int32_t identityLimit) noexcept;
void fallbackVoicesAllNotesOff(FallbackVoiceBank& bank) noexcept;
void setFallbackVoicesSustain(FallbackVoiceBank& bank, bool on) noexcept;
// Clamped to -2..+2 semitones; retunes the sounding voices.
void setFallbackVoicesPitchBend(FallbackVoiceBank& bank, double semitones) noexcept;
// Controllers 7, 11, 64, 120, 121 and 123; others are ignored.
void fallbackVoicesControllerChange(FallbackVoiceBank& bank, std::int32_t controller, std::int32_t value) noexcept;

// One mono sample; advances every active voice by one frame.
float renderFallbackVoices(FallbackVoiceBank& bank) noexcept;

// One sample of a band-limited sawtooth.
double polyBlepSaw(FallbackOscillator& oscillator) noexcept;

// The envelope level of a pitched voice at its current time (0 for an inactive voice).
double fallbackVoiceLevel(const FallbackVoice& voice) noexcept;

// Voices currently active.
std::uint32_t activeFallbackVoices(const FallbackVoiceBank& bank) noexcept;

} // namespace velmora
