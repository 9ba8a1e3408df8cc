#pragma once

// The drum kit's per-sample voice renderers, one for each sound engine. Each
// reads the voice's pad parameters from the cache, advances the voice by one
// sample and returns the sample before the kit's master gain, with the pad's
// pan as the pan offset. A voice that has ended is cleared. Audio thread only;
// no allocation.

#include "instruments/voices/instrument_voice.h"

#include <array>
#include <limits>

namespace velmora {

// Drum models, the pads' "engine" values.
namespace drum_model {
inline constexpr int kick = 0;
inline constexpr int snare = 1;
inline constexpr int clap = 2;
inline constexpr int hat = 3;
inline constexpr int tom = 4;
inline constexpr int rim = 5;
inline constexpr int percussion = 6;
inline constexpr int cymbal = 7;
} // namespace drum_model

// Voices never sound longer than this.
inline constexpr double drumVoiceLimitSeconds = 12.0;

// Values that a pad's renderers derive from its parameters with costly
// functions, kept per pad and recomputed only when a parameter they come from
// changes (in the studio engine that is per sample only while a ramp runs).
struct DrumPadDerived {
    float tune = std::numeric_limits<float>::quiet_NaN();
    float drive = std::numeric_limits<float>::quiet_NaN();
    float tone = std::numeric_limits<float>::quiet_NaN();
    double pitch = 1.0; // 2^(tune / 12)
    double driveGain = 1.0; // 10^(drive / 20)
    double driveNormal = 1.0; // 1 / sqrt(driveGain)
    double classicNoisePole = 0.0; // e^(-2 pi (tone * 14000 + 500) / fs)
    double studioNoisePole = 0.0; // e^(-2 pi min(0.4 fs, 800 * 2^(3.7 tone)) / fs)
};

using DrumPadDerivedTable = std::array<DrumPadDerived, 16>;

// Brings every pad's derived values up to date with the parameter cache.
// Clear the table (default values) whenever the sample rate changes.
void updateDrumPadDerived(DrumPadDerivedTable& table, const float* parameters, double sampleRate) noexcept;

VoiceOutput renderClassicDrumVoice(InstrumentVoice& voice, const VoiceRenderContext& context) noexcept;
VoiceOutput renderStudioDrumVoice(InstrumentVoice& voice, const VoiceRenderContext& context) noexcept;

} // namespace velmora
