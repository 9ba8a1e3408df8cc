#include "desktop/shell/rules/grid_snap.h"

#include <limits>

#include <gtest/gtest.h>

namespace velmora::desktop {
namespace {

TEST(GridSnap, RoundsToTheNearestLineAndStaysInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double tick;
        std::int64_t step;
        std::int64_t limit;
        std::int64_t rounded;
        std::int64_t snapped;
    };
    const Case cases[] = {
        {359.0, 240, 10'000, 240, 240}, // below the midpoint
        {360.0, 240, 10'000, 480, 480}, // the midpoint rounds away from zero
        {-500.0, 240, 10'000, 0, 0}, // never below 0
        {119.0, 240, 10'000, 0, 0}, // rounds down to 0
        {9'000.0, 960, 8'000, 8'640, 8'000}, // the limit wins over the grid
        {37.4, 0, 100, 37, 37}, // a step below 1 is 1
        {nan, 240, 10'000, 0, 0},
        {inf, 240, 10'000, 0, 0},
        {500.0, 240, 0, 480, 0}, // no room at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tick << " step " << c.step << " limit " << c.limit);
        EXPECT_EQ(roundTickToGrid(c.tick, c.step), c.rounded);
        EXPECT_EQ(snapTickToGrid(c.tick, c.step, c.limit), c.snapped);
    }
}

TEST(GridSnap, FineDragAddsATenthOfEachStepWhileAltIsHeld)
{
    DragAccumulator drag{0.0, 0.0, 100.0f, 50.0f};
    fineDragDelta(drag, 120.0f, 40.0f, false); // +20, -10
    fineDragDelta(drag, 220.0f, 40.0f, true); // +100 at a tenth
    fineDragDelta(drag, 200.0f, 240.0f, false); // -20, +200
    EXPECT_DOUBLE_EQ(drag.x, 10.0);
    EXPECT_DOUBLE_EQ(drag.y, 190.0);
    EXPECT_EQ(drag.lastX, 200.0f);
    EXPECT_EQ(drag.lastY, 240.0f);
}

} // namespace
} // namespace velmora::desktop
