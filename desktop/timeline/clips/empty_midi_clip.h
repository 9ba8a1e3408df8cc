#pragma once

// The song edit behind "add an empty MIDI clip": a new empty pattern named after
// the track, placed in the empty stretch of the lane at a tick.

#include <cstdint>
#include <string>

namespace velmora {
struct Song;
}

namespace velmora::desktop {

// The track's name and the smallest number n >= 1 that no pattern of the song uses yet.
std::string nextPatternName(const Song& song, const std::string& trackName);

// Places the clip at the start of the empty stretch at `tick`; bars <= 0 asks for up to
// four bars, never past the song end when the stretch starts inside the song. Returns
// the new clip's identity and its start; refusals are the user's sentence.
std::string addEmptyMidiClipEdit(Song& song, const std::string& trackId, std::int64_t tick, int bars,
                                 std::int64_t* clipStart);

} // namespace velmora::desktop
