#pragma once

#include <cstddef>
#include <string>

#include "model/song.h"

namespace velmora::desktop {

// Position of a track in the song's list, or -1 when the song has no such track.
inline int trackIndexOf(const Song& song, const std::string& trackId)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == trackId)
            return static_cast<int>(i);
    return -1;
}

} // namespace velmora::desktop
