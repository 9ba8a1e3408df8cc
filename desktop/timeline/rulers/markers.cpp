/*
 * Applies one marker menu result to the song, either dropping markers by identity or appending one
 * at the playhead, and leaves the song untouched for other results.
 */
#include "desktop/timeline/rulers/markers.h"

#include <algorithm>

#include <juce_core/juce_core.h>

#include "model/song.h"

namespace velmora::desktop {

std::string newMarkerId()
{
    return juce::Uuid().toString().toLowerCase().toStdString();
}

void addMarkerEdit(Song& song, int result, const std::vector<Marker>& listed, std::int64_t playheadTick)
{
    if (result >= removeMarkerBase) {
        const auto index = static_cast<std::size_t>(result - removeMarkerBase);
        // Result 1002 means listed[2]; with two markers listed it is ignored.
        if (index >= listed.size())
            return;
        const std::string id = listed[index].id;
        std::erase_if(song.markers, [&](const Marker& marker) { return marker.id == id; });
        return;
    }
    // The end is exclusive: in a song of 3840 ticks a playhead at 3839 adds a marker, one at 3840
    // does not.
    if (result != addMarkerResult || playheadTick < 0 || playheadTick >= song.lengthTicks())
        return;
    song.markers.push_back(
        Marker{newMarkerId(), "Marker " + std::to_string(song.markers.size() + 1), playheadTick, markerColour});
}

} // namespace velmora::desktop
