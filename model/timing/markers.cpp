/*
 * Validates a song's timeline markers and its custom loop, throwing at the first rule broken. Each
 * marker's texts are checked before its id enters the duplicate set, and the position rules all
 * measure against one song length taken up front.
 */
#include "model/timing/markers.h"

#include "model/utf8.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace velmora {
namespace {

constexpr std::size_t maxMarkers = 256;
constexpr std::size_t maxMarkerTextBytes = 256;
constexpr std::uint32_t maxColor = 0xFFFFFF;

} // namespace

void validateMarkerText(std::string_view text)
{
    // The size counts bytes, not characters, so a name with multi-byte characters reaches the
    // limit sooner.
    if (text.empty() || text.size() > maxMarkerTextBytes)
        throw std::runtime_error("Marker IDs and names must contain 1–256 UTF-8 bytes.");
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("Marker text cannot contain NUL bytes.");
    if (!isWellFormedUtf8(text))
        throw std::runtime_error("Marker text must contain valid UTF-8.");
}

void validateMarkerList(const Song& song)
{
    if (song.markers.size() > maxMarkers)
        throw std::runtime_error("The project supports at most 256 timeline markers.");
    // Only a song with markers or a loop needs its length (and a valid meter for it).
    const std::int64_t length = song.markers.empty() && !song.loopRange ? 0 : song.lengthTicks();
    // The set holds views into the markers' own strings, so the markers must not change while the
    // loop runs.
    std::unordered_set<std::string_view> ids;
    for (const Marker& marker : song.markers) {
        validateMarkerText(marker.id);
        validateMarkerText(marker.name);
        if (!ids.insert(marker.id).second)
            throw std::runtime_error("Timeline marker IDs must be unique.");
        if (marker.tick < 0 || marker.tick >= length)
            throw std::runtime_error("Timeline markers must lie before the song's end.");
        if (marker.color > maxColor)
            throw std::runtime_error("Timeline marker color must be a 24-bit RGB value.");
    }
    if (song.loopRange) {
        const TimelineLoopRange& loop = *song.loopRange;
        // The loop's end is exclusive and may equal the length. In a song of 1000 ticks a loop of
        // 0 to 1000 passes, but a marker at 1000 is refused.
        if (loop.start < 0 || !(loop.start < loop.end) || loop.end > length)
            throw std::runtime_error("The custom loop must be a nonempty range inside the song.");
    }
}

} // namespace velmora
