#pragma once

// Peak normalisation of one audio clip as heard (gain and fades included).
// A clip that does not follow tempo gets a new asset with its gain, fades,
// trim and reversal baked in and those settings reset; a tempo-following clip
// keeps its settings and both its original and its render are scaled. The
// earlier clip stays in its processing history ("Normalize" or "Normalize
// tempo source"). Works on a copy and changes the song only on success;
// refusals are std::invalid_argument with the user's sentence.

#include <memory>
#include <string>

#include "model/song.h"

namespace velmora {

// The audio editor's target: about -1 dBFS.
inline constexpr float defaultNormalizeTarget = 0.89125097f;

void normalizeAudioClip(Song& song, int trackIndex, const std::string& clipId, float target);

struct AudioScaleContext {
    const Song& song; // for the budget check
    double scale = 1.0;
};

// A new asset of every sample of the asset times the scale, named after it
// with " normalized".
SharedAudioAsset scaleAudioAsset(const AudioScaleContext& context, const AudioAsset& asset);

} // namespace velmora
