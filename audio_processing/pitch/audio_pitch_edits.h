#pragma once

// The rules every edited note list must satisfy before it is previewed,
// rendered or turned into MIDI, and the preview of a short stretch of the
// corrected recording. Synchronous; refusals are std::invalid_argument with
// the user's sentence; nothing here changes a song.

#include <cstdint>
#include <vector>

#include "audio_processing/pitch/audio_pitch_analysis.h"

namespace velmora {

struct AudioPitchRenderOptions {
    bool preserveFormants = false;
    double transitionMs = 10.0; // crossfade at each corrected note's edges, 2 to 30
};

struct AudioPitchResult {
    AudioPitchSource source; // the audio holding the result
    bool changed = false; // a new asset was rendered
    std::uint64_t correctedNotes = 0; // notes with a non-zero shift
};

// The edit list is parallel to analysis.notes: element i is note i edited.
void validatePitchEdits(const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits);

// Renders [previewStart, previewStart + previewLength) of the analysed range
// (at most 30 seconds) into a separate asset of exactly that length; notes
// crossing the window's edges are cut there.
AudioPitchResult preparePitchPreview(const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits,
                                     std::uint64_t previewStart, std::uint64_t previewLength,
                                     const AudioPitchRenderOptions& options, const AudioCleanupCallbacks& callbacks);

} // namespace velmora
