/*
 * Turns typed bar.beat.tick text into a song tick. The text is split at its dots and parsed into
 * three numbers, which are then checked against the song's meters and length. Later steps rely on
 * the earlier checks, so their order matters.
 */
#include "desktop/shell/texts/recording_position.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "model/song.h"
#include "model/timing/meter_map.h"

namespace velmora::desktop {

namespace {
// Bar index 1,920,000 is the last one a 115,200,000-tick timeline of 60-tick bars reaches.
constexpr std::int64_t lastBar = 1'920'001;

std::string trimmedField(const std::string& field)
{
    const char* blanks = " \t\r\n";
    const auto first = field.find_first_not_of(blanks);
    // A blank field becomes an empty string, which the parser refuses.
    if (first == std::string::npos)
        return {};
    return field.substr(first, field.find_last_not_of(blanks) - first + 1);
}
} // namespace

std::int64_t parseRecordingPosition(const Song& song, const std::string& text)
{
    std::vector<std::string> fields;
    std::string::size_type from = 0;
    while (true) {
        const auto dot = text.find('.', from);
        fields.push_back(text.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos)
            break;
        from = dot + 1;
    }
    // Must come before parsing, as values has room for three numbers.
    if (fields.size() > 3)
        throw std::invalid_argument("Enter a recording position as bar.beat.tick.");
    // Omitted fields keep these defaults, so "5" means bar 5, beat 1, tick 0. An empty field that
    // was typed, as in "5.", is refused instead.
    std::int64_t values[3] = {0, 1, 0};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string field = trimmedField(fields[i]);
        // from_chars stops at the first character it cannot use, so comparing end with the field's
        // end refuses "12x". A number too large for 64 bits sets failure.
        const auto [end, failure] = std::from_chars(field.data(), field.data() + field.size(), values[i]);
        if (field.empty() || failure != std::errc() || end != field.data() + field.size())
            throw std::invalid_argument("Enter a numeric recording position.");
    }
    const auto [bar, beat, tick] = values;
    // The upper bound also keeps the 32-bit casts of bar below in range.
    if (bar < 1 || bar > lastBar || beat < 1 || tick < 0)
        throw std::invalid_argument("Bars and beats start at one; ticks start at zero.");
    const MeterMap& meters = song.meterMap();
    const std::int64_t barStart = meters.tickAtBar(static_cast<std::int32_t>(bar - 1));
    const std::int64_t beatTicks = meters.beatTicksAt(barStart);
    if (beat > meters.pointAt(barStart).numerator || tick >= beatTicks)
        throw std::invalid_argument("That beat or tick is outside the selected bar.");
    // With four 960-tick beats per bar throughout, 3.2.10 gives 7680 + 960 + 10 = 8650.
    const std::int64_t position = barStart + (beat - 1) * beatTicks + tick;
    // The song's end itself is accepted, but the position must lie before the next bar's start.
    if (position > song.lengthTicks() || position >= meters.tickAtBar(static_cast<std::int32_t>(bar)))
        throw std::invalid_argument("Choose a recording position inside the arrangement, including its end.");
    return position;
}

} // namespace velmora::desktop
