/*
 * Turns typed text such as 5.1.0 into an absolute tick in the song, with bars and beats counted
 * from 1 and ticks from 0. The checks run left to right because each range depends on the part
 * before it: the bar selects the meter, which sets the beat and tick ranges. Any failed check
 * throws std::invalid_argument.
 */
#include "desktop/shell/recording_position.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include <juce_core/juce_core.h>

#include "model/song.h"
#include "model/timing/meter_map.h"

namespace velmora::desktop {

std::int64_t parseRecordingPosition(const Song& song, const std::string& text)
{
    const juce::String trimmed = juce::String(text).trim();
    juce::StringArray parts;
    parts.addTokens(trimmed, ".", "");
    std::vector<std::int64_t> values;
    for (const auto& part : parts) {
        const std::string digits = part.toStdString();
        std::int64_t value = 0;
        const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // from_chars may stop early, so the end test refuses 1x. A bad part ends the loop and
        // leaves too few values.
        if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size())
            break;
        values.push_back(value);
    }
    // Both counts matter: 5.1.0.x gives three values but four parts.
    if (parts.size() != 3 || values.size() != 3)
        throw std::invalid_argument("Enter a position as bar.beat.tick, for example 5.1.0.");
    const MeterMap& meters = song.meterMap();
    const std::int64_t bar = values[0];
    const std::int64_t beat = values[1];
    const std::int64_t tick = values[2];
    // The upper bound also keeps the narrowing to 32 bits below lossless.
    if (bar < 1 || bar > 1'000'000)
        throw std::invalid_argument("The bar must be 1 or more and inside the arrangement.");
    const std::int64_t barStart = meters.tickAtBar(static_cast<std::int32_t>(bar - 1));
    const MeterPoint& meter = meters.pointAt(barStart);
    const std::int64_t beatTicks = meters.beatTicksAt(barStart);
    if (beat < 1 || beat > meter.numerator)
        throw std::invalid_argument("The beat must be 1 to " + std::to_string(meter.numerator) + " in bar "
                                    + std::to_string(bar) + ".");
    if (tick < 0 || tick >= beatTicks)
        throw std::invalid_argument("The tick must be 0 to " + std::to_string(beatTicks - 1) + ".");
    // With a bar starting at tick 3840 and 960 ticks to a beat, beat 2 tick 10 gives 3840 + 960 +
    // 10 = 4810.
    const std::int64_t position = barStart + (beat - 1) * beatTicks + tick;
    if (position > song.lengthTicks())
        throw std::invalid_argument("That position is after the end of the arrangement.");
    return position;
}

} // namespace velmora::desktop
