/*
 * Turns a pitch number into text by table lookup and flooring division.
 */
#include "patterns/note_names.h"

#include <array>

namespace velmora {

std::string noteName(std::int32_t pitch)
{
    static constexpr std::array<const char*, 12> names{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Subtracting 11 floors negative pitches: -1 gives -12 / 12 - 1 = -2, hence "B-2".
    const std::int32_t octave = (pitch >= 0 ? pitch / 12 : (pitch - 11) / 12) - 1;
    return std::string(names[static_cast<std::size_t>(((pitch % 12) + 12) % 12)]) + std::to_string(octave);
}

} // namespace velmora
