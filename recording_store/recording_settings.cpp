#include "recording_store/recording_settings.h"

#include <algorithm>

#include "model/song.h"

namespace velmora {

bool RecordingSettings::resetForSong(const Song& song, std::uint64_t token)
{
    if (projectToken == token)
        return false;
    loop = false;
    punch = false;
    punchIn = 0;
    punchOut = std::min(song.tickAtBar(1), song.lengthTicks());
    passLimit = 256;
    projectToken = token;
    return true;
}

} // namespace velmora
