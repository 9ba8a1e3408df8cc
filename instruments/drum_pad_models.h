#pragma once

// The drum kit's per-sample voice renderers, one for each sound engine. Each
// reads the voice's pad parameters from the cache, advances the voice by one
// sample and returns the sample before the kit's master gain, with the pad's
// pan as the pan offset. A voice that has ended is cleared. Audio thread only;
// no allocation.

#include "instruments/instrument_voice.h"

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

VoiceOutput renderClassicDrumVoice(InstrumentVoice& voice, const VoiceRenderContext& context) noexcept;
VoiceOutput renderStudioDrumVoice(InstrumentVoice& voice, const VoiceRenderContext& context) noexcept;

} // namespace velmora
