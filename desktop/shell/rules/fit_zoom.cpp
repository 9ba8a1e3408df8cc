/*
 * Converts the song's length to a pixel width, bounded so that the final cast to int cannot
 * overflow.
 */
#include "desktop/shell/rules/fit_zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/song.h"

namespace velmora::desktop {

int fitZoom(const Song& song, double pixelsPerTick, int width)
{
    width = std::max(width, 1);
    if (!std::isfinite(pixelsPerTick) || pixelsPerTick <= 0.0)
        return width;
    constexpr std::int64_t maximumTicks = 115'200'000;
    // An empty song counts as ending on tick 0, not -1.
    const std::int64_t lastTick = std::max<std::int64_t>(song.lengthTicks() - 1, 0);
    const std::int32_t lastBar = song.barAtTick(lastTick);
    // With the last tick in bar 3, bars 4 to 11 stay empty and the width reaches the start of bar
    // 12.
    const std::int64_t end = std::min(song.tickAtBar(lastBar + 9), maximumTicks);
    const double pixels = std::ceil(static_cast<double>(end) * pixelsPerTick) + 24.0;
    const double clamped = std::clamp(std::max(pixels, static_cast<double>(width)), 1.0, 1'073'741'823.0);
    return static_cast<int>(clamped);
}

} // namespace velmora::desktop
