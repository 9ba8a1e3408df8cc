#pragma once

// Typed positions: "bar.beat.tick" (1-based bar and beat, 0-based tick) read against a
// song's meters, as the exact-bounds dialogs take them.

#include <cstdint>
#include <string>

namespace velmora {
struct Song;
}

namespace velmora::desktop {

// The tick of the position; it may be the song's end but not beyond. Throws
// std::invalid_argument with the user's sentence for malformed or outside text.
std::int64_t parseRecordingPosition(const Song& song, const std::string& text);

} // namespace velmora::desktop
