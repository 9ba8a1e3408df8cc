#pragma once

// The per-sample voice renderers of the poly synth and the FM keys, beside the
// drum kit's (drum_pad_models.h). Same contract: advance the voice one sample,
// return its sample and its pan offset, clear the voice when it has ended.
// Unlike the drum kit, whose master gain the voice engine applies, these
// renderers apply their instrument's master gain themselves. Audio thread only;
// no allocation.
//
// Until these two instruments get their oscillator and FM models they play
// silence: a voice holds its place in the pool while its key is down and ends
// as soon as it is released, so voice allocation, mono, legato and controller
// handling already behave as they will with sound.

#include "instruments/instrument_voice.h"

namespace velmora {

VoiceOutput renderPolySynthVoice(InstrumentVoice& voice, const VoiceRenderContext& context, bool studio) noexcept;
VoiceOutput renderFmKeysVoice(InstrumentVoice& voice, const VoiceRenderContext& context, bool studio) noexcept;

} // namespace velmora
