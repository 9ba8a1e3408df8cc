/*
 * Pins down the read-only questions asked about audio clips: which track or clip is meant, whether
 * it may be edited, where it starts and ends, and what gain and sample it yields at a moment. The
 * tests build small songs from shared fixtures and compare results with hand-worked numbers, at
 * 3,840 ticks to a bar of two seconds, so 1,920 ticks to a second. Refusals are compared by their
 * exact sentence, which also fixes the order in which rules are tried. The last two tests cover
 * the mapping between ticks and source frames in a tempo-following clip and the rules that its
 * markers must keep.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "model/audio/audio_clip_queries.h"
#include "model/audio/tempo_follow_timing.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::audioClip;
using tests::audioSong;
using tests::rampAsset;
using tests::songWithClip;

// Returns the message of the std::invalid_argument, so a test can tell one refusal from another
// and not just see that something was thrown.
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::invalid_argument>(action);
}

// Track 0 of the fixture song is MIDI and track 1 is audio, so -1 and 2 lie just outside the list
// on either side.
TEST(AudioClipQueries, RequireAudioTrackRefusesMissingAndMidiTracks)
{
    const Song song = audioSong();
    EXPECT_EQ(refusal([&] { requireAudioTrack(song, -1); }), "Select an existing audio track.");
    EXPECT_EQ(refusal([&] { requireAudioTrack(song, 2); }), "Select an existing audio track.");
    EXPECT_EQ(refusal([&] { requireAudioTrack(song, 0); }), "Choose an audio track for audio clips.");
    // Comparing addresses shows that the result refers to the song's own track and not to a copy.
    EXPECT_EQ(&requireAudioTrack(song, 1), &song.tracks[1]);
}

TEST(AudioClipQueries, RequireAudioClipFindsTheFirstClipWithTheIdentity)
{
    Song song = songWithClip();
    Track& track = song.tracks[1];
    // The duplicate carries the same ID, so two clips match and the lookup has to settle on the
    // earlier one.
    track.audioClips.push_back(track.audioClips.front());
    EXPECT_EQ(&track.requireAudioClip("clip-a"), &track.audioClips[0]);
    EXPECT_EQ(refusal([&] { track.requireAudioClip("clip-x"); }), "The selected audio clip no longer exists.");
}

TEST(AudioClipQueries, LockedSectionsRefuseOverlapButNotTouching)
{
    // Bars 4-5 (ticks 15,360-23,040, seconds 8-12) are locked.
    Song song = audioSong();
    // startBar counts from zero: 4 × 3,840 = 15,360 is the first locked tick, and (4 + 2) × 3,840
    // = 23,040 is the first free one.
    Section section;
    section.id = "s";
    section.startBar = 4;
    section.barCount = 2;
    section.locked = true;
    song.sections.push_back(section);
    const auto asset = rampAsset("audio-a", 480000);
    const Track& track = song.tracks[1];

    // Eight seconds from tick 0 end at 8 × 1,920 = 15,360, exactly where the lock begins; touching
    // is allowed.
    const AudioClip endsAtSection = audioClip("c", asset, 0, 8 * 48000);
    EXPECT_NO_THROW(requireAudioClipEditable(song, track, endsAtSection));
    // The same length moved by one tick ends at 15,361 and so reaches into the section.
    const AudioClip oneTickLater = audioClip("c", asset, 1, 8 * 48000);
    EXPECT_EQ(refusal([&] { requireAudioClipEditable(song, track, oneTickLater); }),
              "The audio clip overlaps a locked section.");
    const AudioClip startsAtSectionEnd = audioClip("c", asset, 23040, 1000);
    EXPECT_NO_THROW(requireAudioClipEditable(song, track, startsAtSectionEnd));

    // This clip passed the section check above, so the refusal can come only from its own flag.
    AudioClip locked = endsAtSection;
    locked.locked = true;
    EXPECT_EQ(refusal([&] { requireAudioClipEditable(song, track, locked); }),
              "Unlock the audio track and clip before editing.");
    Track lockedTrack = track;
    // Only the copy is locked while the song's track stays open, which shows that the check reads
    // the track it is given.
    lockedTrack.locked = true;
    EXPECT_EQ(refusal([&] { requireAudioClipEditable(song, lockedTrack, endsAtSection); }),
              "Unlock the audio track and clip before editing.");
}

TEST(AudioClipQueries, FramesToArrangementEnd)
{
    const Song oneBar = audioSong(1);
    EXPECT_EQ(framesToArrangementEnd(oneBar, 0, 48000), 96000u);
    EXPECT_EQ(framesToArrangementEnd(oneBar, 3840, 48000), 0u);
    EXPECT_EQ(framesToArrangementEnd(oneBar, 1, 44100), 88178u); // 88,177.03 frames, rounded up
    // Each pair is one step outside a range that includes its ends: ticks 0 to 3,840 and rates
    // 8,000 to 192,000 Hz.
    for (const auto& [tick, rate] :
         {std::pair<std::int64_t, std::uint32_t>{-1, 48000}, {3841, 48000}, {0, 7999}, {0, 192001}})
        EXPECT_EQ(refusal([&, tick = tick, rate = rate] { framesToArrangementEnd(oneBar, tick, rate); }),
                  "Choose an audio frame range inside the arrangement.");
}

TEST(AudioClipQueries, TimesOfPlainAndTempoFollowingClips)
{
    Song song = songWithClip();
    AudioClip clip = song.tracks[1].audioClips[0];
    EXPECT_DOUBLE_EQ(audioClipDurationSeconds(clip), 1.0);
    EXPECT_DOUBLE_EQ(audioClipStartSeconds(song, clip), 2.0);
    EXPECT_EQ(audioClipEndTick(song, clip), 3840 + 1920);
    // An absolute start takes precedence over startTick: 3 s plus the 1 s duration is 4 s, or 4 ×
    // 1,920 = 7,680 ticks.
    clip.absoluteStartSeconds = 3.0;
    EXPECT_DOUBLE_EQ(audioClipStartSeconds(song, clip), 3.0);
    EXPECT_EQ(audioClipEndTick(song, clip), 7680);

    AudioClip following = song.tracks[1].audioClips[0];
    // The second argument is the length in ticks. The end of a following clip comes from it alone,
    // so it needs neither the frame count nor the source. This line must run before the asset is
    // cleared below, because it passes that asset on.
    following.tempoFollow = tests::followState(following.asset, 777);
    following.frameCount = 5; // ignored with tempoFollow
    following.asset = nullptr;
    EXPECT_EQ(audioClipEndTick(song, following), 3840 + 777);
    // Without a source there is no sample rate to divide by, and the duration is zero instead of a
    // failure.
    EXPECT_EQ(audioClipDurationSeconds(following), 0.0);
}

TEST(AudioClipQueries, EdgeFramesRoundAndRaise)
{
    // A 3 s clip at 14 s of a 16 s song: a split at 15 s leaves 1 s after the edge.
    Song song = audioSong();
    // At 48 kHz one tick is 48,000 / 1,920 = 25 frames. The edge is counted from the clip start,
    // so tick 25,000 gives (25,000 - 26,880) × 25 = -47,000; an edge before the start is a
    // negative number, not an error.
    const AudioClip clip = audioClip("c", rampAsset("a", 4 * 48000), 26880, 2 * 48000);
    EXPECT_EQ(audioClipEdgeFrames(song, clip, 28800, false), 48000);
    EXPECT_EQ(audioClipEdgeFrames(song, clip, 26880, false), 0);
    EXPECT_EQ(audioClipEdgeFrames(song, clip, 25000, false), -47000);
    AudioClip longer = clip;
    longer.frameCount = 3 * 48000; // runs 1 s past the end: the edge is raised to keep the rest inside
    // An edge at 48,000 would leave 96,000 of the 144,000 frames, but only one second, 48,000
    // frames, remains before the song ends. The edge therefore rises to 144,000 - 48,000 = 96,000.
    EXPECT_EQ(audioClipEdgeFrames(song, longer, 28800, true), 96000);
    EXPECT_EQ(refusal([&] { audioClipEdgeFrames(song, clip, 30721, false); }),
              "Choose a clip edge inside the arrangement.");
    // Tick 0 would be 26,880 × 25 = 672,000 frames before the clip, far more than the 192,000
    // frames that the source holds.
    EXPECT_EQ(refusal([&] { audioClipEdgeFrames(song, clip, 0, false); }),
              "Choose a clip edge inside the embedded source audio.");
}

TEST(AudioClipQueries, FadeGainShapes)
{
    AudioClip clip = audioClip("c", rampAsset("a", 48000), 0, 48000);
    clip.fadeIn = 0.4;
    EXPECT_FLOAT_EQ(audioClipFadeGain(clip, 0.0), 0.0f);
    EXPECT_FLOAT_EQ(audioClipFadeGain(clip, 0.4), 1.0f);
    EXPECT_FLOAT_EQ(audioClipFadeGain(clip, 0.2), 0.5f);
    // Fast follows the square root of the progress: 0.1 s of 0.4 s is a quarter, which gives 0.5.
    clip.fadeInCurve = static_cast<std::int32_t>(AudioFadeCurve::Fast);
    EXPECT_FLOAT_EQ(audioClipFadeGain(clip, 0.1), 0.5f);
    // Slow follows the square: halfway through, 0.5 × 0.5 = 0.25.
    clip.fadeInCurve = static_cast<std::int32_t>(AudioFadeCurve::Slow);
    EXPECT_FLOAT_EQ(audioClipFadeGain(clip, 0.2), 0.25f);
    clip.fadeInCurve = static_cast<std::int32_t>(AudioFadeCurve::EqualPower);
    EXPECT_NEAR(audioClipFadeGain(clip, 0.2), std::sqrt(0.5), 1e-6);

    AudioClip out = audioClip("c", rampAsset("a", 48000), 0, 48001 - 1);
    out.fadeOut = 0.5;
    // The fade-out ends at the last frame, not at the clip end.
    EXPECT_FLOAT_EQ(audioClipFadeGain(out, 47999.0 / 48000.0), 0.0f);
    // A quarter of a second before the last frame is half of the 0.5 s fade, hence half gain.
    EXPECT_NEAR(audioClipFadeGain(out, 47999.0 / 48000.0 - 0.25), 0.5, 1e-6);
    // The clip covers times from 0 up to but not including its duration, so 1.0 is already silent,
    // as are a negative time and NaN.
    for (const double t : {-0.1, 1.0, std::nan("")})
        EXPECT_EQ(audioClipFadeGain(out, t), 0.0f);
}

TEST(AudioClipQueries, FadeCurveLabels)
{
    // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare pointers.
    EXPECT_STREQ(audioFadeCurveLabel(AudioFadeCurve::Linear), "Linear");
    EXPECT_STREQ(audioFadeCurveLabel(AudioFadeCurve::EqualPower), "Equal power");
    EXPECT_STREQ(audioFadeCurveLabel(AudioFadeCurve::Slow), "Slow");
    EXPECT_STREQ(audioFadeCurveLabel(AudioFadeCurve::Fast), "Fast");
}

TEST(AudioClipQueries, SampleAtInterpolatesAndReadsReversedClipsBackwards)
{
    const auto asset = rampAsset("a", 1000, 2); // frame f, channel c: 2f + c
    // The clip reads source frames 10 to 109. Position 0.5 on channel 1 lies between 21 and 23,
    // giving 22; the last frame on channel 0 is 2 × 109 = 218. Dividing by 32,768 scales 16-bit
    // samples to floating point.
    AudioClip clip = audioClip("c", asset, 0, 100, 10);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 0.0, 0), 20.0f / 32768.0f);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 0.5, 1), 22.0f / 32768.0f);
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 500.0, 0), 218.0f / 32768.0f); // held at the last frame
    clip.reversed = true;
    EXPECT_FLOAT_EQ(audioClipSampleAt(clip, 0.0, 0), 218.0f / 32768.0f);
    EXPECT_EQ(audioClipSampleAt(clip, 0.0, 2), 0.0f);
    EXPECT_EQ(audioClipSampleAt(clip, -1.0, 0), 0.0f);
    // 10 + 991 = 1,001 frames exceed the 1,000 in the source. The clip then yields silence instead
    // of reading out of bounds.
    clip.frameCount = 991; // past the source's end
    EXPECT_EQ(audioClipSampleAt(clip, 0.0, 0), 0.0f);
}

TEST(WarpMapping, LinearWithoutMarkersAndPiecewiseWithMarkers)
{
    TempoFollowState state = tests::followState(rampAsset("a", 10000), 1920);
    state.sourceStartFrame = 1000;
    state.sourceFrameCount = 4000;
    // Without markers the window of 4,000 frames is spread evenly over 1,920 ticks, so frame 3,000
    // is halfway, at tick 960.
    EXPECT_DOUBLE_EQ(state.warpPosition(0), 1000.0);
    EXPECT_DOUBLE_EQ(state.warpPosition(1920), 5000.0);
    EXPECT_DOUBLE_EQ(state.unwarpPosition(5000), 1920.0);
    EXPECT_DOUBLE_EQ(state.unwarpPosition(3000), 960.0);

    // The first segment runs 1,000 frames in 960 ticks, the second 2,000 in 960. Positions outside
    // the markers continue the slope of the nearest segment: tick 2,400 is 480 past the end,
    // giving 4,000 + 1,000 = 5,000, and frame 500 maps back to tick -480.
    state.warpMarkers = {{"warp-start", 1000, 0, true}, {"m", 2000, 960, false}, {"warp-end", 4000, 1920, true}};
    EXPECT_DOUBLE_EQ(state.warpPosition(480), 1500.0);
    EXPECT_DOUBLE_EQ(state.warpPosition(1440), 3000.0);
    EXPECT_DOUBLE_EQ(state.warpPosition(2400), 5000.0);
    EXPECT_DOUBLE_EQ(state.unwarpPosition(500), -480.0);
    EXPECT_DOUBLE_EQ(state.unwarpPosition(3000), 1440.0);
}

TEST(WarpMapping, TimingRulesInOrder)
{
    const auto original = rampAsset("a", 10000);
    // Builds a fresh valid state for every case. Its end markers match the window, frame 1,000 at
    // tick 0 and 1,000 + 4,000 = 5,000 at tick 1,920, as the endpoint rule demands.
    auto base = [&] {
        TempoFollowState state = tests::followState(original, 1920);
        state.sourceStartFrame = 1000;
        state.sourceFrameCount = 4000;
        state.warpMarkers = {{"warp-start", 1000, 0, true}, {"m", 2000, 960, false}, {"warp-end", 5000, 1920, true}};
        return state;
    };
    EXPECT_NO_THROW(validateAudioClipTiming(base()));

    struct Case {
        const char* name;
        std::function<void(TempoFollowState&)> change;
        const char* sentence;
    };
    const Case cases[] = {
        {"too many",
         [](TempoFollowState& s) {
             // Two rules are broken at once here, and the expected sentence shows that the count
             // is checked before the missing source.
             s.renderedWarpMarkers.resize(131073);
             s.asset = nullptr;
         },
         "Too many audio warp markers."},
        {"no original", [](TempoFollowState& s) { s.asset = nullptr; }, "Audio timing is missing its original source."},
        {"one marker", [](TempoFollowState& s) { s.warpMarkers.resize(1); }, "An audio warp map needs two endpoints."},
        {"repeated id", [](TempoFollowState& s) { s.warpMarkers[1].id = "warp-start"; },
         "Warp marker identities must be unique and bounded."},
        {"empty id", [](TempoFollowState& s) { s.warpMarkers[1].id.clear(); },
         "Warp marker identities must be unique and bounded."},
        {"long id", [](TempoFollowState& s) { s.warpMarkers[1].id.assign(257, 'x'); },
         "Warp marker identities must be unique and bounded."},
        {"equal ticks", [](TempoFollowState& s) { s.warpMarkers[1].tick = 0; },
         "Warp markers must be ordered in both musical time and source frames."},
        {"frames backwards", [](TempoFollowState& s) { s.warpMarkers[1].sourceFrame = 900; },
         "Warp markers must be ordered in both musical time and source frames."},
        {"past the original",
         [](TempoFollowState& s) {
             // The original has 10,000 frames, so 10,001 lies outside it. The rendered map is held
             // to the same order and bounds as the editable one.
             s.renderedWarpMarkers = {{"a", 0, 0, true}, {"b", 10001, 5, true}};
         },
         "Warp markers must be ordered in both musical time and source frames."},
        {"endpoint", [](TempoFollowState& s) { s.warpMarkers.back().tick = 1919; },
         "Warp endpoints must match the retained source range."},
        {"downbeat low", [](TempoFollowState& s) { s.warpDownbeat = -1; },
         "The downbeat must fit the original musical source range."},
        {"downbeat high", [](TempoFollowState& s) { s.warpDownbeat = 1921; },
         "The downbeat must fit the original musical source range."},
    };
    for (const Case& c : cases) {
        TempoFollowState state = base();
        c.change(state);
        EXPECT_EQ(refusal([&] { validateAudioClipTiming(state); }), c.sentence) << c.name;
    }

    // The rendered map need not reach the endpoints; an empty map is valid.
    TempoFollowState rendered = base();
    rendered.renderedWarpMarkers = {{"a", 1500, 10, true}, {"b", 2500, 900, false}};
    EXPECT_NO_THROW(validateAudioClipTiming(rendered));
    rendered.warpMarkers.clear();
    // The downbeat may sit on the very end of the range: 1,920 passes, while 1,921 is refused
    // above.
    rendered.warpDownbeat = 1920;
    EXPECT_NO_THROW(validateAudioClipTiming(rendered));
}

} // namespace
} // namespace velmora
