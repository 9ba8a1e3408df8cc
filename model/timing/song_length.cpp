/*
 * Lengthens the arrangement and resolves where sections begin and end. Both extend functions do
 * nothing when the tick is already inside the song, so they never shorten it. One rounds up to a
 * bar line, while the other ends exactly at the tick and also limits the playing time.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/timing/song_timing.h"

namespace velmora {
namespace {

constexpr double longestExtensionSeconds = 7200.0;

} // namespace

void Song::extendToTick(std::int64_t tick)
{
    if (tick <= lengthTicks())
        return;
    if (tick > time_base::maxArrangementTicks)
        throw std::runtime_error("The clip would end after the last bar Velmora can arrange.");
    // End on the bar boundary at or after the tick.
    const std::int32_t bar = barAtTick(tick - 1);
    // In plain 4/4, extending to quarter 5 lands in bar 1 and ends at quarter 8 with two bars. The
    // cap matters when the last bar line lies beyond the limit.
    const std::int64_t end = std::min(tickAtBar(bar + 1), time_base::maxArrangementTicks);
    arrangementBars = bar + 1;
    explicitLengthTicks = end;
}

void Song::extendLengthTo(std::int64_t tick)
{
    if (tick <= lengthTicks())
        return;
    if (tick > time_base::maxArrangementTicks)
        throw std::runtime_error("The arrangement supports up to 120,000 quarter notes.");
    // Sections and chords keep their ticks while the length changes.
    resolveTimelineAnchors();
    explicitLengthTicks = tick;
    // Bars count from 0, so the last tick's bar plus one is the number of bars, a partly filled
    // one included.
    arrangementBars = barAtTick(std::max<std::int64_t>(tick - 1, 0)) + 1;
    // The caller's copy keeps the fields set above; the edit discards it on refusal.
    const double seconds = secondsAtTick(lengthTicks());
    if (!std::isfinite(seconds) || seconds > longestExtensionSeconds)
        throw std::runtime_error("This extension would exceed two hours. Use a shorter arrangement or a faster tempo.");
}

std::int64_t Song::sectionBeginTick(const Section& section) const
{
    // A non-negative anchor takes precedence over the bar numbers.
    return section.anchorStartTick >= 0 ? section.anchorStartTick : tickAtBar(section.startBar);
}

std::int64_t Song::sectionEndTick(const Section& section) const
{
    if (section.anchorStartTick >= 0)
        return section.anchorStartTick + section.anchorLengthTicks;
    // Added in 64 bits, then clamped, so extreme bar values cannot overflow.
    const std::int64_t endBar = static_cast<std::int64_t>(section.startBar) + section.barCount;
    return tickAtBar(static_cast<std::int32_t>(std::clamp<std::int64_t>(
        endBar, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
}

} // namespace velmora
