#pragma once

// The empty pattern a new instrument track starts with, so that the piano roll and
// the step editor have something to draw into at once.

#include <cstdint>
#include <string>

#include "model/song.h"

namespace velmora {

// For a track without MIDI clips: a new empty pattern named `name` + " 1", four bars
// long, placed as one clip at tick 0 whose length is the smaller of four bars and the
// song's length; returns the clip's identity. A track that already has a clip keeps
// it and its identity is returned; "The new instrument's pattern is missing." when
// that clip names a pattern the song does not hold. The song changes only on success.
std::string createStarterPattern(Song& song, std::int32_t trackIndex, const std::string& name);

} // namespace velmora
