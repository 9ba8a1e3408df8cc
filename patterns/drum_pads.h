#pragma once

// Which keys of an instrument play a drum: the pads a drum editor marks and opens on.

#include <cstdint>
#include <vector>

#include "model/song.h"

namespace velmora {

// The pitches that play a drum of the track, ascending: a drum part's pad note, a sounding
// drum rack's pad notes, or the 16 pads (36-51) of the built-in drum synth and Sound Lab
// drums. Empty for a melodic instrument, whose every key sounds.
std::vector<std::int32_t> drumPadPitches(const Track& track);

} // namespace velmora
