/*
 * Checks a song's markers and custom loop, throwing std::runtime_error at the first broken rule
 * and changing nothing. validateMarkerList takes the song length once, then passes each marker's
 * id and name through validateMarkerText before testing its position and colour.
 */
#include "model/markers.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace velmora {
namespace {

constexpr std::size_t maxMarkers = 256;
constexpr std::size_t maxMarkerTextBytes = 256;
constexpr std::uint32_t maxColor = 0xFFFFFF;

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
bool isWellFormedUtf8(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t continuations = 0;
        // Only the first continuation byte can have a narrower range. E0 and F0 raise the minimum
        // to shut out overlong forms, ED lowers the maximum to shut out surrogates, and F4 lowers
        // it to stay within U+10FFFF. So E0 80 80 fails, because 80 is below A0.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could only start overlong forms, so they end in the last else, as do stray
        // continuation bytes and F5 upwards.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // i is below the size, so the subtraction cannot wrap. A text of just E2 82 has one byte
        // left where two are needed, and fails.
        if (text.size() - i - 1 < continuations)
            return false;
        for (std::size_t k = 1; k <= continuations; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (byte < min || byte > max)
                return false;
        }
        i += continuations + 1;
    }
    return true;
}

} // namespace

void validateMarkerText(std::string_view text)
{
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
    std::unordered_set<std::string_view> ids;
    for (const Marker& marker : song.markers) {
        validateMarkerText(marker.id);
        validateMarkerText(marker.name);
        if (!ids.insert(marker.id).second)
            throw std::runtime_error("Timeline marker IDs must be unique.");
        // The end tick is excluded: with a length of 3840, tick 3839 passes and 3840 fails.
        if (marker.tick < 0 || marker.tick >= length)
            throw std::runtime_error("Timeline markers must lie before the song's end.");
        if (marker.color > maxColor)
            throw std::runtime_error("Timeline marker color must be a 24-bit RGB value.");
    }
    if (song.loopRange) {
        const TimelineLoopRange& loop = *song.loopRange;
        // Unlike a marker, the loop's end may equal the song length. A range from 960 to 960 is
        // empty and fails the middle test.
        if (loop.start < 0 || !(loop.start < loop.end) || loop.end > length)
            throw std::runtime_error("The custom loop must be a nonempty range inside the song.");
    }
}

} // namespace velmora
