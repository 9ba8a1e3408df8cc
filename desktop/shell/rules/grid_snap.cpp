/*
 * Rounds positions to grid lines and sums pointer movement into an accumulator that the caller
 * keeps between calls.
 */
#include "desktop/shell/rules/grid_snap.h"

#include <algorithm>
#include <cmath>

namespace velmora::desktop {

std::int64_t roundTickToGrid(double tick, std::int64_t step)
{
    step = std::max<std::int64_t>(step, 1);
    if (!std::isfinite(tick))
        return 0;
    // With a step of 240, tick 350 is about 1.46 lines and gives 240, while 360 is 1.5 and gives
    // 480.
    const double lines = std::round(tick / static_cast<double>(step));
    // Beyond any arrangement; keeps the conversion below defined.
    const double snapped = std::min(lines * static_cast<double>(step), 9.0e18);
    return snapped > 0.0 ? static_cast<std::int64_t>(snapped) : 0;
}

std::int64_t snapTickToGrid(double tick, std::int64_t step, std::int64_t limit)
{
    if (limit < 1 || !std::isfinite(tick))
        return 0;
    // The limit may lie off the grid: step 240, tick 1100 and limit 1000 round to 1200, then
    // return 1000.
    return std::clamp<std::int64_t>(roundTickToGrid(tick, step), 0, limit);
}

void fineDragDelta(DragAccumulator& drag, float pointerX, float pointerY, bool fine)
{
    const double scale = fine ? 0.1 : 1.0;
    drag.x += static_cast<double>(pointerX - drag.lastX) * scale;
    drag.y += static_cast<double>(pointerY - drag.lastY) * scale;
    // Recorded in both modes, so switching `fine` mid-drag causes no jump.
    drag.lastX = pointerX;
    drag.lastY = pointerY;
}

} // namespace velmora::desktop
