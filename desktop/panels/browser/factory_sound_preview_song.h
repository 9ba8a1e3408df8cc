#pragma once

// The short private song a factory sound is auditioned with: two bars in the current
// song's key and tempo on one track that plays a phrase suited to the sound (a drum
// groove, a bass line, a chord, or a line through a synthesizer for an effect).
// Pure model code; any thread.

#include <string>

#include "model/song.h"

namespace velmora::desktop {

inline constexpr float soundPreviewTrackGain = 0.55f;

// Throws the catalogue's sentence for an unknown id and the project limits' sentence
// when the song could not be written.
Song makeFactorySoundPreviewSong(const Song& current, const std::string& soundId);

} // namespace velmora::desktop
