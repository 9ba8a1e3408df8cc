/*
 * Checks how an automation lane turns into values, copied points and MIDI events. The value tests
 * pin single numbers first, then compare valueAt with a plain linear scan over random lanes, so
 * the later groups can use valueAt and automationSegmentValue as their own yardstick. The copy
 * tests shift a tick range to start at 0 and compare the result with the source lane. The MIDI
 * tests build a small song in MidiFixture, ask for one track's events and check their count, ticks
 * and order up to the streaming limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/automation/automation_evaluation.h"
#include "model/song.h"
#include "tests/model/routing/routing_samples.h"

namespace velmora {
namespace {

using tests::refusalOf;
using tests::routedTrack;

// Points and lanes store these settings as plain 32-bit integers, not as enums, which is why the
// tests can also write a number that no curve has.
constexpr std::int32_t linear = static_cast<std::int32_t>(AutomationCurve::Linear);
constexpr std::int32_t hold = static_cast<std::int32_t>(AutomationCurve::Hold);
constexpr std::int32_t smooth = static_cast<std::int32_t>(AutomationCurve::Smooth);

// The id stays empty, so a point built here can be compared directly with the points
// copyAutomationPoints returns, whose ids are expected to be empty too.
AutomationPoint pt(std::int64_t tick, double value, std::int32_t curve = linear)
{
    return AutomationPoint{.tick = tick, .value = value, .curve = curve, .id = {}};
}

// The read mode keeps its default, and the tests rely on that default letting the lane be read. A
// test that wants the lane silent sets Off itself.
AutomationLane laneOf(std::vector<AutomationPoint> points, AutomationTarget target = AutomationTarget::Volume)
{
    AutomationLane lane;
    lane.id = "lane";
    lane.target = static_cast<std::int32_t>(target);
    lane.points = std::move(points);
    return lane;
}

TEST(AutomationValue, EveryCurveBetweenTwoPoints)
{
    struct Case {
        std::int32_t curve;
        std::int64_t tick;
        double value;
    };
    // The curve under test sits on the left point, which shapes the segment up to the next one.
    // Smooth follows 3x² - 2x³: tick 240 of 960 gives x = 0.25 and 0.1875 - 0.03125 = 0.15625.
    // Hold keeps 0.0 up to tick 959 and jumps at 960. Ticks past 960 expect the last value
    // whatever the curve.
    const std::vector<Case> cases = {
        {linear, 0, 0.0},   {linear, 240, 0.25},    {linear, 480, 0.5},    {linear, 959, 959.0 / 960.0},
        {linear, 960, 1.0}, {smooth, 240, 0.15625}, {smooth, 480, 0.5},    {smooth, 720, 0.84375},
        {smooth, 960, 1.0}, {hold, 1, 0.0},         {hold, 959, 0.0},      {hold, 960, 1.0},
        {hold, 5000, 1.0},  {smooth, 2000, 1.0},    {linear, 100000, 1.0},
    };
    for (const Case& c : cases) {
        const AutomationLane lane = laneOf({pt(0, 0.0, c.curve), pt(960, 1.0)});
        // The fallback of -7.0 lies far outside the 0 to 1 ramp, so a lane that wrongly fell back
        // would show at once.
        EXPECT_DOUBLE_EQ(lane.valueAt(c.tick, -7.0), c.value) << c.curve << " at " << c.tick;
        // A segment is compared up to and including its right end, where even hold must give the
        // right point's value. Beyond that the table describes the whole lane, not one segment.
        if (c.tick <= 960)
            EXPECT_DOUBLE_EQ(automationSegmentValue(lane.points[0], lane.points[1], c.tick), c.value);
    }
}

TEST(AutomationValue, FallbackBeforeTheFirstPointAndInOffMode)
{
    AutomationLane lane = laneOf({pt(100, 0.25), pt(200, 0.75, smooth), pt(300, 1.5)});
    // The fallback ends exactly at the first point: tick 99 still gives 0.9, while tick 100 gives
    // the point's own 0.25.
    EXPECT_EQ(lane.valueAt(99, 0.9), 0.9);
    EXPECT_EQ(lane.valueAt(-5, 0.9), 0.9);
    EXPECT_EQ(lane.valueAt(100, 0.9), 0.25);
    EXPECT_EQ(lane.valueAt(200, 0.9), 0.75);
    EXPECT_EQ(lane.valueAt(300, 0.9), 1.5);
    EXPECT_EQ(lane.valueAt(1'000'000, 0.9), 1.5);
    // Off must win over the points themselves, so the ticks below include exact point positions
    // and one past the end.
    lane.readMode = static_cast<std::int32_t>(AutomationReadMode::Off);
    for (const std::int64_t tick : {0, 100, 150, 200, 300, 400})
        EXPECT_EQ(lane.valueAt(tick, 0.9), 0.9) << tick;
    EXPECT_EQ(laneOf({}).valueAt(10, 0.4), 0.4);
}

TEST(AutomationValue, FallingRampsStayBetweenTheirEnds)
{
    const AutomationPoint a = pt(0, 0.3, smooth);
    const AutomationPoint b = pt(7, 0.1);
    // Ticks -1 and 8 lie outside the segment from 0 to 7, so the bounds must hold there as well.
    // The comparisons are exact and leave no room for a rounding error that overshoots 0.3 or 0.1.
    for (std::int64_t t = -1; t <= 8; ++t) {
        const double v = automationSegmentValue(a, b, t);
        EXPECT_LE(v, 0.3);
        EXPECT_GE(v, 0.1);
    }
}

// The reference: a linear scan for the segment holding the tick.
double referenceValue(const AutomationLane& lane, std::int64_t tick, double fallback)
{
    // The empty check has to come first, because front() on an empty vector is undefined.
    if (lane.points.empty() || tick < lane.points.front().tick)
        return fallback;
    // The strict comparison gives a tick that falls on a point to the segment starting there, not
    // to the one ending there. With a single point the loop body never runs and the last value is
    // returned.
    for (std::size_t i = 0; i + 1 < lane.points.size(); ++i)
        if (tick < lane.points[i + 1].tick)
            return automationSegmentValue(lane.points[i], lane.points[i + 1], tick);
    return lane.points.back().value;
}

// Callers pass a count of at least 1, since they read points.back() afterwards.
AutomationLane randomLane(std::mt19937& random, std::size_t count)
{
    std::vector<AutomationPoint> points;
    std::int64_t tick = std::uniform_int_distribution<std::int64_t>(0, 50)(random);
    for (std::size_t i = 0; i < count; ++i) {
        // Curves are drawn from 0 to 2 because copyAutomationPoints refuses unknown ones, and
        // values from 0 to 2 stay clear of the -1.0 the tests use as fallback.
        points.push_back(pt(tick, std::uniform_real_distribution<double>(0.0, 2.0)(random),
                            std::uniform_int_distribution<std::int32_t>(0, 2)(random)));
        // A step of at least 1 keeps the ticks strictly increasing, which the copy requires: two
        // points at one tick count as damaged.
        tick += std::uniform_int_distribution<std::int64_t>(1, 120)(random);
    }
    return laneOf(std::move(points));
}

TEST(AutomationValue, BisectionAgreesWithAScanAtEveryTick)
{
    std::mt19937 random(2125);
    for (int round = 0; round < 40; ++round) {
        const AutomationLane lane = randomLane(random, std::uniform_int_distribution<std::size_t>(1, 40)(random));
        // Lanes start at tick 0 or later, so -2 and -1 are always before the first point, and the
        // three ticks after the last point cover the held value. The values must match exactly,
        // not just closely.
        for (std::int64_t t = -2; t <= lane.points.back().tick + 3; ++t)
            ASSERT_EQ(lane.valueAt(t, -1.0), referenceValue(lane, t, -1.0)) << round << " " << t;
    }
}

TEST(AutomationCopy, BoundariesAreInterpolatedAndWholeSegmentsKeepTheirCurves)
{
    const AutomationLane lane = laneOf({pt(0, 0.0), pt(1000, 1.0, smooth), pt(2000, 0.0, hold), pt(3000, 2.0)});
    // Starts inside the linear segment: the copy begins at relative tick 0 with the value there.
    const std::vector<AutomationPoint> copy = copyAutomationPoints(lane, 500, 2500);
    // Ticks are relative to 500: the point at 1000 lands on 500 and the one at 2000 on 1500. The
    // range ends inside the hold segment, so a closing point at 2500 - 500 = 2000 repeats the held
    // 0.0 and keeps the hold curve.
    const std::vector<AutomationPoint> expected = {pt(0, 0.5, linear), pt(500, 1.0, smooth), pt(1500, 0.0, hold),
                                                   pt(2000, 0.0, hold)};
    EXPECT_EQ(copy, expected);

    // Ends inside a smooth segment that began before the range: one linear point per tick.
    const std::vector<AutomationPoint> cut = copyAutomationPoints(lane, 1500, 1600);
    // Both ends of the range are included, so 1500 to 1600 gives 101 points. A piece cut out of a
    // smooth curve is not itself a smooth curve between its new ends, so it cannot be kept as one
    // smooth segment.
    ASSERT_EQ(cut.size(), 101u);
    for (std::size_t i = 0; i < cut.size(); ++i) {
        EXPECT_EQ(cut[i].tick, static_cast<std::int64_t>(i));
        EXPECT_EQ(cut[i].curve, linear);
        EXPECT_EQ(cut[i].value,
                  automationSegmentValue(lane.points[1], lane.points[2], 1500 + static_cast<std::int64_t>(i)));
        EXPECT_TRUE(cut[i].id.empty());
    }

    // Past the last point the last value holds to the end of the range.
    EXPECT_EQ(copyAutomationPoints(lane, 3500, 4000), (std::vector<AutomationPoint>{pt(0, 2.0), pt(500, 2.0)}));
    // A range that ends before the first point copies nothing.
    EXPECT_TRUE(copyAutomationPoints(laneOf({pt(100, 1.0)}), 0, 99).empty());
    EXPECT_TRUE(copyAutomationPoints(laneOf({}), 0, 99).empty());
}

TEST(AutomationCopy, ReproducesTheLaneOverRandomRanges)
{
    std::mt19937 random(33);
    for (int round = 0; round < 300; ++round) {
        const AutomationLane lane = randomLane(random, std::uniform_int_distribution<std::size_t>(1, 12)(random));
        const std::int64_t last = lane.points.back().tick;
        // The start may lie up to 20 ticks past the last point, which covers ranges holding
        // nothing but the final value. The end is at least one tick later, because an empty range
        // would be refused.
        const std::int64_t start = std::uniform_int_distribution<std::int64_t>(0, last + 20)(random);
        const std::int64_t end = start + std::uniform_int_distribution<std::int64_t>(1, 400)(random);
        const AutomationLane copy = laneOf(copyAutomationPoints(lane, start, end));
        // Starting at 1 also copes with an empty copy, which comes back when the range ends before
        // the first point.
        for (std::size_t i = 1; i < copy.points.size(); ++i)
            ASSERT_GT(copy.points[i].tick, copy.points[i - 1].tick);
        // The fallback is compared too: where the source has not started yet, the copy must not
        // have started either, and both give -1.0. A small tolerance is needed because a cut
        // linear segment is worked out again from new end points.
        for (std::int64_t t = start; t <= end; ++t)
            ASSERT_NEAR(copy.valueAt(t - start, -1.0), lane.valueAt(t, -1.0), 1e-12)
                << "round " << round << " tick " << t << " range " << start << ".." << end;
    }
}

TEST(AutomationCopy, Refusals)
{
    const AutomationLane good = laneOf({pt(0, 0.0), pt(10, 1.0)});
    struct Case {
        const char* name;
        AutomationLane lane;
        std::int64_t start, end;
        // An empty message stands for a copy that goes through without a refusal.
        std::string message;
    };
    // Both ends count towards the limit: 1 to 1,000,000 makes exactly one million points and
    // passes, while 0 to 1,000,000 makes one more and is refused.
    std::vector<Case> cases = {
        {"negative start", good, -1, 5, "Choose a nonempty automation range."},
        {"empty range", good, 5, 5, "Choose a nonempty automation range."},
        {"negative tick", laneOf({pt(-1, 0.0)}), 0, 5, "Cannot copy damaged automation points."},
        {"unordered", laneOf({pt(5, 0.0), pt(5, 1.0)}), 0, 5, "Cannot copy damaged automation points."},
        {"infinite value", laneOf({pt(5, INFINITY)}), 0, 5, "Cannot copy damaged automation points."},
        {"unknown curve", laneOf({pt(5, 0.0, 4)}), 0, 5, "Unknown automation point curve."},
        {"smooth run too long", laneOf({pt(0, 0.0, smooth), pt(3'000'000, 1.0)}), 1, 1'000'002,
         "Copied smooth automation exceeds one million points. Choose a shorter range."},
        // 999,999 ticks written out plus the point before them fill the result exactly.
        {"smooth run that fits", laneOf({pt(0, 0.0, smooth), pt(3'000'000, 1.0)}), 1, 1'000'000, ""},
        {"smooth run one tick too long", laneOf({pt(0, 0.0, smooth), pt(3'000'000, 1.0)}), 0, 1'000'000,
         "Copied smooth automation exceeds one million points. Choose a shorter range."},
    };
    // Ticks rise by one and the values are ordinary, so the count is the one thing left to refuse.
    // The range asked for is just 0 to 5, which shows that the limit applies to the lane's points
    // and not to the copied ones.
    std::vector<AutomationPoint> many(1'000'001);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = pt(static_cast<std::int64_t>(i), 0.5);
    cases.push_back({"too many points", laneOf(many), 0, 5, "Automation exceeds one million points."});
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf([&] { copyAutomationPoints(c.lane, c.start, c.end); }), c.message) << c.name;
}

struct MidiFixture {
    Song song;
    MidiFixture()
    {
        song.tracks = {routedTrack("keys"), routedTrack("vox")};
        song.tracks[1].kind = 1;
    }
    // The returned reference points into song.automationLanes, so a further add on the same
    // fixture may move the lanes and leave it dangling. Tests that keep it take it from their last
    // add.
    AutomationLane& add(std::string target, AutomationTarget kind, std::vector<AutomationPoint> points,
                        std::int32_t controller = 0)
    {
        AutomationLane lane = laneOf(std::move(points), kind);
        // The number is the lane count before the push, so ids stay unique as long as no lane is
        // removed.
        lane.id = "lane-" + std::to_string(song.automationLanes.size());
        lane.targetId = std::move(target);
        lane.controllerNumber = controller;
        song.automationLanes.push_back(std::move(lane));
        return song.automationLanes.back();
    }
};

TEST(AutomationMidi, ControllerRampEmitsEveryValueWhereItIsReached)
{
    MidiFixture f;
    AutomationLane& rising = f.add("keys", AutomationTarget::MidiController, {pt(0, 0.0), pt(127, 127.0)}, 74);
    std::vector<AutomationMidiEvent> events = automationMidiEvents(f.song, "keys");
    // The ramp rises by one per tick, giving 128 values at ticks 0 to 127. The last point then
    // sends its own event as well, which repeats value 127 at tick 127 and makes 129.
    ASSERT_EQ(events.size(), 129u);
    for (std::int32_t b = 0; b <= 127; ++b)
        EXPECT_EQ(events[b], (AutomationMidiEvent{.tick = b, .controller = 74, .value = b, .pitchBend = false}));
    EXPECT_EQ(events[128], events[127]);

    rising.readMode = static_cast<std::int32_t>(AutomationReadMode::Off);
    EXPECT_TRUE(automationMidiEvents(f.song, "keys").empty());

    MidiFixture falling;
    // The line falls by one per 100 ticks. It stands at 90.5 at tick 950, which still rounds to
    // 91, so 90 arrives at 951 and the last point repeats it at 1000.
    falling.add("keys", AutomationTarget::MidiController, {pt(0, 100.0), pt(1000, 90.0)}, 1);
    events = automationMidiEvents(falling.song, "keys");
    std::vector<std::int32_t> values;
    for (const AutomationMidiEvent& e : events)
        values.push_back(e.value);
    EXPECT_EQ(values, (std::vector<std::int32_t>{100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 90, 90}));
    // Each value at the first tick its rounded line reaches it: 99.5 at tick 50 still
    // rounds to 100, so 99 comes at tick 51.
    EXPECT_EQ(events[1].tick, 51);
    EXPECT_EQ(events[10].tick, 951);
    EXPECT_EQ(events[11].tick, 1000);
}

TEST(AutomationMidi, SmoothAndHoldControllerSegments)
{
    MidiFixture f;
    f.add("keys", AutomationTarget::MidiController, {pt(0, 0.0, hold), pt(100, 64.0, smooth), pt(1100, 0.0)}, 7);
    const std::vector<AutomationMidiEvent> events = automationMidiEvents(f.song, "keys");
    // Hold: the two points only; smooth: 64 steps down, then the last point.
    ASSERT_EQ(events.size(), 1u + 1u + 64u + 1u);
    EXPECT_EQ(events[0].tick, 0);
    EXPECT_EQ(events[1].tick, 100);
    EXPECT_EQ(events[1].value, 64);
    const AutomationLane& lane = f.song.automationLanes[0];
    // Index 2 holds 63 and index 65 holds 0. Index 66 is left out because it is the last point's
    // own event, repeating 0 at tick 1100.
    for (std::size_t i = 2; i < 66; ++i) {
        const AutomationMidiEvent& e = events[i];
        EXPECT_EQ(e.value, 64 - static_cast<std::int32_t>(i - 1));
        // First tick at which the rounded curve has reached the value.
        EXPECT_LE(std::round(lane.valueAt(e.tick, 0.0)), e.value);
        EXPECT_GT(std::round(lane.valueAt(e.tick - 1, 0.0)), e.value);
    }
}

TEST(AutomationMidi, PitchBendRampEveryTenTicks)
{
    MidiFixture f;
    // The lane carries controller number 5, yet its events must report 0, since pitch bend has no
    // controller.
    f.add("keys", AutomationTarget::PitchBend, {pt(0, -1.0), pt(960, 1.0)}, 5);
    const std::vector<AutomationMidiEvent> events = automationMidiEvents(f.song, "keys");
    // Ticks 0 to 950 in steps of ten give 96 events, and the last point at 960 gives one more.
    // Lane values -1 and 1 map to the ends 0 and 16383.
    ASSERT_EQ(events.size(), 97u);
    EXPECT_EQ(events.front(), (AutomationMidiEvent{.tick = 0, .controller = 0, .value = 0, .pitchBend = true}));
    EXPECT_EQ(events[1].tick, 10);
    EXPECT_EQ(events[95].tick, 950);
    EXPECT_EQ(events[48].tick, 480);
    EXPECT_EQ(events[48].value, 8192); // the centre
    EXPECT_EQ(events.back(), (AutomationMidiEvent{.tick = 960, .controller = 0, .value = 16383, .pitchBend = true}));
}

TEST(AutomationMidi, OnlyReadModeMidiLanesOfAMidiTrack)
{
    // Each of these lanes is silent for a different reason: the first sits on an audio track, the
    // second has no MIDI target and the third has no points. An unknown track id gives an empty
    // list, not a refusal.
    MidiFixture f;
    f.add("vox", AutomationTarget::MidiController, {pt(0, 10.0)}, 1);
    f.add("keys", AutomationTarget::Volume, {pt(0, 1.0)});
    f.add("keys", AutomationTarget::MidiController, {}, 1);
    EXPECT_TRUE(automationMidiEvents(f.song, "vox").empty());
    EXPECT_TRUE(automationMidiEvents(f.song, "keys").empty());
    EXPECT_TRUE(automationMidiEvents(f.song, "gone").empty());
    // Events of several lanes interleave by tick and keep lane order at one tick.
    f.add("keys", AutomationTarget::MidiController, {pt(0, 5.0, hold), pt(20, 6.0)}, 11);
    f.add("keys", AutomationTarget::PitchBend, {pt(0, 0.0, hold), pt(10, 0.0)});
    // At tick 0 the controller comes first because its lane was added first. The held pitch bend
    // sends its two points and nothing in between.
    const std::vector<AutomationMidiEvent> events = automationMidiEvents(f.song, "keys");
    const std::vector<AutomationMidiEvent> expected = {
        {.tick = 0, .controller = 11, .value = 5, .pitchBend = false},
        {.tick = 0, .controller = 0, .value = 8192, .pitchBend = true},
        {.tick = 10, .controller = 0, .value = 8192, .pitchBend = true},
        {.tick = 20, .controller = 11, .value = 6, .pitchBend = false},
    };
    EXPECT_EQ(events, expected);
}

TEST(AutomationMidi, StreamingLimitOfEightHundredThousandEvents)
{
    // Pitch bend: the two points and one event every ten ticks between them.
    MidiFixture bend;
    // Ticks 0 to 7,999,980 in steps of ten give 799,999 events, and the last point brings the
    // total to exactly 800,000. Moving that point ten ticks later adds one event and crosses the
    // limit.
    AutomationLane& lane = bend.add("keys", AutomationTarget::PitchBend, {pt(0, -1.0), pt(7'999'990, 1.0)});
    EXPECT_EQ(automationMidiEvents(bend.song, "keys").size(), 800'000u);
    lane.points[1].tick = 8'000'000;
    EXPECT_EQ(refusalOf([&] { automationMidiEvents(bend.song, "keys"); }),
              "The MIDI automation exceeds the streaming event limit.");

    // Controllers: 6,250 alternating full ramps of 128 events, then a short one.
    MidiFixture cc;
    std::vector<AutomationPoint> points;
    for (std::int64_t i = 0; i < 6250; ++i)
        points.push_back(pt(i * 128, i % 2 == 0 ? 0.0 : 127.0));
    cc.add("keys", AutomationTarget::MidiController, points, 1); // 6,249 x 128 + 1 events
    // The first lane gives 799,873 events. This one adds 127: values 0 to 125 plus the repeat at
    // its last point, 800,000 together. Raising the end to 126 adds one step, which shows that the
    // limit counts all lanes of the track together.
    AutomationLane& tail = cc.add("keys", AutomationTarget::MidiController, {pt(0, 0.0), pt(200, 125.0)}, 2);
    const std::vector<AutomationMidiEvent> events = automationMidiEvents(cc.song, "keys");
    ASSERT_EQ(events.size(), 800'000u);
    // Equal ticks pass this check, as they must: a ramp's final value and the next point's own
    // event share a tick.
    EXPECT_TRUE(
        std::is_sorted(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; }));
    tail.points[1].value = 126.0;
    EXPECT_EQ(refusalOf([&] { automationMidiEvents(cc.song, "keys"); }),
              "The MIDI automation exceeds the streaming event limit.");
}

} // namespace
} // namespace velmora
