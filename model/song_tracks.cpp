#include "model/song.h"

#include <utility>

namespace velmora {

// Track lookup lives with the model so that model code can use it too.
const Track* Song::findTrack(std::string_view trackId) const
{
    for (const auto& track : tracks)
        if (track.id == trackId)
            return &track;
    return nullptr;
}

Track* Song::findTrack(std::string_view trackId)
{
    return const_cast<Track*>(std::as_const(*this).findTrack(trackId));
}

} // namespace velmora
