/*
 * These tests cover the two ways a song grows and how a section's ticks are found. extendToTick
 * rounds the new end up to a bar boundary, while extendLengthTo takes the tick as it is. Both
 * leave the song unchanged when the request is refused, which the tests check by comparing whole
 * songs.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "model/timing/song_timing.h"

namespace velmora {
namespace {

Song songOfBars(std::int32_t bars)
{
    Song song;
    song.arrangementBars = bars;
    return song;
}

// The song comes by reference so that the caller can inspect it after the edit. Only
// std::runtime_error is turned into text; an exception of another type escapes and fails the test.
std::string runtimeRefusal(Song& song, void (Song::*edit)(std::int64_t), std::int64_t tick)
{
    try {
        (song.*edit)(tick);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(SongLength, ExtendToTickEndsOnABarBoundary)
{
    Song song = songOfBars(8);
    song.extendToTick(30'720);
    EXPECT_EQ(song, songOfBars(8));
    // The tick is an exclusive end: 30,720 is exactly eight bars and changes nothing, while one
    // tick more needs the whole ninth bar, up to 34,560.
    song.extendToTick(30'721);
    EXPECT_EQ(song.arrangementBars, 9);
    EXPECT_EQ(song.explicitLengthTicks, 34'560);

    Song waltz = songOfBars(2);
    MeterPoint m;
    m.numerator = 3;
    m.denominator = 4;
    waltz.meters = {m};
    waltz.extendToTick(8000); // 7,999 lies in the third 3/4 bar, which ends at 8,640
    EXPECT_EQ(waltz.arrangementBars, 3);
    EXPECT_EQ(waltz.explicitLengthTicks, 8640);
}

TEST(SongLength, ExtendToTickStopsAtTheLongestArrangement)
{
    Song song = songOfBars(8);
    // The limit is 30,000 bars of 3,840 ticks. At 120 BPM that is 60,000 s, so the two-hour limit
    // of extendLengthTo does not apply here.
    song.extendToTick(115'200'000);
    EXPECT_EQ(song.explicitLengthTicks, 115'200'000);
    EXPECT_EQ(song.arrangementBars, 30'000);

    Song shorter = songOfBars(8);
    EXPECT_EQ(runtimeRefusal(shorter, &Song::extendToTick, 115'200'001),
              "The clip would end after the last bar Velmora can arrange.");
    EXPECT_EQ(shorter, songOfBars(8));

    // A bar that would end beyond the limit is cut at the limit.
    Song odd = songOfBars(1);
    MeterPoint m;
    m.numerator = 7;
    m.denominator = 8;
    odd.meters = {m};
    // A 7/8 bar has 3,360 ticks. The bar holding this tick starts at 115,197,600 and would end at
    // 115,200,960, which is 960 ticks too far.
    odd.extendToTick(115'199'999);
    EXPECT_EQ(odd.explicitLengthTicks, 115'200'000);
}

TEST(SongLength, ExtendLengthToSetsTheExactLength)
{
    Song song = songOfBars(1);
    Section intro;
    intro.startBar = 0;
    intro.barCount = 1;
    song.sections = {intro};
    song.extendLengthTo(10'000);
    EXPECT_EQ(song.explicitLengthTicks, 10'000);
    EXPECT_EQ(song.arrangementBars, 3);
    // Extending pins the section to ticks worked out from its bars: bar 0 and one bar become start
    // 0 and length 3,840.
    EXPECT_EQ(song.sections[0].anchorStartTick, 0);
    EXPECT_EQ(song.sections[0].anchorLengthTicks, 3840);
    const Song before = song;
    // A shorter target is ignored, so this call never shortens a song.
    song.extendLengthTo(9'000);
    EXPECT_EQ(song, before);
}

TEST(SongLength, ExtendLengthToRefusals)
{
    Song song = songOfBars(8);
    // At 120 BPM this length would break the two-hour rule as well, so the message shows that the
    // tick limit is checked first.
    EXPECT_EQ(runtimeRefusal(song, &Song::extendLengthTo, 115'200'001),
              "The arrangement supports up to 120,000 quarter notes.");
    EXPECT_EQ(song, songOfBars(8));

    Song slow = songOfBars(8);
    slow.settings.baseTempo = 4.0;
    EXPECT_EQ(runtimeRefusal(slow, &Song::extendLengthTo, 115'200'000),
              "This extension would exceed two hours. Use a shorter arrangement or a faster tempo.");
    // Just under two hours at 120 BPM passes: 14,400 quarter notes are 7,200 s.
    Song fast = songOfBars(8);
    fast.extendLengthTo(14'400 * 960);
    EXPECT_EQ(fast.explicitLengthTicks, 14'400 * 960);
    Song tooLong = songOfBars(8);
    // One more tick, about half a millisecond, is refused, so exactly 7,200 s is the longest
    // length accepted.
    EXPECT_FALSE(runtimeRefusal(tooLong, &Song::extendLengthTo, 14'400 * 960 + 1).empty());
}

TEST(SongLength, SectionTicksFollowAnchorsOrBars)
{
    Song song = songOfBars(8);
    Section s;
    s.startBar = 2;
    s.barCount = 4;
    EXPECT_EQ(song.sectionBeginTick(s), 7680);
    EXPECT_EQ(song.sectionEndTick(s), 23'040);
    // Once both anchors are set they replace the bars: the end is 1,000 + 500, whatever startBar
    // and barCount say.
    s.anchorStartTick = 1000;
    s.anchorLengthTicks = 500;
    EXPECT_EQ(song.sectionBeginTick(s), 1000);
    EXPECT_EQ(song.sectionEndTick(s), 1500);
}

} // namespace
} // namespace velmora
