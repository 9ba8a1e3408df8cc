/*
 * Checks the quick-take rules against tables of cases: how far into a take the music starts, how a
 * take is placed on a new audio track, and which stretches of a take belong to which song frames.
 * Refusals are compared as text through refusalOf. Songs are built anew or copied for each case,
 * so one placement cannot disturb the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "recording_rules/quick_take.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/support/audio_clip_fixtures.h"

namespace velmora::tests {
namespace {

// Empty text means the action returned, so a case expecting a refusal fails on a call that wrongly
// succeeds. Exceptions outside std::runtime_error pass through and fail the test.
template <typename Action>
std::string refusalOf(Action&& action)
{
    try {
        action();
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return {};
}

const std::string suffix = retainedTakeSuffix("/tmp/take.wav");

TEST(QuickTakeRules, TheMusicOffsetIsRefusedWithoutAUsableStart)
{
    // Ordered comparisons with NaN are false, so a range check phrased as a rejection could let
    // one through; the table puts NaN in each of the three arguments.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string noStart = "Playback did not establish a recording start time." + suffix;
    const std::string tooShort = "The recording ended before music playback started." + suffix;
    struct Case {
        const char* name;
        double musicStart, takeStart, recorded;
        std::optional<double> offset;
        std::string refusal;
    };
    // The offset is music start minus take start: 100.25 - 100.0 = 0.25. A music start before the
    // take is refused, and so is a lead-in that uses up the whole recording: 100.5 - 100.0 = 0.5
    // leaves nothing of a 0.5 second take.
    const Case cases[] = {
        {"music a moment after the take", 100.25, 100.0, 2.0, 0.25, {}},
        {"music at the take's start", 100.0, 100.0, 0.5, 0.0, {}},
        {"never played", 0.0, 100.0, 2.0, std::nullopt, noStart},
        {"music start not a number", nan, 100.0, 2.0, std::nullopt, noStart},
        {"take start not a number", 100.25, nan, 2.0, std::nullopt, noStart},
        {"stale start of an earlier playback", 99.0, 100.0, 2.0, std::nullopt, noStart},
        {"recording no longer than its lead-in", 100.5, 100.0, 0.5, std::nullopt, tooShort},
        {"recorded length not a number", 100.5, 100.0, nan, std::nullopt, tooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.offset) {
            EXPECT_DOUBLE_EQ(quickTakeMusicOffset(c.musicStart, c.takeStart, c.recorded, suffix), *c.offset);
        } else {
            EXPECT_EQ(refusalOf([&] { quickTakeMusicOffset(c.musicStart, c.takeStart, c.recorded, suffix); }),
                      c.refusal);
        }
    }
    EXPECT_EQ(suffix, " The recording is retained at: /tmp/take.wav");
}

TEST(QuickTakeRules, TheTakeLandsOnANewAudioTrackAndGrowsTheArrangement)
{
    // 120 BPM, 4/4: a bar is 3,840 ticks and two seconds; 48 kHz gives 25 frames a tick.
    struct Case {
        const char* name;
        std::int64_t startTick;
        std::uint64_t frames;
        std::int64_t expectedLength;
    };
    // Three bars of 96,000 frames starting at 7 * 3840 end at 10 * 3840. In the last case 96,001
    // frames fill 3,840 ticks and one frame more; a length rounded down to whole ticks would cut
    // that frame off.
    const Case cases[] = {
        {"inside the arrangement", 3840, 48000, 8 * 3840},
        {"running past the end", 7 * 3840, 3 * 96000, 10 * 3840},
        {"ending one frame into a tick", 7 * 3840, 96000 + 1, 8 * 3840 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song song = clipSong();
        const auto asset = rampAsset("take", c.frames);
        const QuickTakePlacement placed = placeQuickTake(song, c.startTick, asset);
        ASSERT_EQ(placed.trackIndex, 3);
        const Track& track = song.tracks[3];
        EXPECT_EQ(track.name, "Audio take");
        ASSERT_EQ(track.audioClips.size(), 1u);
        EXPECT_EQ(track.audioClips[0].id, placed.clipId);
        EXPECT_EQ(track.audioClips[0].startTick, c.startTick);
        EXPECT_EQ(track.audioClips[0].sourceStartFrame, 0u);
        EXPECT_GE(song.lengthTicks(), c.expectedLength);
        // The song may grow past the take's end, but by one bar at most.
        EXPECT_LE(song.lengthTicks(), std::max<std::int64_t>(c.expectedLength, 8 * 3840) + 3840);
        // Compared in frames, since a take may end inside a tick.
        EXPECT_GE(song.lengthTicks() * framesPerTick48k,
                  c.startTick * framesPerTick48k + static_cast<std::int64_t>(c.frames));
    }
}

TEST(QuickTakeRules, RefusalsLeaveTheSongAsItWas)
{
    Song full = clipSong();
    while (full.tracks.size() < 64)
        full.tracks.push_back(audioTrack("extra-" + std::to_string(full.tracks.size())));
    auto empty = std::make_shared<AudioAsset>();
    empty->sampleRate = 48000;
    empty->channels = 1;
    struct Case {
        const char* name;
        Song song;
        std::int64_t startTick;
        SharedAudioAsset asset;
        std::string refusal;
    };
    // The last case starts 100 ticks below the limit and its 48,000 frames last 1,920 ticks, so
    // its end passes the limit though its start does not.
    const Case cases[] = {
        {"a 65th track", full, 0, rampAsset("take", 4800), "Project must contain 1–64 tracks."},
        {"before the start", clipSong(), -1, rampAsset("take", 4800), "The recording exceeds the arrangement limit."},
        {"at the tick limit", clipSong(), quickTakeTickLimit, rampAsset("take", 4800),
         "The recording exceeds the arrangement limit."},
        {"no audio", clipSong(), 0, empty, "The recording exceeds the arrangement limit."},
        {"past the longest arrangement", clipSong(), quickTakeTickLimit - 100, rampAsset("take", 48000),
         "The recording exceeds the arrangement limit."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song song = c.song;
        EXPECT_EQ(refusalOf([&] { placeQuickTake(song, c.startTick, c.asset); }), c.refusal);
        // The whole song is compared, so a track or clip added before the refusal would show.
        EXPECT_EQ(song, c.song);
    }
}

// A take recorded on the server's clock is laid out by the song frame that sounded at
// each server frame: across the cycles the engine missed, compensation latency, a stop,
// music that began before the take, the server's frame count wrapping, and a cycle the
// engine ran twice (its later run is the one heard).
TEST(QuickTakeRules, ATakeOnTheServersClockIsLaidOutByTheSongFrameSoundingAtEachFrame)
{
    using Marks = std::vector<PlayedServerFrames>;
    struct Case {
        const char* name;
        std::uint32_t takeStart;
        Marks played;
        std::vector<AudioImportSpan> spans;
    };
    // A mark begins with a server frame and the song frame there; a span is take frame, song
    // frame, length. In the missed cycle the first span ends after 1,000 frames, where the next
    // mark's song frame takes over, though that mark is 1,512 server frames on: take frames 2,000
    // to 2,511 get no span. With latency, song frame 0 falls 64 frames after the mark, at take
    // frame 1,064. Across the wrap, 0x100 - 0xFFFFFF00 is 512 in unsigned 32-bit arithmetic.
    const Case cases[] = {
        {"in step all along", 1000, {{0, 0, 0, false}, {2000, 0, 0, true}}, {{1000, 0, 9000}}},
        {"the engine missed a cycle",
         1000,
         {{2000, 0, 0, true}, {3512, 1000, 0, true}},
         {{1000, 0, 1000}, {2512, 1000, 7488}}},
        {"a seek on", 1000, {{2000, 0, 0, true}, {3000, 48000, 0, true}}, {{1000, 0, 1000}, {2000, 48000, 8000}}},
        {"the plug-ins' latency", 1000, {{2000, -64, 64, true}}, {{1064, 0, 8936}}},
        {"a stop", 1000, {{2000, 0, 0, true}, {4000, 2000, 0, false}}, {{1000, 0, 2000}}},
        {"music before the take", 1000, {{500, 0, 0, true}}, {{0, 500, 10000}}},
        {"the frame count wraps", 0xFFFFFF00u, {{0x100u, 0, 0, true}}, {{512, 0, 9488}}},
        {"a cycle run twice",
         1000,
         {{2000, 0, 0, true}, {2512, 512, 0, true}, {2512, 1024, 0, true}},
         {{1000, 0, 512}, {1512, 1024, 8488}}},
        {"no music", 1000, {{2000, 0, 0, false}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quickTakeSpans(c.takeStart, 10000, c.played), c.spans) << c.name;
}

} // namespace
} // namespace velmora::tests
