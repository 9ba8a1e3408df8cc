/*
 * Exercises how a clip that follows the song tempo is planned, keyed, budget-checked and mapped
 * back to its original audio. The tests build a small song and a following clip, then compare the
 * planned anchors, pairs of clip tick and rendered frame, with values worked out by hand. One
 * helper writes such a plan into the clip as if a render had finished, and the currency test then
 * alters one thing at a time to see the render go stale. Bad input is expected to throw
 * std::invalid_argument, and its exact sentence is compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "model/audio/audio_clip_rules.h"
#include "model/timing/song_timing.h"
#include "model/audio/tempo_follow.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::audioClip;
using tests::audioSong;
using tests::rampAsset;

std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::invalid_argument>(action);
}

// A following clip of `ticks` at tick 3,840 over a two-second original.
AudioClip followingClip(std::int64_t ticks = 3840)
{
    // The original is two seconds long whatever tick length is asked for, so the default 3,840
    // ticks at 120 BPM match it exactly.
    AudioClip clip = audioClip("clip-f", rampAsset("original", 96000), 3840, 96000);
    clip.tempoFollow = tests::followState(clip.asset, ticks);
    return clip;
}

// Marks the clip as rendered for the song as it is now.
void markRendered(const Song& song, AudioClip& clip)
{
    // No audio is stretched here; the records that a finished render would leave are filled in.
    // The plan comes first because its last anchor gives the frame count, which in turn sizes the
    // new asset. The key comes last, so it is computed from the clip in its final state. The
    // original stays reachable through the follow state's own asset.
    TempoFollowState& state = *clip.tempoFollow;
    state.tempoAnchors = planTempoFollowRender(song, clip);
    state.renderedLengthTicks = state.lengthTicks;
    state.renderedOffsetTicks = state.offsetTicks;
    state.renderedReversed = clip.reversed;
    state.renderedWarpMarkers = state.warpMarkers;
    clip.frameCount = state.tempoAnchors.back().frame;
    clip.asset = rampAsset("rendered", clip.frameCount);
    state.renderedContext = tempoFollowRenderKey(song, clip);
}

TEST(TempoFollowPlan, ConstantTempoHasTwoAnchors)
{
    const Song song = audioSong();
    const auto plan = planTempoFollowRender(song, followingClip());
    // At 120 BPM 1,920 ticks last one second, so 3,840 ticks give 96,000 frames at 48 kHz. Anchor
    // ticks count from the clip's start, not the song's.
    EXPECT_EQ(plan, (std::vector<TempoAnchor>{{0, 0}, {3840, 96000}}));
}

TEST(TempoFollowPlan, TempoChangesAddBreakpointsAndRampsAreRefined)
{
    Song song = audioSong();
    song.tempos = {TempoPoint{.tick = 0, .bpm = 120.0}, TempoPoint{.tick = 5760, .bpm = 60.0}};
    auto plan = planTempoFollowRender(song, followingClip());
    // 1,920 ticks at 120 BPM (one second), then 1,920 at 60 BPM (two seconds).
    EXPECT_EQ(plan, (std::vector<TempoAnchor>{{0, 0}, {1920, 48000}, {3840, 144000}}));

    // The first tempo point now ramps towards the second, so a single straight segment up to the
    // change no longer fits and extra anchors must appear.
    song.tempos[0].curve = static_cast<std::int32_t>(TempoCurve::Linear);
    plan = planTempoFollowRender(song, followingClip());
    ASSERT_GT(plan.size(), 3u);
    const TempoTimeline timeline = makeTempoTimeline(song);
    const double s0 = timeline.secondsAtTick(3840);
    for (std::size_t i = 0; i + 1 < plan.size(); ++i) {
        // Stops the test before the division below could meet a tick span of zero.
        ASSERT_LT(plan[i].tick, plan[i + 1].tick);
        // Between anchors the render is straight within a quarter frame (plus rounding).
        const std::int64_t mid = (plan[i].tick + plan[i + 1].tick) / 2;
        const double exact = (timeline.secondsAtTick(static_cast<double>(3840 + mid)) - s0) * 48000.0;
        const double line = plan[i].frame
            + (double(plan[i + 1].frame) - double(plan[i].frame)) * double(mid - plan[i].tick)
                / double(plan[i + 1].tick - plan[i].tick);
        EXPECT_LE(std::abs(exact - line), 1.25) << i;
    }
}

TEST(TempoFollowPlan, WarpMarkersInsideTheWindowAreBreakpoints)
{
    const Song song = audioSong();
    AudioClip clip = followingClip();
    clip.tempoFollow->warpMarkers = {
        {"warp-start", 0, 0, true}, {"m", 30000, 1000, false}, {"warp-end", 96000, 3840, true}};
    auto plan = planTempoFollowRender(song, clip);
    // The marker's anchor frame comes from the song tempo, not from its source frame: 1,000 /
    // 1,920 of a second times 48,000 is 25,000, although the marker names source frame 30,000.
    EXPECT_EQ(plan, (std::vector<TempoAnchor>{{0, 0}, {1000, 25000}, {3840, 96000}}));
    // Markers at the window's own edges add nothing.
    clip.tempoFollow->warpMarkers = {{"warp-start", 0, 0, true}, {"warp-end", 96000, 3840, true}};
    EXPECT_EQ(planTempoFollowRender(song, clip).size(), 2u);
    // A reversed clip measures marker positions from the other end.
    clip.tempoFollow->warpMarkers = {
        {"warp-start", 0, 0, true}, {"m", 30000, 1000, false}, {"warp-end", 96000, 3840, true}};
    clip.reversed = true;
    EXPECT_EQ(planTempoFollowRender(song, clip)[1].tick, 2840);
}

TEST(TempoFollowPlan, Refusals)
{
    Song song = audioSong();
    AudioClip plain = audioClip("c", rampAsset("a", 10), 0, 10);
    EXPECT_EQ(refusal([&] { planTempoFollowRender(song, plain); }), "This audio clip is not following tempo.");
    AudioClip clip = followingClip();
    // With a length of 3,840 ticks the clip ends at 30,721, one tick past the arrangement's end at
    // 30,720.
    clip.startTick = 30720 - 3839;
    EXPECT_EQ(refusal([&] { planTempoFollowRender(song, clip); }), "Tempo-follow clip exceeds the arrangement.");
    clip = followingClip();
    clip.tempoFollow->asset = nullptr;
    EXPECT_EQ(refusal([&] { planTempoFollowRender(song, clip); }), "The original audio is missing.");

    // 7,239 seconds of render from an 8 kHz original passes the two-hour limit.
    Song longSong = audioSong(0);
    // The arrangement has to be longer than the clip, or its end could be the reason for the
    // refusal. At 120 BPM two hours are 13,824,000 ticks, which 13,900,000 exceeds.
    longSong.explicitLengthTicks = 14'000'000;
    AudioClip longClip = audioClip("c", rampAsset("a", 8000, 1, 8000), 0, 8000);
    longClip.tempoFollow = tests::followState(longClip.asset, 13'900'000);
    EXPECT_EQ(refusal([&] { planTempoFollowRender(longSong, longClip); }), "Tempo-follow render exceeds two hours.");
}

TEST(TempoFollowRender, RangeCoversTheWholeMusicalSource)
{
    Song song = audioSong();
    AudioClip clip = followingClip(3840);
    clip.tempoFollow->sourceLengthTicks = 7680;
    clip.tempoFollow->offsetTicks = 1920;
    // The range starts where source tick zero would lie, 3,840 - 1,920 = 1,920, and runs for all
    // 7,680 source ticks rather than the clip's 3,840.
    EXPECT_EQ(tempoFollowRenderRange(song, clip), (TempoFollowRenderRange{1920, 1920 + 7680}));
    clip.reversed = true; // plays source ticks 1,920-5,760 backwards: the source's end lies before the clip
    EXPECT_EQ(tempoFollowRenderRange(song, clip),
              (TempoFollowRenderRange{3840 + 3840 + 1920 - 7680, 3840 + 3840 + 1920}));
    clip.startTick = 0;
    // Without clamping, the start would be 3,840 + 1,920 - 7,680 = -1,920, before the song begins.
    EXPECT_EQ(tempoFollowRenderRange(song, clip).startTick, 0);
}

TEST(TempoFollowRender, CurrencyFollowsTheSongTempoAndTheWindow)
{
    Song song = audioSong();
    AudioClip plain = audioClip("c", rampAsset("a", 10), 0, 10);
    // A clip without follow state has nothing to render and so counts as current.
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, plain));

    AudioClip clip = followingClip();
    EXPECT_FALSE(isTempoFollowRenderCurrent(song, clip)); // never rendered
    markRendered(song, clip);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, clip));
    const std::uint64_t key = tempoFollowRenderKey(song, clip);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(tempoFollowRenderKey(song, clip), key);

    // A tempo change inside the render range makes it stale.
    Song faster = song;
    faster.tempos = {TempoPoint{.tick = 0, .bpm = 120.0}, TempoPoint{.tick = 5000, .bpm = 90.0}};
    EXPECT_FALSE(isTempoFollowRenderCurrent(faster, clip));
    EXPECT_NE(tempoFollowRenderKey(faster, clip), key);

    AudioClip trimmed = clip;
    // Each variant below is a fresh copy with its own follow state, so differences do not pile up.
    // Here the length no longer equals the recorded rendered length.
    trimmed.tempoFollow->lengthTicks -= 1;
    EXPECT_FALSE(isTempoFollowRenderCurrent(song, trimmed));
    AudioClip reversed = clip;
    reversed.reversed = true;
    EXPECT_FALSE(isTempoFollowRenderCurrent(song, reversed));
    AudioClip wrongRate = clip;
    wrongRate.asset = rampAsset("rendered", clip.frameCount, 2);
    EXPECT_FALSE(isTempoFollowRenderCurrent(song, wrongRate));
    AudioClip wrongKey = clip;
    wrongKey.tempoFollow->renderedContext ^= 1;
    EXPECT_FALSE(isTempoFollowRenderCurrent(song, wrongKey));

    Song withClip = song;
    withClip.tracks[1].audioClips.push_back(clip);
    EXPECT_NO_THROW(validateAudioClips(withClip));
    // The result is false while the one following clip is current, and turns true once a clip that
    // was never rendered joins the song.
    EXPECT_FALSE(checkTempoFollowBudget(withClip));
    withClip.tracks[1].audioClips.push_back(followingClip());
    withClip.tracks[1].audioClips.back().id = "clip-g";
    EXPECT_TRUE(checkTempoFollowBudget(withClip));
}

TEST(TempoFollowRender, SchedulingBudget)
{
    Song song = audioSong(0);
    song.explicitLengthTicks = 2'000'000;
    const auto original = rampAsset("original", 96000);
    for (int i = 0; i < 1000; ++i) {
        AudioClip clip = audioClip("c" + std::to_string(i), original, 0, 96000);
        clip.tempoFollow = tests::followState(original, 3840);
        song.tracks[1].audioClips.push_back(clip);
    }
    // The 1,000 clips share one original, so the clip and event counts grow but the audio does
    // not. These 1,999 added events still fit the budget, and a single further one is refused. The
    // song's 2,000,000 ticks cover that last event at 1,919,040.
    for (int i = 0; i < 1999; ++i)
        song.tempos.push_back(TempoPoint{.tick = 960 * i, .bpm = 120.0});
    EXPECT_TRUE(checkTempoFollowBudget(song));
    song.tempos.push_back(TempoPoint{.tick = 960 * 1999, .bpm = 120.0});
    EXPECT_EQ(refusal([&] { checkTempoFollowBudget(song); }),
              "Tempo-follow clips and tempo events exceed the supported scheduling-work budget.");
}

TEST(TempoFollowSource, ResolvesTheWindowAndRefusesBadRanges)
{
    TempoFollowState state = tests::followState(rampAsset("a", 96000), 3840);
    state.sourceStartFrame = 1000;
    state.sourceFrameCount = 90000;
    state.offsetTicks = 960;
    state.lengthTicks = 1920;
    // The 3,840 source ticks map onto 90,000 frames. An offset of 960 ticks is a quarter, 22,500
    // frames past the start at 1,000, and 1,920 ticks are half, 45,000 frames.
    EXPECT_EQ(resolveTempoFollowSource(state), (TempoFollowSourceWindow{1000 + 22500, 45000}));

    struct Case {
        const char* name;
        std::function<void(TempoFollowState&)> change;
        const char* sentence;
    };
    // Each case breaks the valid state above. In the window case 1,000 + 95,001 passes the 96,000
    // retained frames by one.
    const Case cases[] = {
        {"no original", [](TempoFollowState& s) { s.asset = nullptr; }, "Invalid tempo-follow musical source range."},
        {"zero length", [](TempoFollowState& s) { s.lengthTicks = 0; }, "Invalid tempo-follow musical source range."},
        {"huge offset", [](TempoFollowState& s) { s.offsetTicks = (1ll << 40) + 1; },
         "Invalid tempo-follow musical source range."},
        {"window", [](TempoFollowState& s) { s.sourceFrameCount = 95001; },
         "Tempo-follow original source window is outside its retained media."},
        {"timing", [](TempoFollowState& s) { s.warpDownbeat = -1; },
         "The downbeat must fit the original musical source range."},
        {"before the original", [](TempoFollowState& s) { s.offsetTicks = -100; },
         "Tempo-follow trim exceeds the retained original source."},
        {"past the original",
         [](TempoFollowState& s) {
             s.lengthTicks = 3840;
             s.offsetTicks = 960;
             // The frame window ends at 96,000 and so just fits; the refusal comes from the ticks,
             // since 960 + 3,840 runs past the source's 3,840.
             s.sourceFrameCount = 95000;
         },
         "Tempo-follow trim exceeds the retained original source."},
        {"no frame",
         [](TempoFollowState& s) {
             s.sourceStartFrame = 0;
             // One frame spread over 3,840 ticks leaves far less than a frame for a single tick.
             s.sourceFrameCount = 1;
             s.offsetTicks = 0;
             s.lengthTicks = 1;
         },
         "Tempo-follow source range must contain at least one original frame."},
    };
    for (const Case& c : cases) {
        TempoFollowState changed = state;
        c.change(changed);
        EXPECT_EQ(refusal([&] { resolveTempoFollowSource(changed); }), c.sentence) << c.name;
    }
}

TEST(TempoFollowSource, AnchorTickAtFrameInterpolates)
{
    TempoFollowState state;
    // The second segment covers 80 ticks but no frames, so later frames must be resolved in the
    // third. Frame 96,000 is halfway from 48,000 to 144,000, giving 2,000 + 920 = 2,920.
    state.tempoAnchors = {{0, 0}, {1920, 48000}, {2000, 48000}, {3840, 144000}};
    EXPECT_EQ(tempoAnchorTickAtFrame(state, 0), 0);
    EXPECT_EQ(tempoAnchorTickAtFrame(state, 24000), 960);
    EXPECT_EQ(tempoAnchorTickAtFrame(state, 96000), 2920);
    EXPECT_EQ(tempoAnchorTickAtFrame(state, 144000), 3840);
    EXPECT_EQ(tempoAnchorTickAtFrame(state, 192000), 4760); // extrapolates the last segment
    // So large a frame would map to a tick beyond the 64-bit range, so it has to be refused rather
    // than converted.
    EXPECT_EQ(refusal([&] { tempoAnchorTickAtFrame(state, 1e30); }),
              "Source-frame trim exceeds supported musical time.");
}

} // namespace
} // namespace velmora
