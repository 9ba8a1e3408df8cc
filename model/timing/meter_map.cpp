/*
 * Converts between ticks, bars, beats and metronome clicks for a song with changing meters. The
 * constructor validates and sorts the points, then stores the bar number at which each one begins,
 * in a list parallel to the points. Queries bisect one of these two lists to find the governing
 * point and do the rest by integer arithmetic from that point. Each meter change starts a new bar,
 * even when it cuts the previous one short.
 */
#include "model/timing/meter_map.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "model/timing/time_base.h"

namespace velmora {
namespace {

constexpr std::size_t maxBeatGroups = 32;

std::int64_t barLength(const MeterPoint& p) noexcept
{
    // Multiplication first: exact for every allowed denominator.
    return static_cast<std::int64_t>(p.numerator) * time_base::ticksPerWhole / p.denominator;
}

std::int64_t beatLength(const MeterPoint& p) noexcept
{
    return time_base::ticksPerWhole / p.denominator;
}

// Saturates instead of wrapping, so an extreme tick or bar gives the nearest int32 value.
std::int32_t toBar(std::int64_t bar) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(bar, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Compound meters (6/8, 9/8, 12/16 ...) click on the dotted beat; 3/8 and 6/4 do not.
std::int64_t clickUnit(const MeterPoint& p) noexcept
{
    const bool compound = p.numerator > 3 && p.numerator % 3 == 0 && p.denominator >= 8;
    return compound ? 3 * beatLength(p) : beatLength(p);
}

} // namespace

void validateMeter(const MeterPoint& point)
{
    // Cast to unsigned, a negative tick becomes a huge value, so one comparison rejects both ends
    // of the range.
    const bool tickOk =
        static_cast<std::uint64_t>(point.tick) <= static_cast<std::uint64_t>(time_base::maxArrangementTicks);
    const bool numeratorOk = point.numerator >= 1 && point.numerator <= 64;
    // A power of two shares no bits with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
    // would pass that bit test and later be a divisor, hence the lower bound.
    const bool denominatorOk =
        point.denominator >= 1 && point.denominator <= 64 && (point.denominator & (point.denominator - 1)) == 0;
    if (!tickOk || !numeratorOk || !denominatorOk)
        throw std::invalid_argument("Invalid meter: use 1–64 beats and a power-of-two denominator through 64.");
    if (point.beatGroups.empty())
        return;
    // The project reader refuses more groups, so a song that saves must read back.
    if (point.beatGroups.size() > maxBeatGroups)
        throw std::invalid_argument("Too many meter beat groups.");
    // Groups count beats of the denominator, so 7/8 accepts 2+2+3 but not 2+2+2.
    std::int64_t sum = 0;
    for (const auto group : point.beatGroups) {
        if (group < 1 || group > point.numerator)
            throw std::invalid_argument("Invalid meter click grouping.");
        sum += group;
    }
    if (sum != point.numerator)
        throw std::invalid_argument("Meter click groups must add to the numerator.");
}

MeterMap::MeterMap(std::vector<MeterPoint> points) : points_(std::move(points))
{
    if (points_.size() > maxPoints)
        throw std::invalid_argument("Meter maps support at most 65,536 points.");
    for (const auto& point : points_)
        validateMeter(point);
    time_base::normalisePointList(points_);
    // Inserting at the front keeps the list sorted, and from here on it is never empty and starts
    // at tick 0. The queries index into it without checking for that.
    if (points_.empty() || points_.front().tick != 0) {
        MeterPoint common;
        common.tick = 0;
        common.numerator = 4;
        common.denominator = 4;
        common.beatGroups.clear();
        points_.insert(points_.begin(), std::move(common));
    }
    // A point off the bar grid cuts the bar in progress short; the short bar still counts.
    barStarts_.reserve(points_.size());
    barStarts_.push_back(0);
    for (std::size_t i = 1; i < points_.size(); ++i) {
        const std::int64_t length = barLength(points_[i - 1]);
        // Division rounded up, so a cut bar counts as one. If 4/4 changes after 6 quarters, 6 / 4
        // rounds up to 2 and the new meter begins at bar 2, counted from 0.
        const std::int64_t bars = (points_[i].tick - points_[i - 1].tick + length - 1) / length;
        barStarts_.push_back(toBar(barStarts_.back() + bars));
    }
}

std::size_t MeterMap::indexAt(std::int64_t tick) const noexcept
{
    // Finds the first point after the tick and steps back one, so a point already governs its own
    // tick.
    const auto it = std::upper_bound(points_.begin(), points_.end(), tick,
                                     [](std::int64_t t, const MeterPoint& p) { return t < p.tick; });
    return it == points_.begin() ? 0 : static_cast<std::size_t>(it - points_.begin()) - 1;
}

const MeterPoint& MeterMap::pointAt(std::int64_t tick) const noexcept
{
    return points_[indexAt(tick)];
}

std::int32_t MeterMap::barAtTick(std::int64_t tick) const noexcept
{
    const std::size_t i = indexAt(tick);
    const MeterPoint& p = points_[i];
    // Ticks before the song count as offset 0 and so fall in bar 0.
    const std::int64_t offset = tick > p.tick ? tick - p.tick : 0;
    return toBar(static_cast<std::int64_t>(barStarts_[i]) + offset / barLength(p));
}

std::int64_t MeterMap::tickAtBar(std::int32_t bar) const noexcept
{
    bar = std::max(bar, 0);
    // The same bisection over bar numbers. With a change after 6 quarters of 4/4, bar 1 resolves
    // from the first point to quarter 4, and bar 2 from the second point to quarter 6.
    const auto it = std::upper_bound(barStarts_.begin(), barStarts_.end(), bar);
    const std::size_t j = it == barStarts_.begin() ? 0 : static_cast<std::size_t>(it - barStarts_.begin()) - 1;
    return points_[j].tick + barLength(points_[j]) * (static_cast<std::int64_t>(bar) - barStarts_[j]);
}

std::int64_t MeterMap::nextBarTick(std::int64_t tick) const noexcept
{
    // Going through the bar number respects cut bars: in that same map the bar after quarter 5
    // starts at quarter 6, where adding a full bar length would give 8.
    const std::int64_t next = static_cast<std::int64_t>(barAtTick(tick)) + 1;
    return tickAtBar(next > 0 ? toBar(next) : 0);
}

std::int64_t MeterMap::beatTicksAt(std::int64_t tick) const noexcept
{
    return beatLength(pointAt(tick));
}

MeterPosition MeterMap::positionAt(std::int64_t tick) const noexcept
{
    const MeterPoint& p = pointAt(tick);
    const std::int64_t beat = beatLength(p);
    MeterPosition position;
    position.bar = barAtTick(tick);
    const std::int64_t barStart = tickAtBar(std::max(position.bar, 0));
    const std::int64_t offset = std::max<std::int64_t>(tick - barStart, 0);
    position.beat = toBar(offset / beat);
    position.tick = offset % beat;
    return position;
}

std::string MeterMap::positionText(std::int64_t tick) const
{
    const MeterPosition position = positionAt(tick);
    return std::to_string(static_cast<std::int64_t>(position.bar) + 1) + "."
        + std::to_string(static_cast<std::int64_t>(position.beat) + 1) + "." + std::to_string(position.tick);
}

std::int64_t MeterMap::clickStartAt(std::int64_t tick) const noexcept
{
    const MeterPoint& p = pointAt(tick);
    const std::int64_t barStart = tickAtBar(std::max(barAtTick(tick), 0));
    const std::int64_t offset = std::max<std::int64_t>(tick - barStart, 0);
    if (p.beatGroups.empty()) {
        const std::int64_t unit = clickUnit(p);
        // Rounds down to a whole click within the bar. In 6/8 the unit is three eighths, so an
        // offset of four eighths gives a click start at three.
        return barStart + offset - offset % unit;
    }
    const std::int64_t beat = beatLength(p);
    std::int64_t start = barStart;
    // Walks the groups until one ends after the tick. For 2+2+3 in 7/8, an offset of five eighths
    // passes the groups ending at 2 and 4 and returns the start at 4.
    for (const auto group : p.beatGroups) {
        const std::int64_t length = group * beat;
        if (tick < start + length)
            return start;
        start += length;
    }
    return barStart;
}

std::int64_t MeterMap::clickLengthAt(std::int64_t tick) const noexcept
{
    const MeterPoint& p = pointAt(tick);
    if (p.beatGroups.empty())
        return clickUnit(p);
    const std::int64_t barStart = tickAtBar(std::max(barAtTick(tick), 0));
    std::int64_t offset = std::max<std::int64_t>(tick - barStart, 0);
    const std::int64_t beat = beatLength(p);
    // Subtracts each group passed, so the offset is always relative to the group being tested. For
    // 2+2+3 an offset of five eighths becomes 3, then 1, which lies within the last group of
    // three.
    for (const auto group : p.beatGroups) {
        const std::int64_t length = group * beat;
        if (offset < length)
            return length;
        offset -= length;
    }
    return p.beatGroups.front() * beat;
}

} // namespace velmora
