/*
 * Checks how a list of meter points becomes a bar grid at 960 ticks per quarter note, and how that
 * grid answers questions about bars, beats and clicks. Small helpers build a point and catch the
 * message of a refused list; the tests then construct a map and compare its answers with ticks
 * worked out by hand. The last tests cover validation, where the order of the checks decides which
 * message comes out.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/timing/meter_map.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

MeterPoint meter(std::int64_t tick, int numerator, int denominator, std::vector<std::int32_t> groups = {})
{
    MeterPoint p;
    p.tick = tick;
    p.numerator = numerator;
    p.denominator = denominator;
    p.beatGroups = std::move(groups);
    return p;
}

std::string refusal(const std::vector<MeterPoint>& points)
{
    return tests::refusalOf<std::invalid_argument>([&] { MeterMap map(points); }, "");
}

// Bad numerators, bad denominators and out-of-range ticks share this sentence, so a match does not
// tell which of the three was wrong.
const std::string invalidMeter = "Invalid meter: use 1–64 beats and a power-of-two denominator through 64.";

TEST(MeterMap, EmptyListIsFourFourFromZero)
{
    const MeterMap map;
    ASSERT_EQ(map.points().size(), 1u);
    EXPECT_EQ(map.points()[0].numerator, 4);
    EXPECT_EQ(map.points()[0].denominator, 4);
    EXPECT_EQ(map.tickAtBar(10), 38400);
    EXPECT_EQ(map.barAtTick(38399), 9);
    EXPECT_EQ(map.barAtTick(38400), 10);
}

TEST(MeterMap, SuppliesFourFourBeforeALaterFirstPoint)
{
    const MeterMap map({meter(3840, 3, 4)});
    ASSERT_EQ(map.points().size(), 2u);
    EXPECT_EQ(map.points()[0].tick, 0);
    EXPECT_EQ(map.points()[0].numerator, 4);
    EXPECT_EQ(map.tickAtBar(1), 3840);
    // Bar 1 is the first 3/4 bar: 3,840 + 3 × 960 = 6,720, which makes 6,719 its last tick.
    EXPECT_EQ(map.tickAtBar(2), 6720);
    EXPECT_EQ(map.barAtTick(6719), 1);
}

TEST(MeterMap, PointOffTheBarGridCutsTheBarShort)
{
    // The 4/4 bar would run to 3,840, but a meter point must begin a bar, so bar 0 ends after
    // 1,000 ticks. Bar 2 then starts one 3/4 bar later, at 1,000 + 2,880 = 3,880.
    const MeterMap map({meter(0, 4, 4), meter(1000, 3, 4)});
    EXPECT_EQ(map.barStarts(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(map.barAtTick(999), 0);
    EXPECT_EQ(map.barAtTick(1000), 1);
    EXPECT_EQ(map.tickAtBar(1), 1000);
    EXPECT_EQ(map.tickAtBar(2), 3880);
    EXPECT_EQ(map.nextBarTick(0), 1000);
}

TEST(MeterMap, LaterPointAtTheSameTickWins)
{
    const MeterMap map({meter(0, 4, 4), meter(3840, 3, 4), meter(3840, 7, 8)});
    ASSERT_EQ(map.points().size(), 2u);
    EXPECT_EQ(map.pointAt(5000).numerator, 7);
    EXPECT_EQ(map.pointAt(5000).denominator, 8);
}

TEST(MeterMap, ClampsBeforeTheStart)
{
    const MeterMap map({meter(0, 3, 4)});
    EXPECT_EQ(map.tickAtBar(-5), 0);
    EXPECT_EQ(map.barAtTick(-100), 0);
    EXPECT_EQ(map.pointAt(-100).numerator, 3);
    // A negative tick counts as tick 0, so the next bar is the one at 2,880 and not the one at 0.
    EXPECT_EQ(map.nextBarTick(-100), 2880);
}

TEST(MeterMap, BarsContinueInTheLastMeter)
{
    const MeterMap map({meter(0, 4, 4), meter(7680, 6, 8)});
    EXPECT_EQ(map.tickAtBar(2), 7680);
    // A 6/8 bar is 6 × 480 = 2,880 ticks, and bars past the last point are counted on from it: bar
    // 12 is ten bars after bar 2.
    EXPECT_EQ(map.tickAtBar(12), 7680 + 10 * 2880);
    EXPECT_EQ(map.barAtTick(7680 + 10 * 2880 + 5), 12);
    EXPECT_EQ(map.beatTicksAt(9000), 480);
}

TEST(MeterMap, PositionsAndTheirTexts)
{
    struct Case {
        std::vector<MeterPoint> points;
        std::int64_t tick;
        std::string text;
    };
    // Texts count bars and beats from 1 and ticks from 0. In 6/8, tick 5,000 is 2,120 past the bar
    // at 2,880, which is four beats of 480 plus 200: "2.5.200". The last case has a short first
    // bar, so 4,841 lies 961 ticks into the bar at 3,880.
    const std::vector<Case> cases = {
        {{}, 0, "1.1.0"},
        {{}, 1000, "1.2.40"},
        {{meter(0, 6, 8)}, 5000, "2.5.200"},
        {{}, -50, "1.1.0"},
        {{meter(0, 4, 4), meter(1000, 3, 4)}, 1000 + 2880 + 961, "3.2.1"},
    };
    for (const auto& c : cases) {
        const MeterMap map(c.points);
        EXPECT_EQ(map.positionText(c.tick), c.text) << c.tick;
    }
    const MeterPosition p = MeterMap({meter(0, 6, 8)}).positionAt(5000);
    // Unlike the text, the position's bar and beat count from 0.
    EXPECT_EQ(p.bar, 1);
    EXPECT_EQ(p.beat, 4);
    EXPECT_EQ(p.tick, 200);
}

TEST(MeterMap, ClicksFollowTheBeatOrTheCompoundUnit)
{
    struct Case {
        int numerator;
        int denominator;
        std::int64_t click;
    };
    // Three beats share a click when the denominator is 8 or 16 and the numerator is a multiple of
    // 3 above 3, so 12/16 gives 3 × 240 = 720. 3/8 and 6/4 keep one click per beat.
    const std::vector<Case> cases = {
        {4, 4, 960}, {6, 8, 1440}, {3, 8, 480}, {9, 8, 1440}, {12, 16, 720}, {6, 4, 960}, {6, 16, 720},
    };
    for (const auto& c : cases) {
        const MeterMap map({meter(0, c.numerator, c.denominator)});
        EXPECT_EQ(map.clickLengthAt(10), c.click) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(map.clickTicksAt(10), c.click);
        EXPECT_EQ(map.clickStartAt(c.click + 7), c.click) << c.numerator << "/" << c.denominator;
    }
}

TEST(MeterMap, ClickGroupsSplitTheBar)
{
    // Groups are counted in eighths of 480 ticks, giving clicks of 960, 960 and 1,440. The offsets
    // are tried in bar 1 to show that the grouping restarts from the bar line and not from tick 0.
    const MeterMap map({meter(0, 7, 8, {2, 2, 3})});
    const std::int64_t bar = 7 * 480;
    struct Case {
        std::int64_t offset;
        std::int64_t start;
        std::int64_t length;
    };
    const std::vector<Case> cases = {
        {0, 0, 960}, {959, 0, 960}, {960, 960, 960}, {1919, 960, 960}, {1920, 1920, 1440}, {bar - 1, 1920, 1440},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map.clickStartAt(bar + c.offset), bar + c.start) << c.offset;
        EXPECT_EQ(map.clickLengthAt(bar + c.offset), c.length) << c.offset;
    }
}

TEST(MeterMap, RefusesInvalidMeters)
{
    struct Case {
        MeterPoint point;
        std::string message;
    };
    // Single groups are checked before their sum: {6} adds up wrongly too, yet gets the grouping
    // message, while {2, 0, 3} and {-1, 6} do add to 5. The 33 groups are refused for their number
    // before their sum is compared with 64.
    const std::vector<Case> cases = {
        {meter(0, 4, 12), invalidMeter},
        {meter(0, 65, 4), invalidMeter},
        {meter(0, 0, 4), invalidMeter},
        {meter(0, 4, 0), invalidMeter},
        {meter(0, 4, 128), invalidMeter},
        {meter(-1, 4, 4), invalidMeter},
        {meter(115'200'001, 4, 4), invalidMeter},
        {meter(0, 5, 8, {2, 2}), "Meter click groups must add to the numerator."},
        {meter(0, 5, 8, {2, 0, 3}), "Invalid meter click grouping."},
        {meter(0, 5, 8, {6}), "Invalid meter click grouping."},
        {meter(0, 5, 8, {-1, 6}), "Invalid meter click grouping."},
        {meter(0, 64, 4, std::vector<std::int32_t>(33, 1)), "Too many meter beat groups."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal({c.point}), c.message) << c.point.numerator << "/" << c.point.denominator;
        EXPECT_THROW(validateMeter(c.point), std::invalid_argument);
    }
    EXPECT_NO_THROW(validateMeter(meter(115'200'000, 64, 64)));
    EXPECT_NO_THROW(validateMeter(meter(0, 32, 4, std::vector<std::int32_t>(32, 1))));
    EXPECT_NO_THROW(validateMeter(meter(0, 1, 1)));
}

TEST(MeterMap, ReportsTheFirstInvalidPointInListOrder)
{
    // Points are validated as listed, before any ordering by tick, so the fault at 3,840 is
    // reported ahead of the one at 0.
    EXPECT_EQ(refusal({meter(3840, 5, 8, {2, 2}), meter(0, 4, 12)}), "Meter click groups must add to the numerator.");
}

TEST(MeterMap, CountLimitComesBeforePointChecks)
{
    std::vector<MeterPoint> points(65'537, meter(0, 4, 12));
    EXPECT_EQ(refusal(points), "Meter maps support at most 65,536 points.");
    std::vector<MeterPoint> most;
    // Points 960 ticks apart cut the longer bars to one beat, so point i starts bar i whatever its
    // numerator. The last tick, 62,913,600, stays within the accepted range.
    for (int i = 0; i < 65'536; ++i)
        most.push_back(meter(static_cast<std::int64_t>(i) * 960, 1 + i % 7, 4));
    const MeterMap map(most);
    EXPECT_EQ(map.points().size(), 65'536u);
    EXPECT_EQ(map.barAtTick(65'535LL * 960), 65'535);
}

} // namespace
} // namespace velmora
