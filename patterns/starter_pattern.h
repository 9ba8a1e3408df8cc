#pragma once

// The empty pattern a new instrument track starts with, so that the piano roll and
// the step editor have something to draw into at once.

#include <cstdint>
#include <string>

#include "model/song.h"

namespace velmora {

// For a track without MIDI clips: its phrases are removed and a new empty pattern
// named `name` + " 1", four bars long, is placed as one clip at tick 0 whose length is
// the smaller of four bars and the song's length. A track that already has a clip keeps
// its first one, brought to the same shape (its pattern four bars long, the clip from
// tick 0 that long); "The new instrument's pattern is missing." when that clip names a
// pattern the song does not hold. Returns the clip's identity; the song changes only
// on success.
std::string createStarterPattern(Song& song, std::int32_t trackIndex, const std::string& name);

} // namespace velmora
