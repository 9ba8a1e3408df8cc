/*
 * Finds tracks by id with linear scans in list order. findTrack and trackIndex take the first
 * match and report a miss as null or -1, while uniqueTrackIndex throws std::invalid_argument on a
 * miss or a duplicate.
 */
#include "model/song.h"

#include <stdexcept>
#include <utility>

namespace velmora {

// Track lookups live with the model so that model code can use them too.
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

std::int32_t Song::trackIndex(std::string_view trackId) const
{
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId)
            return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t Song::uniqueTrackIndex(std::string_view trackId) const
{
    std::size_t first = tracks.size();
    std::size_t count = 0;
    // The scan goes on past the first match, because one match alone does not prove the id unique.
    // For ids a, b, b, asking for b counts 2 and throws, while a returns 0.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId) {
            if (count == 0)
                first = i;
            ++count;
        }
    if (count == 0)
        throw std::invalid_argument("This track no longer exists. Select a track in the timeline.");
    if (count != 1)
        throw std::invalid_argument("Track identities are duplicated. Repair the project before duplicating a track.");
    return static_cast<std::int32_t>(first);
}

} // namespace velmora
