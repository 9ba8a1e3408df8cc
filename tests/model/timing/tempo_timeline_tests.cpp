/*
 * Tests the conversions between ticks, seconds and tempo over stepped, linear and smooth tempo
 * changes at 960 ticks per quarter note. Expected values come from closed formulas, from numerical
 * integration, or from converting back and forth, so that errors in one direction are not hidden
 * by the other. Ramps whose stored domain differs from their segment get particular attention, as
 * the tempo must then hold at the ramp's end value. Validation is checked in the order in which
 * the constructor reports its messages. A second part brings its own model of a tempo map to
 * compare random maps against.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/timing/tempo_timeline.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

// Plain integers and not the enum, so that the tests can also pass curve values such as 3 or -1.
constexpr int step = 0;
constexpr int linear = 1;
constexpr int smooth = 2;

TempoPoint tempo(std::int64_t tick, double bpm, int curve = step, std::optional<TempoRamp> ramp = std::nullopt)
{
    TempoPoint p;
    p.tick = tick;
    p.bpm = bpm;
    p.curve = curve;
    p.ramp = ramp;
    return p;
}

// The length is fixed at 3,840 ticks, since the messages tested through this helper depend on the
// points and the base tempo. The points are moved into the timeline, so one call consumes its
// copy.
std::string refusal(std::vector<TempoPoint> points, double base = 120.0, int mode = 1)
{
    return tests::refusalOf<std::invalid_argument>([&] { TempoTimeline timeline(std::move(points), base, mode, 3840); },
                                                   "");
}

// Reference integral of 60 / (960 * tempo) by the composite midpoint rule.
double referenceSeconds(const TempoTimeline& t, double from, double to, int steps = 400'000)
{
    // The tempo comes from the timeline under test, so this checks the seconds against its own
    // tempo curve and would not notice if that curve were wrong. Sampling at the middle of each
    // step avoids evaluating exactly at a tempo change on a step's edge.
    const double h = (to - from) / steps;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i)
        sum += 60.0 / (960.0 * t.tempoAtTick(from + (i + 0.5) * h));
    return sum * h;
}

TEST(TempoTimeline, FixedModeHoldsTheBaseTempoButStillValidates)
{
    const TempoTimeline t({tempo(0, 60.0), tempo(960, 200.0, linear)}, 120.0, 0, 38400);
    // At 120 BPM a quarter note of 960 ticks lasts half a second, so ten seconds are 20 quarters
    // or 19,200 ticks. The given points are replaced by a single one, yet a bad point is still
    // refused below.
    EXPECT_DOUBLE_EQ(t.secondsAtTick(960), 0.5);
    EXPECT_DOUBLE_EQ(t.tickAtSeconds(10.0), 19200.0);
    EXPECT_DOUBLE_EQ(t.tempoAtTick(20000), 120.0);
    ASSERT_EQ(t.points().size(), 1u);
    EXPECT_EQ(refusal({tempo(0, 1200.0)}, 120.0, 0), "Tempo must be between 4 and 1000 BPM.");
    // Only mode 1 applies the points.
    const TempoTimeline odd({tempo(0, 60.0)}, 120.0, 7, 3840);
    EXPECT_DOUBLE_EQ(odd.tempoAtTick(0), 120.0);
}

TEST(TempoTimeline, BaseTempoHoldsBeforeTheFirstPoint)
{
    const TempoTimeline t({tempo(3840, 60.0)}, 120.0, 1, 7680);
    EXPECT_DOUBLE_EQ(t.tempoAtTick(3839), 120.0);
    // The base tempo takes four quarters at 120 BPM, 2 seconds; the following four at 60 BPM add 4
    // more.
    EXPECT_DOUBLE_EQ(t.secondsAtTick(3840), 2.0);
    EXPECT_DOUBLE_EQ(t.secondsAtTick(7680), 6.0);
}

TEST(TempoTimeline, LaterPointAtTheSameTickWins)
{
    const TempoTimeline t({tempo(0, 120.0), tempo(960, 90.0), tempo(960, 60.0)}, 120.0, 1, 3840);
    ASSERT_EQ(t.points().size(), 2u);
    EXPECT_DOUBLE_EQ(t.tempoAtTick(1000), 60.0);
}

TEST(TempoTimeline, StepChangesTempo)
{
    const TempoTimeline t({tempo(0, 120.0), tempo(3840, 60.0)}, 120.0, 1, 7680);
    EXPECT_DOUBLE_EQ(t.secondsAtTick(3840), 2.0);
    EXPECT_DOUBLE_EQ(t.secondsAtTick(4800), 3.0);
    EXPECT_DOUBLE_EQ(t.tickAtSeconds(3.0), 4800.0);
    EXPECT_DOUBLE_EQ(t.tempoAtTick(3839.5), 120.0);
}

TEST(TempoTimeline, LinearRampIntegratesExactly)
{
    const TempoTimeline t({tempo(0, 60.0, linear), tempo(3840, 120.0)}, 120.0, 1, 7680);
    EXPECT_DOUBLE_EQ(t.tempoAtTick(1920), 90.0);
    // The integral of 60 / (960 × tempo) over a linear ramp is a logarithm of the ratio of its end
    // tempos: 60 / 960 × 3,840 / (120 - 60) × ln(120 / 60) = 4 ln 2, about 2.77 seconds. Averaging
    // the tempo to 90 BPM would give 2.67 instead.
    EXPECT_NEAR(t.secondsAtTick(3840), 4.0 * std::log(2.0), 1e-14);
    EXPECT_NEAR(t.tickAtSeconds(4.0 * std::log(2.0)), 3840.0, 1e-9);
    EXPECT_NEAR(t.secondsAtTick(1920), referenceSeconds(t, 0, 1920), 1e-9);
    // Tiny ramps keep full precision through log1p and expm1.
    const TempoTimeline tiny({tempo(0, 120.0, linear), tempo(3840, 120.000001)}, 120.0, 1, 3840);
    EXPECT_NEAR(tiny.secondsAtTick(3840), 2.0, 1e-8);
    EXPECT_NEAR(tiny.tickAtSeconds(tiny.secondsAtTick(1234.5)), 1234.5, 1e-7);
}

TEST(TempoTimeline, SmoothRampIsFlatAtBothEndsAndHalfwayInTheMiddle)
{
    const TempoTimeline t({tempo(0, 60.0, smooth), tempo(7680, 180.0)}, 120.0, 1, 15360);
    EXPECT_DOUBLE_EQ(t.tempoAtTick(3840), 120.0);
    // The smooth shape u²(3 - 2u) has no slope at its ends. One tick in, u is 1 / 7,680 and the
    // tempo has risen by about 6e-6 BPM, where a straight ramp would have gained 0.016.
    EXPECT_NEAR(t.tempoAtTick(1), 60.0, 1e-5);
    EXPECT_NEAR(t.tempoAtTick(7679), 180.0, 1e-5);
    // The table pairs a fraction of the segment with the seconds elapsed by then. Its first and
    // last entries have to match exactly, because any gap there would make time jump where one
    // segment meets the next.
    const auto& segment = t.segments().front();
    ASSERT_GE(segment.fractionTable.size(), 2u);
    EXPECT_EQ(segment.fractionTable.front(), (std::pair<double, double>{0.0, 0.0}));
    EXPECT_EQ(segment.fractionTable.back().first, 1.0);
    EXPECT_EQ(segment.fractionTable.back().second, segment.duration);
    EXPECT_NEAR(segment.duration, referenceSeconds(t, 0, 7680), 1e-10);
    EXPECT_NEAR(t.secondsAtTick(2500), referenceSeconds(t, 0, 2500), 1e-10);
}

TEST(TempoTimeline, SmoothRampsConvertBackAndForthWithinATenthOfANanosecond)
{
    // Chosen to strain the table: a full-range fall and rise within two quarters, a ramp of 115
    // million ticks, and a segment that shows just the middle third of its ramp's domain.
    const std::vector<std::vector<TempoPoint>> maps = {
        {tempo(0, 60.0, smooth), tempo(3840, 120.0)},
        {tempo(0, 1000.0, smooth), tempo(960, 4.0, smooth), tempo(1920, 999.0)},
        {tempo(0, 90.0, smooth), tempo(115'000'000, 91.0)},
        {tempo(0, 70.0, smooth, TempoRamp{-3840, 7680, 40.0, 200.0}), tempo(3840, 100.0)},
    };
    for (const auto& points : maps) {
        const TempoTimeline t(points, 120.0, 1, 115'200'000);
        const double end = std::min<double>(static_cast<double>(points.back().tick), 115'200'000.0);
        for (int i = 0; i <= 997; ++i) {
            const double tick = end * i / 997.0;
            const double seconds = t.secondsAtTick(tick);
            // Compared in seconds and not ticks, since the audible error is one of time and a
            // tick's length varies with tempo. This loop spaces its samples evenly in ticks, the
            // one below in seconds, so slow and fast stretches are both covered densely.
            EXPECT_NEAR(t.secondsAtTick(t.tickAtSeconds(seconds)), seconds, 1e-10) << tick;
        }
        const double total = t.secondsAtTick(end);
        for (int i = 1; i < 1000; ++i) {
            const double seconds = total * i / 1000.0;
            EXPECT_NEAR(t.secondsAtTick(t.tickAtSeconds(seconds)), seconds, 1e-10) << seconds;
        }
    }
}

TEST(TempoTimeline, LastPointRampWithoutOtherEndIsAStep)
{
    // There is neither a next point nor a stored ramp to supply a target tempo, so the curve has
    // no effect and 120 BPM holds to the end.
    const TempoTimeline t({tempo(0, 120.0, linear)}, 100.0, 1, 7680);
    EXPECT_DOUBLE_EQ(t.secondsAtTick(7680), 4.0);
    EXPECT_DOUBLE_EQ(t.tempoAtTick(5000), 120.0);
    EXPECT_DOUBLE_EQ(t.segments().back().endTick, 7680.0);
}

TEST(TempoTimeline, ClampsOutsideTheTimeline)
{
    const TempoTimeline t({tempo(0, 60.0, linear), tempo(3840, 120.0)}, 120.0, 1, 3840);
    EXPECT_EQ(t.secondsAtTick(-500), 0.0);
    EXPECT_EQ(t.tempoAtTick(-500), 60.0);
    // NaN must give the start of the timeline. It fails every ordinary comparison, so a clamp
    // written without regard for it could let it through.
    EXPECT_EQ(t.secondsAtTick(std::nan("")), 0.0);
    EXPECT_EQ(t.secondsAtTick(1e12), t.secondsAtTick(3840));
    EXPECT_EQ(t.tempoAtTick(1e12), t.tempoAtTick(3840));
    EXPECT_EQ(t.tickAtSeconds(-1.0), 0.0);
    EXPECT_EQ(t.tickAtSeconds(std::nan("")), 0.0);
    EXPECT_EQ(t.tickAtSeconds(1e9), 3840.0);
    EXPECT_EQ(&t.segmentAtTick(-5), &t.segments().front());
}

TEST(TempoTimeline, KeepsOnlyTheFirstPointBeyondTheEnd)
{
    const TempoTimeline t({tempo(0, 60.0, linear), tempo(7680, 120.0), tempo(9000, 30.0), tempo(12000, 40.0)}, 120.0, 1,
                          3840);
    // The point at 7,680 lies past the length of 3,840 but is the target of the ramp in progress.
    // Those at 9,000 and 12,000 can no longer affect the playable part and are dropped.
    ASSERT_EQ(t.points().size(), 2u);
    EXPECT_EQ(t.points().back().tick, 7680);
    EXPECT_EQ(t.endTick(), 3840);
    // The ramp towards the point beyond the end still shapes the tempo before the end.
    EXPECT_DOUBLE_EQ(t.tempoAtTick(3840), 90.0);
}

TEST(TempoTimeline, EndTickIsTheLengthClamped)
{
    EXPECT_EQ(TempoTimeline({}, 120.0, 1, -5).endTick(), 0);
    EXPECT_EQ(TempoTimeline({}, 120.0, 1, 999'999'999).endTick(), 115'200'000);
    const TempoTimeline empty({}, 120.0, 1, 0);
    // With a length of zero there is just one valid position, so both conversions give zero and
    // must not divide by an empty duration.
    EXPECT_EQ(empty.secondsAtTick(100), 0.0);
    EXPECT_EQ(empty.tickAtSeconds(5.0), 0.0);
}

TEST(TempoTimeline, ExplicitRampsShapeTheirSegment)
{
    // The second half of a ramp from 100 BPM at 0 to 140 BPM at 15,360, cut at 5,000.
    const TempoRamp whole{0, 15360, 100.0, 140.0};
    // Both points carry the domain of the uncut ramp, so splitting at 5,000 must change neither
    // tempo nor time. The second point starts at 100 + 40 × 5,000 / 15,360, about 113 BPM, where
    // the first one has arrived.
    const TempoTimeline cut(
        {tempo(0, 100.0, linear, whole), tempo(5000, 100.0 + 40.0 * 5000 / 15360, linear, whole), tempo(15360, 140.0)},
        120.0, 1, 15360);
    const TempoTimeline plain({tempo(0, 100.0, linear), tempo(15360, 140.0)}, 120.0, 1, 15360);
    for (double tick : {0.0, 2500.0, 5000.0, 9000.0, 15360.0}) {
        EXPECT_NEAR(cut.tempoAtTick(tick), plain.tempoAtTick(tick), 1e-12) << tick;
        EXPECT_NEAR(cut.secondsAtTick(tick), plain.secondsAtTick(tick), 1e-12) << tick;
    }
    // A step ignores its stored ramp.
    const TempoTimeline stepWithRamp({tempo(0, 100.0, step, whole)}, 120.0, 1, 960);
    EXPECT_DOUBLE_EQ(stepWithRamp.tempoAtTick(500), 100.0);
}

TEST(TempoTimeline, LinearRampHoldsItsEndTempoPastItsDomain)
{
    // The domain ends at 1,920 but the segment runs to 3,840: the rest plays at 120 BPM.
    const TempoTimeline t({tempo(0, 60.0, linear, TempoRamp{0, 1920, 60.0, 120.0}), tempo(3840, 90.0)}, 120.0, 1, 3840);
    EXPECT_DOUBLE_EQ(t.tempoAtTick(3000), 120.0);
    EXPECT_NEAR(t.secondsAtTick(1920), 2.0 * std::log(2.0), 1e-13);
    // The ramp's two quarters take 2 ln 2 seconds, and the remaining 1,920 ticks at 120 BPM add
    // one second. Half a second into that rest is 960 ticks further, at 2,880.
    EXPECT_NEAR(t.secondsAtTick(3840), 2.0 * std::log(2.0) + 1.0, 1e-13);
    EXPECT_NEAR(t.tickAtSeconds(2.0 * std::log(2.0) + 0.5), 2880.0, 1e-8);
    EXPECT_NEAR(t.tickAtSeconds(std::log(2.0)), t.tickAtSeconds(t.secondsAtTick(t.tickAtSeconds(std::log(2.0)))), 1e-8);

    // Falling to 4 BPM within a quarter note: extended further it would reach zero tempo.
    const TempoTimeline falling({tempo(0, 120.0, linear, TempoRamp{0, 960, 120.0, 4.0}), tempo(3840, 60.0)}, 120.0, 1,
                                3840);
    const double atDomainEnd = falling.secondsAtTick(960);
    EXPECT_TRUE(std::isfinite(falling.secondsAtTick(3840)));
    // Three quarters remain after the domain, at 15 seconds each for 4 BPM. Carrying on with the
    // ramp's slope would pass through zero tempo, where the logarithm has no finite value.
    EXPECT_NEAR(falling.secondsAtTick(3840), atDomainEnd + 45.0, 1e-10);
    EXPECT_NEAR(falling.tickAtSeconds(atDomainEnd + 15.0), 1920.0, 1e-8);
    EXPECT_DOUBLE_EQ(falling.tempoAtTick(2000), 4.0);

    // A domain that ended before the segment began: the whole segment holds the end tempo.
    const TempoTimeline ended(
        {tempo(0, 60.0), tempo(1920, 60.0, linear, TempoRamp{0, 960, 30.0, 240.0}), tempo(3840, 60.0)}, 120.0, 1, 3840);
    // The ramp's end tempo of 240 BPM applies from the first tick, not the point's own 60: two
    // quarters at a quarter of a second each make 0.5 seconds.
    EXPECT_NEAR(ended.secondsAtTick(3840) - ended.secondsAtTick(1920), 0.5, 1e-12);
    EXPECT_NEAR(ended.tickAtSeconds(ended.secondsAtTick(1920) + 0.25), 2880.0, 1e-8);
}

TEST(TempoTimeline, SmoothRampHoldsItsEndTempoPastItsDomain)
{
    const TempoTimeline t({tempo(0, 60.0, smooth, TempoRamp{0, 1920, 60.0, 120.0}), tempo(3840, 90.0)}, 120.0, 1, 3840);
    EXPECT_DOUBLE_EQ(t.tempoAtTick(3000), 120.0);
    EXPECT_NEAR(t.secondsAtTick(3840) - t.secondsAtTick(1920), 1.0, 1e-10);
    EXPECT_NEAR(t.secondsAtTick(3840), referenceSeconds(t, 0, 3840), 1e-9);
}

TEST(TempoTimeline, ConversionsRiseMonotonicallyThroughMixedCurves)
{
    const TempoTimeline t({tempo(0, 100.0, linear), tempo(3840, 400.0, smooth), tempo(7680, 30.0, step),
                           tempo(9000, 45.0, smooth), tempo(9001, 900.0, linear), tempo(20000, 5.0)},
                          120.0, 1, 20000);
    // Below zero so that tick 0, at zero seconds, passes the strict comparison. The map includes a
    // smooth climb from 45 to 900 BPM within a single tick.
    double previous = -1.0;
    for (int tick = 0; tick <= 20000; tick += 7) {
        const double seconds = t.secondsAtTick(tick);
        ASSERT_GT(seconds, previous) << tick;
        previous = seconds;
        EXPECT_NEAR(t.tickAtSeconds(seconds), tick, 1e-5) << tick;
    }
}

TEST(TempoTimeline, SamplePositionsRoundHalfAwayFromZero)
{
    const TempoTimeline t({}, 120.0, 1, 38400);
    EXPECT_EQ(t.sampleAtTick(960, 44100.0), 22050);
    // A tick lasts 1 / 1,920 second at 120 BPM, so at this rate tick 1 falls on exactly half a
    // sample and must round up to 1.
    EXPECT_EQ(t.sampleAtTick(1, 960.0), 1); // 0.5 samples
    EXPECT_EQ(t.sampleAtTick(3, 640.0), 1); // 0.5 samples
    EXPECT_EQ(t.sampleAtTick(960, std::nan("")), 0);
}

TEST(TempoTimeline, ConstructorMessagesComeInTheirOrder)
{
    std::vector<TempoPoint> tooMany(65'537, tempo(0, 120.0));
    struct Case {
        std::vector<TempoPoint> points;
        double base;
        std::string message;
    };
    // The base tempo is checked first, then the number of points, then the points in list order.
    // Within a point the tempo comes before position and curve, and a ramp's domain before its
    // tempos. A step's ramp is validated too, though it is not played. A domain may not start
    // after its point, be empty or go beyond the outer limits, but it may end before its point.
    const std::vector<Case> cases = {
        {tooMany, 3.9, "Tempo must be between 4 and 1000 BPM."},
        {tooMany, std::nan(""), "Tempo must be between 4 and 1000 BPM."},
        {std::vector<TempoPoint>(65'537, tempo(-1, 2.0)), 120.0, "Tempo maps support at most 65,536 points."},
        {{tempo(0, 1000.5)}, 120.0, "Tempo must be between 4 and 1000 BPM."},
        {{tempo(0, std::nan(""))}, 120.0, "Tempo must be between 4 and 1000 BPM."},
        {{tempo(-1, 120.0)}, 120.0, "Invalid tempo position or curve."},
        {{tempo(115'200'001, 120.0)}, 120.0, "Invalid tempo position or curve."},
        {{tempo(0, 120.0, 3)}, 120.0, "Invalid tempo position or curve."},
        {{tempo(0, 120.0, -1)}, 120.0, "Invalid tempo position or curve."},
        {{tempo(0, 120.0, 3), tempo(0, 2.0)}, 120.0, "Invalid tempo position or curve."},
        {{tempo(0, 2.0, 3)}, 120.0, "Tempo must be between 4 and 1000 BPM."},
        {{tempo(100, 120.0, linear, TempoRamp{200, 400, 100.0, 140.0})}, 120.0, "Invalid tempo ramp domain."},
        {{tempo(100, 120.0, linear, TempoRamp{0, 230'400'001, 100.0, 140.0})}, 120.0, "Invalid tempo ramp domain."},
        {{tempo(100, 120.0, linear, TempoRamp{50, 50, 100.0, 140.0})}, 120.0, "Invalid tempo ramp domain."},
        {{tempo(100, 120.0, linear, TempoRamp{-115'200'001, 50, 100.0, 140.0})}, 120.0, "Invalid tempo ramp domain."},
        {{tempo(100, 120.0, step, TempoRamp{200, 100, 1.0, 1.0})}, 120.0, "Invalid tempo ramp domain."},
        {{tempo(100, 120.0, linear, TempoRamp{0, 200, 100.0, 1001.0})}, 120.0, "Tempo must be between 4 and 1000 BPM."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.points, c.base), c.message) << c.points.size();
    // Both ends of the domain and both ramp tempos sit exactly on their limits, which are
    // inclusive.
    EXPECT_EQ(refusal({tempo(100, 120.0, linear, TempoRamp{-115'200'000, 230'400'000, 4.0, 1000.0})}), "");
    // The limit applies to the list as given. Points that share a tick count separately, even
    // though they later collapse into one.
    EXPECT_EQ(refusal(std::vector<TempoPoint>(65'536, tempo(0, 120.0))), "");
}

TEST(TempoTimeline, MemoryFootprintCountsListsAndTables)
{
    const TempoTimeline plain({tempo(0, 120.0), tempo(960, 90.0)}, 120.0, 1, 3840);
    const TempoTimeline ramped({tempo(0, 60.0, smooth), tempo(960, 180.0)}, 120.0, 1, 3840);
    // Two points and two segments are the least that must be counted. Vectors may reserve more
    // room than they use, so the checks below ask for at least this much, not an exact size.
    const std::uint64_t lists = sizeof(TempoTimeline) + 2 * sizeof(TempoPoint) + 2 * sizeof(TempoTimeline::Segment);
    EXPECT_GE(plain.memoryFootprint(), lists);
    EXPECT_GE(ramped.memoryFootprint(),
              lists + ramped.segments().front().fractionTable.size() * sizeof(std::pair<double, double>));
    EXPECT_GT(ramped.memoryFootprint(), plain.memoryFootprint());
    EXPECT_EQ(ramped.memoryBytes(), ramped.memoryFootprint());
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// An independent reading of a tempo map: the tempo at a tick from the points
// as written, and seconds as its integral in long double, by composite 8-point
// Gauss-Legendre over pieces split at every point and every ramp end (where
// the tempo's slope jumps).
struct ReferenceMap {
    std::vector<TempoPoint> points; // sorted, first at tick 0, each with an explicit ramp or a step

    long double tempoAt(long double tick) const
    {
        // Relies on the points being sorted with the first at tick 0. The scan keeps the last
        // point at or before the tick, so the new tempo applies from its own tick on.
        const TempoPoint* p = &points.front();
        for (const auto& q : points)
            if (q.tick <= tick)
                p = &q;
        if (p->curve == step || !p->ramp)
            return p->bpm;
        const auto& r = *p->ramp;
        long double u = (tick - r.startTick) / static_cast<long double>(r.endTick - r.startTick);
        // Holds the end tempo for ticks past the ramp's domain, the behaviour the timeline is
        // tested for.
        u = std::clamp<long double>(u, 0.0L, 1.0L);
        const long double shape = p->curve == linear ? u : u * u * (3.0L - 2.0L * u);
        return r.startBpm + (r.endBpm - r.startBpm) * shape;
    }

    long double piece(long double a, long double b) const
    {
        static const long double nodes[4] = {0.183434642495649804939476142360184L, 0.525532409916328985817739049189246L,
                                             0.796666477413626739591553936475831L,
                                             0.960289856497536231683560868569473L};
        static const long double weights[4] = {
            0.362683783378361982965150449277196L, 0.313706645877887287337962201986601L,
            0.222381034453374470544355994426241L, 0.101228536290376259152531354309962L};
        constexpr int parts = 512;
        long double sum = 0.0L;
        const long double h = (b - a) / parts;
        for (int k = 0; k < parts; ++k) {
            const long double m = a + (k + 0.5L) * h;
            for (int i = 0; i < 4; ++i) {
                const long double d = 0.5L * h * nodes[i];
                // The eight nodes lie symmetrically about the middle, so four stored values serve
                // both sides. The weights are for an interval of length 2 and are scaled by half
                // the step.
                sum += weights[i] * 0.5L * h * (1.0L / tempoAt(m + d) + 1.0L / tempoAt(m - d));
            }
        }
        return sum * 60.0L / 960.0L;
    }

    long double seconds(long double tick) const
    {
        // Splitting at points and ramp ends keeps each piece smooth, which the quadrature needs
        // for its precision. Ramp starts need no cut, since a valid domain does not begin after
        // its point.
        std::vector<long double> cuts{0.0L, tick};
        for (const auto& p : points) {
            cuts.push_back(p.tick);
            if (p.ramp)
                cuts.push_back(p.ramp->endTick);
        }
        std::sort(cuts.begin(), cuts.end());
        long double total = 0.0L;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            // Cuts may lie before tick 0 or beyond the requested tick. Clamping them turns such
            // pieces, and those between equal cuts, into empty ones that the test below skips.
            const long double a = std::max(cuts[i], 0.0L);
            const long double b = std::min(cuts[i + 1], tick);
            if (a < b)
                total += piece(a, b);
        }
        return total;
    }
};

TEST(TempoTimeline, RampsEndingInsideTheirSegmentHoldTheirEndTempoForTheRest)
{
    // A ramp over the first 100 ticks of a 100,000-tick segment. Its smooth
    // seconds, by high-precision integration: 26.0673681803.
    struct Case {
        int curve;
        double secondsAtSegmentEnd;
    };
    const Case cases[] = {
        {smooth, 26.0673681803},
        // Linear: 100 ticks of 60 to 240 BPM in closed form, then 99,900 at 240.
        {linear, 60.0 / 960.0 * 100.0 / 180.0 * std::log(4.0) + 99900.0 / 960.0 * 0.25},
    };
    for (const Case& c : cases) {
        const TempoTimeline t({tempo(0, 120.0, c.curve, TempoRamp{0, 100, 60.0, 240.0}), tempo(100000, 120.0)}, 120.0,
                              1, 200000);
        EXPECT_NEAR(t.secondsAtTick(100000), c.secondsAtSegmentEnd, 1e-9) << c.curve;
        EXPECT_NEAR(t.tickAtSeconds(c.secondsAtSegmentEnd), 100000.0, 1e-5) << c.curve;
        EXPECT_NEAR(t.secondsAtTick(150000), c.secondsAtSegmentEnd + 50000.0 / 960.0 * 0.5, 1e-9) << c.curve;
        EXPECT_DOUBLE_EQ(t.tempoAtTick(50), 150.0); // halfway in either shape
        EXPECT_DOUBLE_EQ(t.tempoAtTick(5000), 240.0);
    }
}

TEST(TempoTimeline, RandomMapsWithRampsEndingInsideSegmentsMatchAnIndependentIntegral)
{
    // A fixed seed makes a failure repeatable with the same build; the messages name the map that
    // failed.
    std::mt19937 random(19);
    std::uniform_real_distribution<double> bpm(20.0, 900.0);
    for (int map = 0; map < 40; ++map) {
        std::vector<TempoPoint> points;
        std::int64_t tick = 0;
        const int count = 2 + static_cast<int>(random() % 5);
        for (int i = 0; i < count; ++i) {
            const std::int64_t next = tick + 960 + static_cast<std::int64_t>(random() % 200000);
            const int curve = random() % 3 == 0 ? linear : smooth;
            // From up to 2,000 ticks before the point to somewhere inside the segment.
            const std::int64_t rampStart = tick - static_cast<std::int64_t>(random() % 2000);
            // Between one tick after the point and one tick before the next, so a held stretch
            // always follows the ramp. The gap of at least 960 ticks keeps the divisor above zero.
            const std::int64_t rampEnd = tick + 1 + static_cast<std::int64_t>(random() % (next - tick - 1));
            points.push_back(tempo(tick, bpm(random), curve, TempoRamp{rampStart, rampEnd, bpm(random), bpm(random)}));
            tick = next;
        }
        // Closes the map with a step at the timeline's end, so that the reference has a
        // well-defined tempo there without a ramp.
        points.push_back(tempo(tick, bpm(random)));
        const TempoTimeline t(points, 120.0, 1, tick);
        const ReferenceMap reference{points};
        for (int i = 1; i <= 23; ++i) {
            const double at = static_cast<double>(tick) * i / 23.0;
            const double want = static_cast<double>(reference.seconds(at));
            // Maps can last for many minutes, so the allowance grows with the time reached. The
            // round trips below keep a fixed limit, as they measure the timeline against itself.
            EXPECT_NEAR(t.secondsAtTick(at), want, 1e-9 * want) << "map " << map << " tick " << at;
        }
        const double total = t.secondsAtTick(static_cast<double>(tick));
        for (int i = 1; i < 200; ++i) {
            const double seconds = total * i / 200.0;
            EXPECT_NEAR(t.secondsAtTick(t.tickAtSeconds(seconds)), seconds, 1e-10) << "map " << map << " " << seconds;
        }
    }
}

TEST(TempoTimeline, ALongSmoothRampStaysContinuousUpToItsEnd)
{
    const TempoTimeline t({tempo(0, 20.0, smooth), tempo(10'000'000, 999.0)}, 120.0, 1, 10'000'000);
    const double end = t.secondsAtTick(10'000'000);
    // Just before the end the seconds fall short by the last ticks at 999 BPM.
    for (const double before : {1e-3, 1.0, 100.0}) {
        // The smooth ramp is so flat near its end that the tempo is practically 999 BPM over the
        // last 100 ticks, and the missing time follows from a plain division. An inexact join
        // between the table and the segment's end would show up here.
        const double expected = end - before * 60.0 / (960.0 * 999.0);
        EXPECT_NEAR(t.secondsAtTick(10'000'000 - before), expected, 1e-10) << before;
    }
    // Samples the last two seconds at 10 ms steps, up to 10 ms before the end, where the inverse
    // conversion has to stay as exact as elsewhere.
    for (int i = 0; i < 200; ++i) {
        const double seconds = end - 2.0 + i * 0.01;
        EXPECT_NEAR(t.secondsAtTick(t.tickAtSeconds(seconds)), seconds, 1e-10) << seconds;
    }
}

} // namespace
} // namespace velmora
