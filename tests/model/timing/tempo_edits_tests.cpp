/*
 * Exercises the edits that rewrite a song's tempo and meter points: setting or copying a range,
 * scaling, adding single points, and moving bar-based items onto ticks and back. A test builds a
 * song, applies an edit and inspects the stored points, or builds a timeline or meter map from
 * them to see what would play. Range edits have to restore what was in force at the range's end. A
 * refused edit has to leave the song equal to its copy from before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/timing/song_timing.h"

namespace velmora {
namespace {

// Points store their curve as a plain integer, which also lets a test store a value outside the
// enum.
constexpr auto step = static_cast<std::int32_t>(TempoCurve::Step);
constexpr auto linear = static_cast<std::int32_t>(TempoCurve::Linear);

TempoPoint tempo(std::int64_t tick, double bpm, std::int32_t curve = step)
{
    TempoPoint p;
    p.tick = tick;
    p.bpm = bpm;
    p.curve = curve;
    return p;
}

MeterPoint meter(std::int64_t tick, int numerator, int denominator)
{
    MeterPoint p;
    p.tick = tick;
    p.numerator = numerator;
    p.denominator = denominator;
    return p;
}

// Without meter points the bars are 4/4, so a song's length here is bars × 3,840 ticks: 15,360 for
// four bars and 30,720 for eight.
Song songOfBars(std::int32_t bars)
{
    Song song;
    song.arrangementBars = bars;
    return song;
}

// Runs an edit that must fail and checks its sentence and that the song is unchanged.
void expectRefused(Song& song, const std::function<void(Song&)>& edit, const std::string& message)
{
    // The whole song is compared afterwards, so an edit that changes some points and then meets a
    // bad one fails here even if its message is right. An edit therefore has to finish its checks
    // before it writes, or work on a copy.
    const Song before = song;
    try {
        edit(song);
        ADD_FAILURE() << "no refusal, expected: " << message;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_TRUE(song == before) << message;
}

TEST(TempoEdits, SetTempoOverARangeOfAConstantSong)
{
    Song song = songOfBars(8);
    // The end tick is exclusive. The edit writes 90 at 3,840 and a further point at 7,680 that
    // brings back the 120 in force there; without it 90 BPM would run on to the end of the song.
    song.setTempo(3840, 7680, 90.0);
    ASSERT_EQ(song.tempos.size(), 3u);
    const std::vector<std::pair<std::int64_t, double>> expected = {{0, 120.0}, {3840, 90.0}, {7680, 120.0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(song.tempos[i].tick, expected[i].first);
        EXPECT_EQ(song.tempos[i].bpm, expected[i].second);
        EXPECT_EQ(song.tempos[i].curve, step);
        EXPECT_FALSE(song.tempos[i].ramp.has_value());
    }
    EXPECT_EQ(song.tempoMode, 1u);
    EXPECT_EQ(song.settings.baseTempo, 120.0);
}

TEST(TempoEdits, RangeInsideALinearRampKeepsTheRampAroundIt)
{
    Song song = songOfBars(8);
    song.tempos = {tempo(0, 100.0, linear), tempo(15'360, 140.0)};
    const TempoTimeline before = makeTempoTimeline(song);
    // The cut ramp must keep its slope on both sides. The point at 0 would otherwise aim for the
    // 70 BPM at 5,000, so it is pinned to the uncut domain of 0 to 15,360. The point added at
    // 9,000 gets the same domain and continues at 100 + 40 × 9,000 / 15,360 = 123.4375 BPM.
    song.setTempo(5000, 9000, 70.0);
    const TempoTimeline after = makeTempoTimeline(song);
    for (double tick : {0.0, 1000.0, 4999.0, 9000.0, 12'000.0, 15'360.0, 20'000.0})
        EXPECT_NEAR(after.tempoAtTick(tick), before.tempoAtTick(tick), 1e-9) << tick;
    EXPECT_DOUBLE_EQ(after.tempoAtTick(7000), 70.0);
    ASSERT_EQ(song.tempos.size(), 4u);
    const TempoRamp whole{0, 15'360, 100.0, 140.0};
    EXPECT_EQ(song.tempos[0].ramp, whole);
    EXPECT_EQ(song.tempos[2].tick, 9000);
    EXPECT_EQ(song.tempos[2].ramp, whole);
    EXPECT_EQ(song.tempos[2].curve, linear);
    // Time after the range moves only by what the range itself changed.
    const double shift = (after.secondsAtTick(9000) - after.secondsAtTick(5000))
        - (before.secondsAtTick(9000) - before.secondsAtTick(5000));
    EXPECT_NEAR(after.secondsAtTick(15'000) - before.secondsAtTick(15'000), shift, 1e-10);
}

TEST(TempoEdits, RangeReplacesPointsAtItsEnds)
{
    Song song = songOfBars(8);
    song.tempos = {tempo(0, 120.0), tempo(3840, 100.0), tempo(7680, 80.0), tempo(11'520, 60.0)};
    // Source ticks are relative to the target start, so 0 and 1,920 land on 3,840 and 5,760. The
    // old point at the start is replaced. The one at the exclusive end, 7,680, survives with its
    // 80 BPM and serves as the restoring point, so no second one is added there.
    song.setTempoRange({tempo(0, 150.0), tempo(1920, 140.0, linear)}, 3840, 3840);
    ASSERT_EQ(song.tempos.size(), 5u);
    EXPECT_EQ(song.tempos[1].tick, 3840);
    EXPECT_EQ(song.tempos[1].bpm, 150.0);
    EXPECT_EQ(song.tempos[2].tick, 5760);
    // The source's last point has no source point after it, so it gets no explicit domain.
    EXPECT_FALSE(song.tempos[2].ramp.has_value());
    EXPECT_EQ(song.tempos[3].tick, 7680);
    EXPECT_EQ(song.tempos[3].bpm, 80.0);
    EXPECT_EQ(song.tempos[4].tick, 11'520);
}

TEST(TempoEdits, SourceRampsGetExplicitDomains)
{
    Song song = songOfBars(8);
    song.setTempoRange({tempo(0, 60.0, linear), tempo(3840, 120.0)}, 1000, 2000);
    // Only the part of the source before its length is copied, its ramp pinned to the source.
    ASSERT_EQ(song.tempos.size(), 3u);
    EXPECT_EQ(song.tempos[1].tick, 1000);
    // The source ramp of 0 to 3,840 moves by 1,000 and keeps its full length, though the range
    // stops at 3,000. Tick 2,920 is thus 1,920 into the ramp, its middle, at 90 BPM. Pinning it to
    // the range end instead would make the copy climb faster than the source.
    EXPECT_EQ(song.tempos[1].ramp, (TempoRamp{1000, 4840, 60.0, 120.0}));
    EXPECT_NEAR(makeTempoTimeline(song).tempoAtTick(2920), 90.0, 1e-12);
    EXPECT_EQ(song.tempos[2].tick, 3000);
    EXPECT_EQ(song.tempos[2].bpm, 120.0);
}

TEST(TempoEdits, FixedModeRangeStartsFromTheBaseTempo)
{
    Song song = songOfBars(4);
    song.tempoMode = 0;
    // In mode 0 the stored points do not sound, so the 60 BPM here is not what the listener hears.
    // The edit starts from the base tempo, and the point restored at 3,840 is therefore 120 and
    // not 60.
    song.tempos = {tempo(0, 60.0)};
    song.setTempo(0, 3840, 90.0);
    ASSERT_EQ(song.tempos.size(), 2u);
    EXPECT_EQ(song.tempos[0].bpm, 90.0);
    EXPECT_EQ(song.tempos[1].bpm, 120.0);
    EXPECT_EQ(song.tempoMode, 0u);
}

TEST(TempoEdits, ScaleTempo)
{
    Song song = songOfBars(4);
    song.scaleTempo(0.5);
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_EQ(song.tempos[0].bpm, 60.0);
    song.tempos = {tempo(0, 100.0, linear), tempo(3840, 200.0)};
    song.tempos[0].ramp = TempoRamp{0, 3840, 100.0, 200.0};
    // A stored ramp carries its own end tempos, so they are scaled together with the point. If
    // they kept their old values, the ramp would still play 100 to 200 BPM.
    song.scaleTempo(1.5);
    EXPECT_EQ(song.tempos[0].bpm, 150.0);
    EXPECT_EQ(song.tempos[0].ramp, (TempoRamp{0, 3840, 150.0, 300.0}));
    EXPECT_EQ(song.tempos[1].bpm, 300.0);
}

TEST(TempoEdits, Refusals)
{
    Song song = songOfBars(4);
    // Doubling takes the first point to a legal 240 but the second to 1,200. The refusal comes
    // from a later point, which shows that the first one has not been changed by then.
    song.tempos = {tempo(0, 120.0), tempo(960, 600.0)};
    const std::string range = "Tempo must be between 4 and 1000 BPM.";
    expectRefused(
        song, [](Song& s) { s.scaleTempo(2.0); }, range);
    expectRefused(
        song, [](Song& s) { s.scaleTempo(0.0); }, "Tempo scale must be positive.");
    expectRefused(
        song, [](Song& s) { s.scaleTempo(-1.0); }, "Tempo scale must be positive.");
    expectRefused(
        song, [](Song& s) { s.scaleTempo(std::nan("")); }, "Tempo scale must be positive.");
    expectRefused(
        song, [](Song& s) { s.scaleTempo(INFINITY); }, "Tempo scale must be positive.");
    Song ramped = song;
    ramped.tempos = {tempo(0, 100.0, linear)};
    // The point itself would scale to 120, but the far end of its ramp would reach 900 × 1.2 =
    // 1,080, so ramp tempos count towards the limit as well.
    ramped.tempos[0].ramp = TempoRamp{0, 960, 100.0, 900.0};
    expectRefused(
        ramped, [](Song& s) { s.scaleTempo(1.2); }, range);

    expectRefused(
        song, [](Song& s) { s.setTempo(0, 960, 3.0); }, range);
    expectRefused(
        song, [](Song& s) { s.setTempo(0, 960, std::nan("")); }, range);
    const std::string outside = "Tempo range is outside the timeline.";
    expectRefused(
        song, [](Song& s) { s.setTempo(-1, 960, 90.0); }, outside);
    expectRefused(
        song, [](Song& s) { s.setTempo(960, 960, 90.0); }, outside);
    expectRefused(
        song, [](Song& s) { s.setTempo(0, 115'200'001, 90.0); }, outside);
    // Subtracting these two ends would overflow a 64-bit integer, so the bounds must be tested
    // before a length is computed from them.
    expectRefused(
        song, [](Song& s) { s.setTempo(INT64_MIN, INT64_MAX, 90.0); }, outside);
    // The end, 100 + INT64_MAX, cannot be represented; the length has to be compared with the room
    // left after the start instead of being added first.
    expectRefused(
        song, [](Song& s) { s.setTempoRange({tempo(0, 90.0)}, 100, INT64_MAX); }, outside);
    expectRefused(
        song, [](Song& s) { s.setTempoRange({tempo(0, 2.0)}, 0, 100); }, range);
    expectRefused(
        song, [](Song& s) { s.setTempoRange({tempo(0, 90.0, 5)}, 0, 100); }, "Invalid tempo position or curve.");

    // Four bars end at 15,360. A point exactly there is accepted, as a later test shows, and one
    // tick further is not.
    expectRefused(
        song, [](Song& s) { s.setTempoPoint(15'361, 90.0, TempoCurve::Step); },
        "Tempo point is outside the arrangement.");
    expectRefused(
        song, [](Song& s) { s.setTempoPoint(-1, 90.0, TempoCurve::Step); }, "Tempo point is outside the arrangement.");
    expectRefused(
        song, [](Song& s) { s.setTempoPoint(10, 1000.1, TempoCurve::Step); }, range);
    // A typed parameter does not rule out a bad value, since any fitting integer can be cast to
    // the enum; the edit has to check the curve itself.
    expectRefused(
        song, [](Song& s) { s.setTempoPoint(10, 100.0, static_cast<TempoCurve>(3)); },
        "Invalid tempo position or curve.");
}

TEST(TempoEdits, SetTempoPointAddsOrReplacesAndDropsTheRampBeforeIt)
{
    Song song = songOfBars(4);
    song.tempos = {tempo(0, 100.0, linear), tempo(7680, 140.0)};
    song.tempos[0].ramp = TempoRamp{0, 7680, 100.0, 140.0};
    song.setTempoPoint(15'360, 90.0, TempoCurve::Smooth); // exactly at the song's length
    EXPECT_EQ(song.tempos.back().tick, 15'360);
    EXPECT_EQ(song.tempos.back().curve, static_cast<std::int32_t>(TempoCurve::Smooth));
    EXPECT_TRUE(song.tempos[0].ramp.has_value()); // not the point just before
    // The new point lands inside the pinned ramp of the point at 0. That ramp is dropped so that
    // the earlier point now heads for 110 BPM at 3,840; kept, it would go on aiming for 140 at
    // 7,680 and jump at the new point.
    song.setTempoPoint(3840, 110.0, TempoCurve::Linear);
    ASSERT_EQ(song.tempos.size(), 4u);
    EXPECT_FALSE(song.tempos[0].ramp.has_value());
    song.setTempoPoint(3840, 115.0, TempoCurve::Step);
    ASSERT_EQ(song.tempos.size(), 4u);
    EXPECT_EQ(song.tempos[1].bpm, 115.0);
    EXPECT_EQ(song.tempos[1].curve, step);
}

TEST(TempoEdits, AddMeterPointKeepsSectionsOnTheirTicks)
{
    Song song = songOfBars(8);
    Section verse;
    verse.id = "verse";
    verse.startBar = 2;
    verse.barCount = 2;
    song.sections = {verse};
    Chord chord;
    chord.bar = 4;
    song.chords = {chord};
    MeterPoint threeFour = meter(5000, 3, 4);
    // With snapping, tick 5,000 moves to the bar line at 3,840. Ticks are fixed from the old grid
    // before the meter changes, and bar numbers are then read from the new one. Done the other way
    // round, the verse would slide to a different time.
    song.addMeterPoint(threeFour, true);
    ASSERT_EQ(song.meters.size(), 1u);
    EXPECT_EQ(song.meters[0].tick, 3840);
    EXPECT_EQ(song.sections[0].anchorStartTick, 7680);
    EXPECT_EQ(song.sections[0].anchorLengthTicks, 7680);
    // 7,680 lies in the 3/4 bar from 6,720 to 9,600.
    EXPECT_EQ(song.sections[0].startBar, 2);
    // Counting bars touched, not bar lengths: 7,680 to 15,359 runs through the 3/4 bars at 6,720,
    // 9,600 and 12,480, so two 4/4 bars become three. The chord's tick 15,360 begins bar 5.
    EXPECT_EQ(song.sections[0].barCount, 3);
    EXPECT_EQ(song.chords[0].anchorTick, 15'360);
    EXPECT_EQ(song.chords[0].bar, 5);
    EXPECT_EQ(song.explicitLengthTicks, 30'720);

    expectRefused(
        song,
        [](Song& s) {
            MeterPoint p = meter(100, 5, 8);
            p.beatGroups = {2, 2};
            s.addMeterPoint(p, false);
        },
        "Meter click groups must add to the numerator.");
    // A negative tick is refused without snapping. With snapping it first becomes a bar start and
    // passes, as the next test shows.
    expectRefused(
        song, [](Song& s) { s.addMeterPoint(meter(-5, 4, 4), false); },
        "Invalid meter: use 1–64 beats and a power-of-two denominator through 64.");
}

TEST(TempoEdits, AddMeterPointWithoutSnapLandsOnItsTick)
{
    Song song = songOfBars(4);
    song.addMeterPoint(meter(-5, 3, 4), true); // snaps to bar 0
    EXPECT_EQ(song.meters[0].tick, 0);
    song.addMeterPoint(meter(1000, 6, 8), false);
    EXPECT_EQ(song.meters.back().tick, 1000);
}

TEST(TempoEdits, SetMeterRangeRestoresTheMeterAfterIt)
{
    Song song = songOfBars(12);
    // The range covers 19,200 up to but not including 30,720. A 4/4 point has to appear at its
    // end, otherwise the 3/4 would carry on to the end of the song.
    song.setMeterRange({meter(0, 3, 4)}, 5 * 3840, 3 * 3840);
    const MeterMap map(song.meters);
    EXPECT_EQ(map.pointAt(5 * 3840).numerator, 3);
    EXPECT_EQ(map.pointAt(8 * 3840 - 1).numerator, 3);
    EXPECT_EQ(map.pointAt(8 * 3840).numerator, 4);
    EXPECT_EQ(map.pointAt(0).numerator, 4);
    // A source without a point at 0 plays 4/4 until its first point.
    Song other = songOfBars(12);
    other.meters = {meter(0, 7, 8)};
    // The source's 960 lands on 4,320, which leaves 3,360 to 4,319 without a source point. That
    // gap takes the source's implied 4/4 and not the 7/8 already in the target. At 6,720 the 7/8
    // returns.
    other.setMeterRange({meter(960, 5, 8)}, 3360, 3360);
    const MeterMap otherMap(other.meters);
    EXPECT_EQ(otherMap.pointAt(3360).numerator, 4);
    EXPECT_EQ(otherMap.pointAt(4320).numerator, 5);
    EXPECT_EQ(otherMap.pointAt(6720).numerator, 7);

    expectRefused(
        song, [](Song& s) { s.setMeterRange({meter(0, 3, 4)}, 3840, 0); }, "Meter range is outside the timeline.");
    expectRefused(
        song, [](Song& s) { s.setMeterRange({meter(0, 3, 4)}, -1, 10); }, "Meter range is outside the timeline.");
    // Start and length are each in range, but their sum is 115,200,001, one tick past the limit.
    expectRefused(
        song, [](Song& s) { s.setMeterRange({meter(0, 3, 4)}, 115'199'999, 2); },
        "Meter range is outside the timeline.");
    expectRefused(
        song, [](Song& s) { s.setMeterRange({meter(0, 3, 12)}, 0, 10); },
        "Invalid meter: use 1–64 beats and a power-of-two denominator through 64.");
}

TEST(TempoEdits, AnchorsResolveAndRefresh)
{
    Song song = songOfBars(0);
    song.meters = {meter(0, 3, 4)};
    Section a;
    a.startBar = 1;
    a.barCount = 2;
    Section pinned;
    pinned.startBar = 9;
    pinned.barCount = 9;
    pinned.anchorStartTick = 100;
    pinned.anchorLengthTicks = 5000;
    song.sections = {a, pinned};
    song.resolveTimelineAnchors();
    // The 18 bars match the pinned section's bar fields, 9 + 9, and are counted at 3,840 ticks
    // each although a 3/4 bar has 2,880.
    EXPECT_EQ(song.explicitLengthTicks, 18 * 3840);
    EXPECT_EQ(song.sections[0].anchorStartTick, 2880);
    EXPECT_EQ(song.sections[0].anchorLengthTicks, 5760);
    // An anchor that is already set wins over the bar fields, so startBar 9 does not move it.
    // Refreshing then goes the other way and overwrites the bar fields from the anchor.
    EXPECT_EQ(song.sections[1].anchorStartTick, 100);
    song.refreshBarsFromAnchors();
    EXPECT_EQ(song.sections[1].startBar, 0);
    EXPECT_EQ(song.sections[1].barCount, 2); // 100 .. 5,099 in 3/4 bars
    EXPECT_EQ(song.sections[0].startBar, 1);
    EXPECT_EQ(song.sections[0].barCount, 2);
}

} // namespace
} // namespace velmora
