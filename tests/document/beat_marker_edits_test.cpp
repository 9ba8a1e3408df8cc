// Beat markers on tempo-following clips: insertion keeps the map ordered, every
// map obeys the warp rules, linked stems move together in their own source
// frames, and applying a beat analysis turns beats into markers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_processing/beat/audio_timing_analysis.h"
#include "document/audio_clips/audio_timing_apply.h"
#include "document/audio_clips/beat_marker_edits.h"
#include "model/audio/tempo_follow.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

// Insertion and replacement refuse a misplaced marker with this same message.
const std::string ordering = "Warp markers must be ordered in both musical time and source frames.";

// Fixes the expected exception type to std::invalid_argument. The word "accepted" equals none of
// the expected messages, so it cannot be mistaken for a refusal.
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::invalid_argument>(action, "accepted");
}

// Track 1 holds "clip-a" following tempo over frames [start, start + 96,000) of
// a 200,000-frame original, 3,840 ticks long, as if rendered.
AudioClip followingClip(std::string id, std::shared_ptr<const AudioAsset> original, std::uint64_t start,
                        std::int64_t tick = 3840)
{
    // The id of the rendered asset is built from the original's, so original must not be null.
    AudioClip clip = tests::audioClip(std::move(id), tests::rampAsset("rendered-" + original->id, 96000), tick, 96000);
    clip.tempoFollow = tests::followState(original, 3840);
    clip.tempoFollow->sourceStartFrame = start;
    clip.tempoFollow->sourceFrameCount = 96000;
    // Anchors pair a tick with a rendered frame: 96,000 frames over 3,840 ticks are 25 frames a
    // tick. Filled anchors mark a render that is up to date; a marker edit empties them.
    clip.tempoFollow->tempoAnchors = {{0, 0}, {3840, 96000}};
    clip.tempoFollow->renderedLengthTicks = 3840;
    return clip;
}

Song songWith(std::vector<AudioClip> clips)
{
    // Replaces whatever clips track 1 held, so the clips given here are numbered from 0.
    Song song = tests::audioSong();
    song.tracks[1].audioClips = std::move(clips);
    return song;
}

// The clip must follow tempo, because the optional is dereferenced unchecked. The reference points
// into the song and should be fetched again after an edit.
const TempoFollowState& stateOf(const Song& song, std::size_t track, std::size_t clip)
{
    return *song.tracks[track].audioClips[clip].tempoFollow;
}

TEST(BeatMarkerEdits, InsertionMakesTheEndpointsAndKeepsTickOrder)
{
    Song song = songWith({followingClip("clip-a", tests::rampAsset("original", 200000), 1000)});
    // The map is still empty, so the insertion first makes both endpoints from the retained range:
    // frame 1,000 at tick 0, and 1,000 + 96,000 = 97,000 at tick 3,840.
    insertAudioClipBeatMarker(song, 1, "clip-a", WarpMarker{"warp-mid", 60000, 1920, false});
    const TempoFollowState& state = stateOf(song, 1, 0);
    ASSERT_EQ(state.warpMarkers.size(), 3u);
    EXPECT_EQ(state.warpMarkers[0], (WarpMarker{"warp-start", 1000, 0, true}));
    EXPECT_EQ(state.warpMarkers[1].id, "warp-mid");
    EXPECT_EQ(state.warpMarkers[2], (WarpMarker{"warp-end", 97000, 3840, true}));
    // The render no longer matches: the clip is stale.
    EXPECT_TRUE(state.tempoAnchors.empty());
    EXPECT_TRUE(state.renderedWarpMarkers.empty());

    // Appended last, placed by its tick.
    const std::string id = makeWarpMarker(song, 1, "clip-a", 20000, 960, false);
    EXPECT_EQ(id.rfind("warp-", 0), 0u);
    // The prefix "warp-" takes 5 characters and the generated part 32.
    EXPECT_EQ(id.size(), 5u + 32u);
    // Tick 960 comes before "warp-mid" at 1,920, so the new marker takes index 1 and pushes the
    // other back.
    EXPECT_EQ(stateOf(song, 1, 0).warpMarkers[1].id, id);

    const Song before = song;
    struct Case {
        std::uint64_t frame;
        std::int64_t tick;
    };
    // At an endpoint's tick, at an existing tick, a frame not between its neighbours.
    for (const Case c : {Case{500, 0}, Case{96000, 3840}, Case{40000, 960}, Case{10000, 1500}, Case{70000, 1500}}) {
        // The map now reads 1,000 at 0, 20,000 at 960, 60,000 at 1,920 and 97,000 at 3,840. Tick
        // 1,500 therefore needs a frame between 20,000 and 60,000, which makes 10,000 too early
        // and 70,000 too late.
        EXPECT_EQ(refusal([&] {
                      insertAudioClipBeatMarker(song, 1, "clip-a", WarpMarker{"warp-x", c.frame, c.tick});
                  }),
                  ordering)
            << c.tick;
        EXPECT_EQ(song, before);
    }
    // Frame 80,000 at tick 2,880 would fit the order, so only the repeated identity can cause this
    // refusal.
    EXPECT_EQ(refusal([&] {
                  insertAudioClipBeatMarker(song, 1, "clip-a", WarpMarker{"warp-mid", 80000, 2880});
              }),
              "Warp marker identities must be unique and bounded.");
}

TEST(BeatMarkerEdits, ReplacementFollowsTheWarpRules)
{
    Song song = songWith({followingClip("clip-a", tests::rampAsset("original", 200000), 1000)});
    const Song before = song;
    // Endpoints may have ids of their own; what has to match is their place, frames 1,000 and
    // 97,000 at the clip's first and last tick.
    const std::vector<WarpMarker> endpoints = {{"a", 1000, 0, true}, {"b", 97000, 3840, true}};
    EXPECT_EQ(refusal([&] { replaceAudioClipBeatMarkers(song, 1, "clip-a", {endpoints[0]}); }),
              "An audio warp map needs two endpoints.");
    // Frame 96,000 is the length of the range, not its end: the start of 1,000 has to be added.
    EXPECT_EQ(refusal([&] {
                  replaceAudioClipBeatMarkers(song, 1, "clip-a", {endpoints[0], {"b", 96000, 3840}});
              }),
              "Warp endpoints must match the retained source range.");
    EXPECT_EQ(refusal([&] { replaceAudioClipBeatMarkers(song, 1, "clip-a", {endpoints[1], endpoints[0]}); }), ordering);
    EXPECT_EQ(song, before);

    setAudioClipBeatMarkers(song, 1, "clip-a", endpoints);
    EXPECT_EQ(stateOf(song, 1, 0).warpMarkers, endpoints);
    // An empty list is allowed and removes the map, although a single marker is refused.
    replaceAudioClipBeatMarkers(song, 1, "clip-a", {});
    EXPECT_TRUE(stateOf(song, 1, 0).warpMarkers.empty());

    // This clip has no tempo-follow state, so there is no map to put a marker into.
    Song plain = tests::songWithClip();
    EXPECT_EQ(refusal([&] {
                  insertAudioClipBeatMarker(plain, 1, "clip-a", WarpMarker{"warp-x", 10, 10});
              }),
              "Enable Follow tempo before editing beat markers.");
}

TEST(BeatMarkerEdits, LinkedStemsShareTheMapInTheirOwnFrames)
{
    Song song = tests::audioSong();
    song.tracks.push_back(tests::audioTrack("audio-track-2"));
    song.tracks.push_back(tests::audioTrack("audio-track-3"));
    AudioClip drums = followingClip("clip-drums", tests::rampAsset("drums", 200000), 1000);
    // The bass starts 480 frames later in its file than the drums, so a shared marker must be
    // shifted by that much.
    AudioClip bass = followingClip("clip-bass", tests::rampAsset("bass", 200000), 1480);
    AudioClip other = followingClip("clip-other", tests::rampAsset("other", 200000), 0);
    drums.timingLinkId = bass.timingLinkId = "group-1";
    // Set on the drums alone and before the clips are copied into the song; the edit has to carry
    // it to the bass.
    drums.tempoFollow->warpDownbeat = 480;
    song.tracks[1].audioClips.push_back(drums);
    song.tracks[2].audioClips.push_back(bass);
    song.tracks[3].audioClips.push_back(other);

    insertAudioClipBeatMarker(song, 1, "clip-drums", WarpMarker{"warp-m", 5000, 960, false});
    // Marker frames move by the difference of the starts: 5,000 - 1,000 + 1,480 = 5,480. Ticks
    // stay the same, and the endpoints become 1,480 and 97,480.
    const TempoFollowState& linked = stateOf(song, 2, 0);
    ASSERT_EQ(linked.warpMarkers.size(), 3u);
    EXPECT_EQ(linked.warpMarkers[1], (WarpMarker{"warp-m", 5480, 960, false}));
    EXPECT_EQ(linked.warpMarkers[0].sourceFrame, 1480u);
    EXPECT_EQ(linked.warpMarkers[2].sourceFrame, 97480u);
    EXPECT_EQ(linked.warpDownbeat, 480);
    EXPECT_TRUE(linked.tempoAnchors.empty());
    // The unlinked clip is untouched.
    EXPECT_EQ(song.tracks[3].audioClips[0], other);

    // A locked member stops the whole edit.
    song.tracks[2].locked = true;
    const Song before = song;
    // The edit names the drums on track 1, while the lock is on the bass's track. Every linked
    // clip is thus checked before any of them is written.
    EXPECT_EQ(refusal([&] { makeWarpMarker(song, 1, "clip-drums", 50000, 1920, false); }),
              "Unlock the audio track and clip before editing.");
    EXPECT_EQ(song, before);

    // So does a member of other source timing.
    song.tracks[2].locked = false;
    song.tracks[2].audioClips[0].tempoFollow->sourceFrameCount = 95000;
    // The old map ends at 97,480, but the shortened range ends at 1,480 + 95,000 = 96,480. Without
    // the map, the differing frame count is what remains to be refused.
    song.tracks[2].audioClips[0].tempoFollow->warpMarkers.clear();
    const Song mismatched = song;
    EXPECT_EQ(refusal([&] { makeWarpMarker(song, 1, "clip-drums", 50000, 1920, false); }),
              "Linked stems have incompatible source timing. Unlink them before editing.");
    EXPECT_EQ(song, mismatched);
}

// An ambiguous analysis can still be applied; a status of NoPulse cannot. The tempo used is the
// one handed to applyAudioTiming, next to the analysis.
AudioTimingAnalysis beatsOf(const std::string& sourceId, std::uint64_t start, std::uint64_t frames,
                            std::vector<std::uint64_t> beats)
{
    AudioTimingAnalysis analysis;
    analysis.status = AudioTimingStatus::Ambiguous;
    analysis.bpm = 120.0;
    analysis.sourceId = sourceId;
    analysis.sourceStart = start;
    analysis.frameCount = frames;
    analysis.beats = std::move(beats);
    return analysis;
}

TEST(ApplyAudioTiming, BeatsInsideTheWindowBecomeMarkers)
{
    // A plain clip of two seconds (frames 0 to 96,000 of a 200,000-frame source) at 120 BPM.
    Song song = tests::audioSong();
    song.tracks[1].audioClips.push_back(tests::audioClip("clip-a", tests::rampAsset("audio-a", 200000), 3840, 96000));
    // Beats at the window start and end add nothing; 24,005 and 24,010 round to one tick.
    const AudioTimingAnalysis analysis = beatsOf("audio-a", 0, 96000, {0, 24005, 24010, 48000, 72003, 96000});
    // Two seconds in 96,000 frames give 24,000 frames a beat at 120 BPM, or 25 frames a tick.
    // 24,005 / 25 = 960.2 and 24,010 / 25 = 960.4 both round to tick 960, and ticks must be
    // distinct, so only the first beat is kept.
    applyAudioTiming(song, 1, "clip-a", analysis, 120.0);
    const TempoFollowState& state = stateOf(song, 1, 0);
    EXPECT_EQ(state.sourceLengthTicks, 3840);
    ASSERT_EQ(state.warpMarkers.size(), 5u);
    EXPECT_EQ(state.warpMarkers[0].id, "warp-start");
    EXPECT_EQ(state.warpMarkers[4].id, "warp-end");
    // Frames stay exactly as analyzed and only ticks are rounded: 72,003 / 25 = 2,880.12 becomes
    // 2,880.
    const std::vector<std::pair<std::uint64_t, std::int64_t>> expected = {{24005, 960}, {48000, 1920}, {72003, 2880}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Index 0 is the start endpoint, so the beats begin one further on.
        const WarpMarker& marker = state.warpMarkers[i + 1];
        EXPECT_EQ(marker.id.rfind("beat-", 0), 0u);
        EXPECT_EQ(marker.sourceFrame, expected[i].first);
        EXPECT_EQ(marker.tick, expected[i].second);
        EXPECT_FALSE(marker.pinned);
    }
}

TEST(ApplyAudioTiming, RefusesAnalysesThatDoNotFit)
{
    Song song = tests::audioSong();
    song.tracks[1].audioClips.push_back(tests::audioClip("clip-a", tests::rampAsset("audio-a", 200000), 3840, 96000));
    const Song before = song;
    // This analysis fits the clip, so each case below spoils one thing and its message can be
    // traced to that. The last case leaves it as it is and passes a tempo under the lower limit of
    // 4.
    AudioTimingAnalysis analysis = beatsOf("audio-a", 0, 96000, {48000});
    struct Case {
        std::function<void(AudioTimingAnalysis&)> change;
        double bpm;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](AudioTimingAnalysis& a) { a.status = AudioTimingStatus::NoPulse; }, 120.0,
         "No usable beat analysis is available."},
        {[](AudioTimingAnalysis& a) { a.sourceId = "audio-b"; }, 120.0, "The analysis belongs to a different source."},
        {[](AudioTimingAnalysis& a) { a.frameCount = 95000; }, 120.0,
         "The clip source range changed. Analyze the clip again."},
        {[](AudioTimingAnalysis&) {}, 3.0, "Source BPM must be finite and between 4 and 1000."},
    };
    for (const Case& c : cases) {
        AudioTimingAnalysis changed = analysis;
        c.change(changed);
        EXPECT_EQ(refusal([&] { applyAudioTiming(song, 1, "clip-a", changed, c.bpm); }), c.message);
        EXPECT_EQ(song, before);
    }
}

} // namespace
} // namespace velmora
