/*
 * Cuts the song's meter to a range and puts a tick length into words, both by way of a MeterMap.
 * The segments start at tick 0, so they can serve as the meter for the wording.
 */
#include "patterns/length_texts.h"

#include <algorithm>

#include "model/timing/meter_map.h"

namespace velmora {

std::vector<MeterPoint> meterSegmentsIn(const Song& song, std::int64_t start, std::int64_t length)
{
    const MeterMap map(song.meters);
    std::vector<MeterPoint> result;
    MeterPoint first = map.pointAt(start);
    first.tick = 0;
    result.push_back(first);
    for (const MeterPoint& point : map.points()) {
        // Both ends are excluded: a change at the start is already the first point, and one at the
        // end lies outside.
        if (point.tick > start && point.tick < start + length) {
            MeterPoint rebased = point;
            rebased.tick = point.tick - start;
            result.push_back(rebased);
        }
    }
    return result;
}

std::string describeLength(const std::vector<MeterPoint>& meters, std::int64_t length)
{
    const MeterMap map(meters);
    const std::int32_t bars = map.barAtTick(std::max<std::int64_t>(length, 0));
    std::string text = std::to_string(bars) + (bars == 1 ? " bar" : " bars");
    const std::int64_t rest = length - map.tickAtBar(bars);
    if (length < 0 || rest <= 0)
        return text;
    // With 960-tick beats in 4/4, 8740 ticks are 2 bars (7680) and 1060 over: 1 beat 100 ticks.
    const std::int64_t beat = std::max<std::int64_t>(map.beatTicksAt(map.tickAtBar(bars)), 1);
    if (const std::int64_t beats = rest / beat; beats > 0)
        text += " " + std::to_string(beats) + (beats == 1 ? " beat" : " beats");
    if (const std::int64_t ticks = rest % beat; ticks != 0)
        text += " " + std::to_string(ticks) + " ticks";
    return text;
}

} // namespace velmora
