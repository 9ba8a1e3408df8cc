/*
 * These tests cover the questions a Song answers about its own timing: length, bar count, tick and
 * second conversion, tempo and chord starts. The answers come from a meter map and a tempo
 * timeline that are cached and reused as long as the timing data is equal, even across different
 * Song objects. Several tests therefore edit or copy a song between queries to catch a stale map.
 * Others feed extreme or refused values and check that they are clamped or thrown without harming
 * the cache.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "model/timing/song_timing.h"

namespace velmora {
namespace {

MeterPoint meter(std::int64_t tick, int numerator, int denominator)
{
    MeterPoint p;
    p.tick = tick;
    p.numerator = numerator;
    p.denominator = denominator;
    return p;
}

Section section(std::int32_t startBar, std::int32_t barCount)
{
    Section s;
    s.id = "s" + std::to_string(startBar);
    s.startBar = startBar;
    s.barCount = barCount;
    return s;
}

TempoPoint tempo(std::int64_t tick, double bpm, TempoCurve curve = TempoCurve::Step)
{
    TempoPoint p;
    p.tick = tick;
    p.bpm = bpm;
    p.curve = static_cast<std::int32_t>(curve);
    return p;
}

TEST(SongTiming, ExplicitLengthCountsAPartlyFilledBar)
{
    Song song;
    song.explicitLengthTicks = 10'000;
    song.arrangementBars = 40;
    // The explicit length wins over the 40 arrangement bars. The last tick, 9,999, lies in the
    // third 4/4 bar, which counts although it is only partly filled.
    EXPECT_EQ(song.barCount(), 3);
    EXPECT_EQ(song.lengthTicks(), 10'000);
    song.meters = {meter(0, 3, 4)};
    EXPECT_EQ(song.barCount(), 4); // 9,999 lies in the fourth 3/4 bar
}

TEST(SongTiming, BarCountFollowsArrangementBarsThenSections)
{
    Song song;
    EXPECT_EQ(song.barCount(), 0);
    EXPECT_EQ(song.lengthTicks(), 0);
    song.sections = {section(0, 4), section(4, 4), section(2, 1)};
    // The furthest section end counts, not the sum or the last entry: the ends are 4, 8 and 3, so
    // the result is 8.
    EXPECT_EQ(song.barCount(), 8);
    EXPECT_EQ(song.lengthTicks(), 30'720);
    // A counted bar is a 4/4 bar whatever the meter.
    song.meters = {meter(0, 3, 4)};
    EXPECT_EQ(song.lengthTicks(), 30'720);
    song.arrangementBars = 5;
    // A nonzero arrangementBars takes precedence even though the sections reach bar 8.
    EXPECT_EQ(song.barCount(), 5);
    song.sections = {section(-10, 3)};
    song.arrangementBars = 0;
    // The section ends at bar -7, and a negative end gives zero bars.
    EXPECT_EQ(song.barCount(), 0);
    // Start plus count would overflow 32 bits, so the result has to stop at the largest value.
    song.sections = {section(std::numeric_limits<std::int32_t>::max(), 10)};
    EXPECT_EQ(song.barCount(), std::numeric_limits<std::int32_t>::max());
}

TEST(SongTiming, TickAtSecondsClampsToTheSong)
{
    Song song;
    EXPECT_EQ(song.tickAtSeconds(0.0), 0);
    EXPECT_EQ(song.tickAtSeconds(5.0), 0); // no length at all
    song.arrangementBars = 2; // 7,680 ticks, 4 s at 120 BPM
    struct Case {
        double seconds;
        std::int64_t tick;
    };
    // At 120 BPM a second has 1,920 ticks, so the two fractional cases show rounding to the
    // nearest tick: 961.6 gives 962 and 961.4 gives 961. NaN goes to the start, infinity to the
    // end.
    const std::vector<Case> cases = {
        {-1.0, 0},
        {0.0, 0},
        {std::nan(""), 0},
        {0.5, 960},
        {961.6 / 1920.0, 962},
        {961.4 / 1920.0, 961},
        {4.0, 7680},
        {99.0, 7680},
        {std::numeric_limits<double>::infinity(), 7680},
    };
    for (const auto& c : cases)
        EXPECT_EQ(song.tickAtSeconds(c.seconds), c.tick) << c.seconds;
    EXPECT_DOUBLE_EQ(song.secondsAtTick(100'000), 4.0);
    EXPECT_DOUBLE_EQ(song.secondsAtTick(-10), 0.0);
}

TEST(SongTiming, TempoModeAndBaseTempoSteerTheQueries)
{
    Song song;
    song.arrangementBars = 4;
    song.tempos = {tempo(0, 60.0)};
    EXPECT_DOUBLE_EQ(song.secondsAtTick(960), 1.0);
    EXPECT_DOUBLE_EQ(song.tempoAtTick(960), 60.0);
    song.tempoMode = 0;
    // With tempoMode 0 the 60 BPM point is ignored and the base tempo applies: 960 ticks take 0.5
    // s at 120 BPM.
    EXPECT_DOUBLE_EQ(song.secondsAtTick(960), 0.5);
    song.settings.baseTempo = 90.0;
    EXPECT_DOUBLE_EQ(song.tempoAtTick(960), 90.0);
    const TempoTimeline own = makeTempoTimeline(song);
    EXPECT_DOUBLE_EQ(own.tempoAtTick(960), 90.0);
    EXPECT_EQ(own.endTick(), 15'360);
}

TEST(SongTiming, CachedMapsFollowEditsAndComeBack)
{
    Song fourFour;
    fourFour.arrangementBars = 8;
    Song threeFour = fourFour;
    threeFour.meters = {meter(0, 3, 4)};
    EXPECT_EQ(fourFour.barAtTick(3000), 0);
    EXPECT_EQ(threeFour.barAtTick(3000), 1);
    // The first song is asked again after the other one, so an answer left over from the 3/4 map
    // would show up as bar 1.
    EXPECT_EQ(fourFour.barAtTick(3000), 0);
    fourFour.meters = {meter(0, 2, 4)};
    EXPECT_EQ(fourFour.barAtTick(3000), 1);
    EXPECT_EQ(fourFour.tickAtBar(3), 5760);

    // An edited copy with the same timing reuses the cached map.
    Song copy = threeFour;
    copy.title = "Other";
    // Comparing addresses proves reuse, which equal answers could not. The title plays no part in
    // the timing, so the copy must get the very same map.
    const MeterMap* cached = &threeFour.meterMap();
    EXPECT_EQ(&copy.meterMap(), cached);
    const TempoTimeline* timeline = &threeFour.tempoTimeline();
    EXPECT_EQ(&copy.tempoTimeline(), timeline);
}

TEST(SongTiming, TempoCacheKeyHoldsCurvesRampsAndLength)
{
    Song a;
    a.arrangementBars = 4;
    a.tempos = {tempo(0, 120.0), tempo(3840, 60.0)};
    Song b = a;
    // This is 6 s: 3,840 ticks at 120 BPM take 2 s, and 3,840 ticks at 60 BPM take 4 s.
    const double reference = a.secondsAtTick(7680);
    b.tempos[0].curve = static_cast<std::int32_t>(TempoCurve::Linear);
    EXPECT_NE(b.secondsAtTick(7680), reference);
    // A ramp that only one of the two points carries makes a new timeline.
    Song c = a;
    c.tempos[0].curve = static_cast<std::int32_t>(TempoCurve::Linear);
    c.tempos[0].ramp = TempoRamp{0, 7680, 120.0, 30.0};
    EXPECT_NE(c.secondsAtTick(3840), b.secondsAtTick(3840));
    Song d = c;
    // Only the ramp's end tempo differs from c, so comparing merely whether a ramp is present
    // would return c's timeline.
    d.tempos[0].ramp->endBpm = 40.0;
    EXPECT_NE(d.secondsAtTick(3840), c.secondsAtTick(3840));
    // The length is part of the key.
    Song longer = a;
    longer.arrangementBars = 8;
    // The expected value is 6 + 22,320 / 960 = 29.25 s, at a tick well beyond the 15,360 where the
    // shorter song ends.
    EXPECT_DOUBLE_EQ(longer.secondsAtTick(30'000), a.secondsAtTick(7680) + (30'000 - 7680) / 960.0);
}

TEST(SongTiming, RefusedMeterKeepsThePreviousMapUsable)
{
    Song good;
    good.meters = {meter(0, 3, 4)};
    const MeterMap* cached = &good.meterMap();
    Song bad;
    bad.meters = {meter(0, 3, 12)};
    EXPECT_THROW(
        {
            try {
                (void)bad.barAtTick(10);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Invalid meter: use 1–64 beats and a power-of-two denominator through 64.");
                // The exception is thrown on so that the surrounding EXPECT_THROW still sees its
                // type after the message has been compared.
                throw;
            }
        },
        std::invalid_argument);
    // The failed build must leave the earlier map in place, at the same address and with the same
    // answers.
    EXPECT_EQ(&good.meterMap(), cached);
    EXPECT_EQ(good.barAtTick(2880), 1);

    Song badTempo;
    badTempo.arrangementBars = 1;
    badTempo.settings.baseTempo = std::nan("");
    EXPECT_THROW((void)badTempo.secondsAtTick(10), std::invalid_argument);
    // The second call must throw too: a failed build may not leave an entry that a later query
    // would take as valid.
    EXPECT_THROW((void)badTempo.secondsAtTick(10), std::invalid_argument);
}

TEST(SongTiming, ChordStartFollowsAnchorOrBar)
{
    Song song;
    song.meters = {meter(0, 3, 4)};
    Chord chord;
    chord.bar = 2;
    EXPECT_EQ(song.chordStartTick(chord), 5760);
    chord.anchorTick = 0;
    // Anchor 0 is a real position and not a sign for "no anchor", so it overrides bar 2, which
    // starts at 2 × 2,880.
    EXPECT_EQ(song.chordStartTick(chord), 0);
}

} // namespace
} // namespace velmora
