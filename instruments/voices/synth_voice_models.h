#pragma once

// The per-sample voice renderers of the poly synth and the FM keys, beside the
// drum kit's (drum_pad_models.h). Same contract: advance the voice one sample,
// return its sample and its pan offset, clear the voice when it has ended.
// Unlike the drum kit, whose master gain the voice engine applies, these
// renderers apply their instrument's master gain themselves. Audio thread only;
// no allocation.
//
// Classic engine: a linear envelope, naive-ish oscillators into two one-pole
// low-passes (poly synth) or a two-operator FM pair with a one-pole tone
// filter (FM keys). Studio engine: exponential envelopes, band-limited morphing
// oscillators (band_limited_wave.h) and a state-variable filter, FM depth held
// below the fold-back limit, and a per-note stereo spread.

#include "instruments/voices/instrument_voice.h"

namespace velmora {

VoiceOutput renderPolySynthVoice(InstrumentVoice& voice, const VoiceRenderContext& context, bool studio) noexcept;
// The studio poly synth over `frames` samples whose parameters (and the
// voice's channel controllers) hold still; lfo holds the LFO value of each
// sample. Writes each sample and its pan offset; returns the frames rendered
// with the voice still sounding. When that is fewer than `frames`, the voice
// ended on the next frame, which is written as a silent sample with pan 0, and
// the voice is cleared. The same samples as renderPolySynthVoice, bit for bit.
int renderStudioPolySynthBlock(InstrumentVoice& voice, const VoiceRenderContext& context, const double* lfo, int frames,
                               double* samples, double* pans) noexcept;
// Where a block renderer of a pair writes one voice: its samples and pans, and
// the count renderStudioPolySynthBlock would return.
struct VoiceBlockOutput {
    double* samples;
    double* pans;
    int* live;
};
// Two voices of one studio poly synth, each as renderStudioPolySynthBlock
// renders it, in one loop (faster than one after the other).
void renderStudioPolySynthBlockPair(InstrumentVoice& first, const VoiceRenderContext& firstContext,
                                    InstrumentVoice& second, const VoiceRenderContext& secondContext, const double* lfo,
                                    int frames, VoiceBlockOutput firstOut, VoiceBlockOutput secondOut) noexcept;
// Whether renderStudioPolySynthGroup renders voices of these parameters: not
// while a glide, the filter envelope or the LFO moves pitch or cutoff.
bool studioPolySynthGroupRenders(const VoiceRenderContext& context) noexcept;
// One to four voices of one studio poly synth whose parameters qualify (above),
// each as renderStudioPolySynthBlock renders it, to the bit; faster than pairs.
// True when it also stepped the context's carried phase through the frames.
bool renderStudioPolySynthGroup(InstrumentVoice* const* voices, int count, const VoiceRenderContext& context,
                                int frames, const VoiceBlockOutput* outs) noexcept;
// The studio FM keys on the same terms as renderStudioPolySynthBlock.
int renderStudioFmKeysBlock(InstrumentVoice& voice, const VoiceRenderContext& context, int frames, double* samples,
                            double* pans) noexcept;
VoiceOutput renderFmKeysVoice(InstrumentVoice& voice, const VoiceRenderContext& context, bool studio) noexcept;

} // namespace velmora
