#pragma once

// Pitch correction: each enabled note with a non-zero shift is moved by its
// shift with the spectral stretcher at time ratio 1, so length, rate and
// channels never change; every other frame passes through bit for bit, and
// a raised-cosine transition blends dry and shifted audio at a corrected
// note's edges. Runs on the caller's worker thread; refusals are
// std::invalid_argument, a cancel is AudioPitchCancelled; an unfinished
// render leaves no file behind.

#include <memory>
#include <vector>

#include "audio_processing/pitch/audio_pitch_edits.h"

namespace velmora {

// Renders exactly the analysed range. The analysis's own memory reservation
// lends its unused bytes to the render.
AudioPitchResult renderAudioPitchCorrection(const AudioPitchAnalysis& analysis,
                                            const std::vector<AudioPitchNote>& edits,
                                            const AudioPitchRenderOptions& options,
                                            const AudioCleanupCallbacks& callbacks);

// The same render, lent memory by `lender` (the analysis the editor holds)
// instead of by `analysis`; the preview renders this way.
AudioPitchResult renderAudioPitchCorrection(const AudioPitchAnalysis& analysis,
                                            const std::vector<AudioPitchNote>& edits,
                                            const AudioPitchRenderOptions& options,
                                            const AudioCleanupCallbacks& callbacks, const AudioPitchAnalysis& lender);

// A whole-length copy of the analysed asset with the rendered range in place
// (or the rendered asset itself when the range is the whole asset). Progress
// 0.8 to 0.9 goes straight to the progress callback.
std::shared_ptr<const AudioAsset> spliceCorrectedPitchSource(const AudioPitchSource& analysed,
                                                             const AudioPitchResult& rendered,
                                                             const AudioCleanupCallbacks& callbacks);

// The share of shifted audio at a frame of a corrected note: a raised cosine
// over min(length / 4, transition frames) at each edge, 1 when that is 0.
double pitchTransitionWeight(const AudioPitchNote& note, std::uint64_t frame, std::uint64_t transitionFrames) noexcept;

// Budget bytes a render needs beside the analysis that lends to it.
std::uint64_t pitchRenderReservationBytes(const AudioPitchAnalysis& lender) noexcept;

} // namespace velmora
