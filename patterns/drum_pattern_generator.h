#pragma once

// Styled loops: drum grooves for six styles, 808 lines, and chords, melodies and bass
// lines shaped by a style. Reached through generateLoop, which hands over every request
// with a drum style or of kind Drums or 808. Deterministic like the loop generator.
// Refusals are std::invalid_argument.

#include <cstdint>
#include <vector>

#include "patterns/loop_generator.h"

namespace velmora {

enum class DrumStyle : std::int32_t { Trap = 0, HipHop = 1, BoomBap = 2, LoFi = 3, House = 4, Techno = 5 };

// "Trap", "Hip-Hop", "Boom-Bap", "Lo-Fi", "House" or "Techno"; refuses other styles.
const char* drumStyleName(std::int32_t style);

// "Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno." unless 0 to 5.
void validateDrumStyle(std::int32_t style);

// Notes sorted stably by start tick, then pitch; a drum style of -1 counts as Trap.
std::vector<Note> generateDrumPattern(const SongSettings& settings, const LoopGeneratorOptions& options,
                                      const MidiPattern* chordSource);

// Appends one hit at the tick unless the tick lies outside the loop; its length is the
// nominal length cut at the loop end and its velocity is clamped to 1 to 127.
void addGeneratedHit(std::vector<Note>& notes, std::int64_t loopLength, std::int64_t tick, std::int32_t pitch,
                     std::int32_t velocity, std::int64_t nominalLength, std::int32_t ratchets = 1);

} // namespace velmora
