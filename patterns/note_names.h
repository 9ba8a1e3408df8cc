#pragma once

// The one way the program names a MIDI note: sharps and an octave number where middle C
// (pitch 60) is "C4", so pitch 0 is "C-1", 36 (the kick pad) "C2" and 127 "G9". Every
// editor, readout and status sentence that shows a note name uses it.

#include <cstdint>
#include <string>

namespace velmora {

// Pitches outside 0..127 are named by the same rule (octaves count down below 0).
std::string noteName(std::int32_t pitch);

} // namespace velmora
