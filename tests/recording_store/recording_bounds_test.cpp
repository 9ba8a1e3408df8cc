/*
 * Tests how recording settings, the playhead and the timeline loop become start and capture ticks,
 * how those ticks become a count of audio frames, and when settings fall back to defaults. Songs
 * here run at 120 BPM in 4/4, so a bar is 3840 ticks and two seconds, which makes the expected
 * values easy to work out. Bounds are resolved first and then passed to the frame count, whose
 * two-hour limit covers the passes together. Settings carry a project token that must match the
 * one given at resolving.
 */
#include "model/song.h"
#include "recording_store/recording_settings.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velmora {
namespace {
using tests::refusalOf;

constexpr std::int64_t bar = 3840; // 4/4 at 960 ticks per quarter

// A 4/4 song at 120 BPM (two seconds a bar) of `bars` bars.
Song songOfBars(std::int64_t bars)
{
    Song song;
    // With the tempo and meter lists empty, baseTempo decides the speed: 8 bars are 30,720 ticks
    // or 16 seconds.
    song.tempos.clear();
    song.meters.clear();
    song.settings.baseTempo = 120.0;
    song.tempoMode = 0;
    song.explicitLengthTicks = bars * bar;
    return song;
}

RecordingSettings settingsFor(std::uint64_t token)
{
    RecordingSettings settings;
    settings.projectToken = token;
    return settings;
}

TEST(RecordingBounds, ResolvesStartCaptureAndRefusalsFromSettingsPlayheadAndLoop)
{
    const Song song = songOfBars(8);
    const std::int64_t end = 8 * bar;
    const TimelineLoopRange wholeSong{0, end};
    const TimelineLoopRange twoBars{bar, 3 * bar};
    struct Case {
        const char* name;
        bool loop, punch;
        std::int64_t punchIn, punchOut;
        std::uint32_t passes;
        std::int64_t playhead;
        TimelineLoopRange loopRange;
        std::string refusal; // empty: accepted
        std::int64_t start, captureStart, captureEnd;
    };
    // Without loop or punch the take runs from the playhead to the song's end, and a playhead at
    // or past the end goes back to 0. A loop ignores the playhead: from bar 6 it still starts at
    // 3840. With the playhead at 1920 and punch-in at 7680 the take plays from 1920 but captures
    // from 7680 to 11,520. Loop and punch together start at the loop and capture inside it, here
    // from 3850 to 7680. Ranges may end exactly at the song's end but must not be empty.
    const Case cases[] = {
        {"plain take from the playhead", false, false, 0, 0, 256, bar, wholeSong, "", bar, bar, end},
        {"playhead at the end starts at 0", false, false, 0, 0, 256, end, wholeSong, "", 0, 0, end},
        {"playhead past the end starts at 0", false, false, 0, 0, 256, end + 5, wholeSong, "", 0, 0, end},
        {"negative playhead", false, false, 0, 0, 256, -1, wholeSong,
         "Choose a recording start inside the arrangement.", 0, 0, 0},
        {"pass limit 0", false, false, 0, 0, 0, 0, wholeSong, "Choose between 1 and 256 recording passes.", 0, 0, 0},
        {"pass limit 257", true, false, 0, 0, 257, 0, twoBars, "Choose between 1 and 256 recording passes.", 0, 0, 0},
        {"pass limit 1", true, false, 0, 0, 1, 0, twoBars, "", bar, bar, 3 * bar},
        {"loop starts at its start whatever the playhead", true, false, 0, 0, 256, 6 * bar, twoBars, "", bar, bar,
         3 * bar},
        {"empty loop",
         true,
         false,
         0,
         0,
         256,
         0,
         {bar, bar},
         "Choose a nonempty timeline loop inside the arrangement before recording loop takes.",
         0,
         0,
         0},
        {"loop past the end",
         true,
         false,
         0,
         0,
         256,
         0,
         {bar, end + 1},
         "Choose a nonempty timeline loop inside the arrangement before recording loop takes.",
         0,
         0,
         0},
        {"negative loop start",
         true,
         false,
         0,
         0,
         256,
         0,
         {-1, bar},
         "Choose a nonempty timeline loop inside the arrangement before recording loop takes.",
         0,
         0,
         0},
        {"playhead after the punch-in starts at the punch-in", false, true, 0, bar, 256, 2 * bar, wholeSong, "", 0, 0,
         bar},
        {"playhead before the punch-in is a pre-roll", false, true, 2 * bar, 3 * bar, 256, bar / 2, wholeSong, "",
         bar / 2, 2 * bar, 3 * bar},
        {"zero-length punch", false, true, bar, bar, 256, 0, wholeSong,
         "Choose punch-in before punch-out, inside the arrangement.", 0, 0, 0},
        {"punch past the end", false, true, bar, end + 1, 256, 0, wholeSong,
         "Choose punch-in before punch-out, inside the arrangement.", 0, 0, 0},
        {"punch-out at the end", false, true, bar, end, 256, 0, wholeSong, "", 0, bar, end},
        {"punch outside the loop", true, true, 0, 2 * bar, 256, 0, twoBars,
         "The punch range must fit inside the recording loop.", 0, 0, 0},
        {"punch inside the loop", true, true, bar + 10, 2 * bar, 256, 0, twoBars, "", bar, bar + 10, 2 * bar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSettings settings = settingsFor(7);
        settings.loop = c.loop;
        settings.punch = c.punch;
        settings.punchIn = c.punchIn;
        settings.punchOut = c.punchOut;
        settings.passLimit = c.passes;
        RecordingBounds bounds;
        const std::string refusal = refusalOf<std::invalid_argument>(
            [&] { bounds = resolveRecordingBounds(song, settings, 7, c.playhead, c.loopRange); }, "");
        EXPECT_EQ(refusal, c.refusal);
        // A refused case leaves the bounds at their defaults, so the zeros in its row are fillers
        // and must not be compared.
        if (!c.refusal.empty())
            continue;
        EXPECT_EQ(bounds.startTick, c.start);
        EXPECT_EQ(bounds.captureStart, c.captureStart);
        EXPECT_EQ(bounds.captureEnd, c.captureEnd);
        EXPECT_EQ(bounds.loop, c.loop);
        EXPECT_EQ(bounds.punch, c.punch);
        // The limit is passed on unchanged even for a plain take, where 256 does not mean 256
        // passes.
        EXPECT_EQ(bounds.maxPasses, c.passes);
        EXPECT_FALSE(bounds.stopAtRangeEnd);
        if (c.loop) {
            EXPECT_EQ(bounds.loopIn, c.loopRange.start);
            EXPECT_EQ(bounds.loopOut, c.loopRange.end);
        }
    }
}

TEST(RecordingBounds, SettingsOfAnotherProjectAreRefused)
{
    // The loop range and playhead are acceptable, so the differing tokens 1 and 2 are the reason
    // to refuse.
    EXPECT_EQ(refusalOf<std::invalid_argument>([] {
                  resolveRecordingBounds(songOfBars(8), settingsFor(1), 2, 0, {0, 8 * bar});
              }),
              "The recording setup belongs to a different project. Open Recording Setup again.");
}

TEST(RecordingBounds, FrameCountHoldsTheTwoHourLimitForPassesAndSingleTakes)
{
    const std::string passes =
        "These passes exceed two hours. Reduce the pass limit or shorten the loop in Recording Setup.";
    const std::string session = "The recording exceeds the two-hour session limit.";
    struct Case {
        const char* name;
        std::int64_t songBars;
        bool loop;
        std::int64_t loopBars; // from bar 0
        std::uint32_t passLimit;
        double rate;
        std::string refusal;
        std::uint64_t frames;
    };
    // The limit is 7,200 seconds for all passes together. 64 bars last 128 s, and 256 passes of
    // that make 32,768 s. At 1 Hz frames equal seconds: 14 bars give 28 x 256 = 7,168 and pass, 15
    // bars give 30 x 256 = 7,680 and do not. A plain take counts once whatever its pass limit, so
    // 3,600 bars fit exactly. Not-a-number has its own row because it compares false with
    // everything, so a test for rate <= 0 alone would let it through.
    const Case cases[] = {
        // Two bars are four seconds: 192,000 frames a pass at 48 kHz.
        {"two-bar loop, 256 passes", 8, true, 2, 256, 48'000.0, "", 256ull * 192'000},
        {"one pass of a two-bar loop", 8, true, 2, 1, 48'000.0, "", 192'000},
        {"long loop, 256 passes", 600, true, 64, 256, 48'000.0, passes, 0},
        {"one looped pass beyond two hours", 3'700, true, 3'700, 1, 48'000.0, passes, 0},
        {"one plain pass beyond two hours", 3'700, false, 0, 256, 48'000.0, session, 0},
        // At 1 Hz the limit is 7,200 frames: exactly two hours is accepted.
        {"plain take of exactly two hours", 3'600, false, 0, 256, 1.0, "", 7'200},
        {"plain take a bar over two hours", 3'601, false, 0, 256, 1.0, session, 0},
        {"256 passes just inside the limit", 100, true, 14, 256, 1.0, "", 256ull * 28},
        {"256 passes just beyond the limit", 100, true, 15, 256, 1.0, passes, 0},
        {"zero rate", 8, false, 0, 256, 0.0, "A recording sample rate is required.", 0},
        {"infinite rate", 8, false, 0, 256, std::numeric_limits<double>::infinity(),
         "A recording sample rate is required.", 0},
        {"not-a-number rate", 8, false, 0, 256, std::nan(""), "A recording sample rate is required.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Song song = songOfBars(c.songBars);
        RecordingSettings settings = settingsFor(3);
        settings.loop = c.loop;
        settings.passLimit = c.passLimit;
        // Resolved outside refusalOf: the setup has to be valid here, and the refusal under test
        // may come only from the frame count.
        const RecordingBounds bounds = resolveRecordingBounds(song, settings, 3, 0, {0, c.loopBars * bar});
        std::uint64_t frames = 0;
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { frames = recordingFrameCount(song, bounds, c.rate); }, ""),
                  c.refusal);
        if (c.refusal.empty())
            EXPECT_EQ(frames, c.frames);
    }
}

TEST(RecordingBounds, ARangeThatRoundsToNoFrameIsRefused)
{
    const Song song = songOfBars(8);
    // A zero-length punch or loop is refused by resolveRecordingBounds, so the range is set by
    // hand to reach the frame count's own check.
    RecordingBounds bounds;
    bounds.captureStart = bar;
    bounds.captureEnd = bar; // empty
    const std::string sentence = "The recording range must contain at least one audio frame.";
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { recordingFrameCount(song, bounds, 48'000.0); }), sentence);
    // Ten ticks are 5.2 ms: no whole frame at 1 Hz, 250 frames at 48 kHz.
    bounds.captureEnd = bar + 10;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { recordingFrameCount(song, bounds, 1.0); }), sentence);
    EXPECT_EQ(recordingFrameCount(song, bounds, 48'000.0), 250u);
}

TEST(RecordingSettings, ResetForSongRestoresDefaultsOnlyForAnotherProject)
{
    struct Case {
        const char* name;
        std::int64_t songLength;
        std::int64_t punchOut;
    };
    // The default punch-out is one bar or the song's length, whichever is shorter: 3840 for 8
    // bars, 1920 for half a bar.
    const Case cases[] = {{"one bar in 4/4", 8 * bar, bar}, {"song shorter than a bar", bar / 2, bar / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song song = songOfBars(1);
        song.explicitLengthTicks = c.songLength;
        RecordingSettings settings{1, true, true, 100, 200, 12};
        EXPECT_TRUE(settings.resetForSong(song, 2));
        EXPECT_EQ(settings, (RecordingSettings{2, false, false, 0, c.punchOut, 256}));
        settings.passLimit = 5;
        // The token is already 2, so the call returns false and keeps the changed pass limit; a
        // reset here would bring back 256.
        EXPECT_FALSE(settings.resetForSong(song, 2));
        EXPECT_EQ(settings.passLimit, 5u);
    }
}

} // namespace
} // namespace velmora
