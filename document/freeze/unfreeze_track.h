#pragma once

// Unfreezing: the frozen MIDI source becomes the live track again and takes over what
// was changed on its rendered audio track while frozen (mixer values, effects, output,
// sends, mixer automation); the audio track and its render go away.

#include <string>

#include "model/song.h"

namespace velmora {

// Refusals are std::invalid_argument ("The selected freeze link no longer exists.",
// the frozen-pair rules), and the project limits' refusals pass through. The song is
// changed only on success.
void unfreezeTrack(Song& song, const std::string& pairId);

} // namespace velmora
