/*
 * Builds small songs in memory, runs edits on the clips of track 1 and checks the clip that
 * results or the text of the refusal. Tempo-follow edits store the musical timing in a state on
 * the clip and leave its audio to be rendered later; history restores consume the newest retained
 * step; stretch planning only computes a plan of edges, frames and ratio. Where a refusal must
 * leave no trace, the song is compared with a snapshot taken beforehand, so a check that ran after
 * a partial change would show. Each test makes its own song, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "document/audio_clips/clip_processing_history.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "model/audio/audio_clip_history.h"
#include "model/audio/tempo_follow.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::audioClip;
using tests::audioSong;
using tests::rampAsset;
using tests::songWithClip;

std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::invalid_argument>(action);
}

// Returns a reference into the track's clip vector, with no bounds check, so the song needs a clip
// on track 1. Fetch it again after an edit, because an edit that replaces or inserts clips can
// leave an old reference dangling.
AudioClip& firstClip(Song& song)
{
    return song.tracks[1].audioClips[0];
}
const AudioClip& clipAt(const Song& song, std::size_t index)
{
    return song.tracks[1].audioClips.at(index);
}

TEST(TempoFollowEdits, SourceBpmSetsTheMusicalLength)
{
    Song song = songWithClip(); // its whole two-second source
    firstClip(song).frameCount = 96000;
    // At 48,000 frames a second, 96,000 frames last two seconds, which is four beats at 120 BPM.
    // With 960 ticks to a beat that makes 3,840 ticks.
    setAudioClipSourceBpm(song, 1, "clip-a", 120.0);
    ASSERT_TRUE(firstClip(song).tempoFollow);
    const TempoFollowState& state = *firstClip(song).tempoFollow;
    EXPECT_EQ(state.sourceLengthTicks, 3840);
    EXPECT_EQ(state.lengthTicks, 3840);
    EXPECT_EQ(state.offsetTicks, 0);
    EXPECT_EQ(state.sourceFrameCount, 96000u);
    EXPECT_EQ(state.asset, firstClip(song).asset);
    EXPECT_EQ(firstClip(song).frameCount, 96000u); // kept until rendered
    EXPECT_FALSE(isTempoFollowRenderCurrent(song, firstClip(song)));

    Song tiny = songWithClip();
    firstClip(tiny).frameCount = 480; // 0.01 s: 0.64 ticks at 4 BPM
    const Song before = tiny;
    EXPECT_EQ(refusal([&] { setAudioClipSourceBpm(tiny, 1, "clip-a", 4.0); }),
              "Source BPM produces an invalid musical length.");
    // The lower bound is inclusive: 4.0 above gets past the range check and fails on the length
    // instead. NaN is a case of its own because each ordered comparison with it is false, so a
    // plain "below 4 or above 1000" test would let it through.
    for (const double bpm : {3.99, 1000.5, std::nan("")})
        EXPECT_EQ(refusal([&] { setAudioClipSourceBpm(tiny, 1, "clip-a", bpm); }),
                  "Source BPM must be finite and between 4 and 1000.");
    EXPECT_TRUE(tiny == before);
}

TEST(TempoFollowEdits, MusicalLengthCreatesRescalesAndRefuses)
{
    // A clip that does not follow tempo gets its state even at its own length.
    Song song = songWithClip();
    firstClip(song).fadeIn = 0.5;
    // A start pinned in seconds has to go once the clip follows tempo, as checked below, since its
    // position is then held in ticks.
    firstClip(song).absoluteStartSeconds = 2.0;
    setAudioClipMusicalLength(song, 1, "clip-a", 1920);
    ASSERT_TRUE(firstClip(song).tempoFollow);
    EXPECT_FALSE(firstClip(song).absoluteStartSeconds);
    EXPECT_EQ(firstClip(song).tempoFollow->renderedLengthTicks, 0);

    // The same length again changes nothing.
    const Song same = song;
    setAudioClipMusicalLength(song, 1, "clip-a", 1920);
    EXPECT_TRUE(song == same);

    // Twice the length: fades scale with it, markers and downbeat are rescaled.
    TempoFollowState& state = *firstClip(song).tempoFollow;
    // Going from 1,920 to 3,840 ticks doubles each tick and leaves source frames alone, so "m"
    // moves from tick 1,000 to 2,000 and still points at frame 30,000.
    state.warpMarkers = {{"warp-start", 0, 0, true}, {"m", 30000, 1000, false}, {"warp-end", 48000, 1920, true}};
    state.warpDownbeat = 480;
    setAudioClipMusicalLength(song, 1, "clip-a", 3840);
    const TempoFollowState& doubled = *firstClip(song).tempoFollow;
    ASSERT_EQ(doubled.warpMarkers.size(), 3u);
    // rfind with position 0 tests for a prefix. "warp-start" has that prefix too, so the next
    // check is what proves the start anchor received a new id, while the inner marker "m" keeps
    // its own.
    EXPECT_EQ(doubled.warpMarkers[0].id.rfind("warp-", 0), 0u);
    EXPECT_NE(doubled.warpMarkers[0].id, "warp-start");
    EXPECT_EQ(doubled.warpMarkers[1], (WarpMarker{"m", 30000, 2000, false}));
    EXPECT_EQ(doubled.warpMarkers[2].tick, 3840);
    EXPECT_EQ(doubled.warpMarkers[2].sourceFrame, 48000u);
    EXPECT_EQ(doubled.warpDownbeat, 960);
    EXPECT_DOUBLE_EQ(firstClip(song).fadeIn, 1.0);

    const Song before = song;
    // The arrangement ends at tick 30,720. Starting at 3,840, this length would end at 34,560.
    EXPECT_EQ(refusal([&] { setAudioClipMusicalLength(song, 1, "clip-a", 30720); }),
              "Choose a musical length that fits the arrangement.");
    EXPECT_EQ(refusal([&] { setAudioClipMusicalLength(song, 1, "clip-a", 0); }),
              "Choose a musical length that fits the arrangement.");
    firstClip(song).locked = true;
    EXPECT_EQ(refusal([&] { setAudioClipMusicalLength(song, 1, "clip-a", 100); }),
              "Unlock the audio track and clip before editing.");
    // The lock was set after the snapshot, so it must be cleared before the comparison or the
    // songs would differ for that reason alone.
    firstClip(song).locked = false;
    EXPECT_TRUE(song == before);
}

TEST(TempoFollowEdits, AMusicalLengthMayNotReachIntoALockedSection)
{
    // The clip starts at tick 3,840; the locked section is bar 2 (ticks 7,680 to 11,520).
    struct Case {
        std::int64_t ticks;
        bool following; // the clip already follows tempo at 1,920 ticks
        const char* refusal; // empty: applied
    };
    // The section's start tick is exclusive for the clip's end: 3,840 + 3,840 = 7,680 only touches
    // it, while 3,841 reaches one tick inside. The last case ends at 11,520 and covers the whole
    // section, so growing a clip that already follows tempo is checked too.
    const Case cases[] = {
        {3840, false, ""}, // ends where the section starts
        {3841, false, "The audio clip overlaps a locked section."},
        {3840, true, ""},
        {7680, true, "The audio clip overlaps a locked section."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        Song song = songWithClip();
        Section section;
        section.id = "section-locked";
        // Bars count from zero at 3,840 ticks each, so bar 2 starts at tick 7,680.
        section.startBar = 2;
        section.barCount = 1;
        section.locked = true;
        song.sections.push_back(section);
        if (c.following)
            setAudioClipMusicalLength(song, 1, "clip-a", 1920);
        const Song before = song;
        if (*c.refusal == '\0') {
            setAudioClipMusicalLength(song, 1, "clip-a", c.ticks);
            ASSERT_TRUE(firstClip(song).tempoFollow);
            EXPECT_EQ(firstClip(song).tempoFollow->lengthTicks, c.ticks);
        } else {
            EXPECT_EQ(refusal([&] { setAudioClipMusicalLength(song, 1, "clip-a", c.ticks); }), c.refusal);
            EXPECT_TRUE(song == before);
        }
    }
}

// A clip that was normalised once: its history holds the clip as it was before.
Song normalisedSong()
{
    Song song = songWithClip();
    AudioClip& clip = firstClip(song);
    // The two states differ only in gain, 0.25 for the older step and 0.5 for the newer, which
    // lets a test tell which one came back.
    AudioClipState older = makeAudioClipState(clip);
    older.gain = 0.25f;
    clip.pushProcessingHistory("Cleanup", {older});
    AudioClipState before = makeAudioClipState(clip);
    before.gain = 0.5f;
    clip.pushProcessingHistory("Normalize", {before});
    // The asset is swapped after both states were captured, so both still hold the original
    // recording.
    clip.asset = rampAsset("audio-normalised", 96000);
    return song;
}

TEST(ProcessingHistoryRestore, OneStateWalksBackOneStepAtATime)
{
    Song song = normalisedSong();
    auto ids = restoreAudioClipProcessing(song, 1, "clip-a");
    ASSERT_EQ(ids, std::vector<std::string>{"clip-a"});
    EXPECT_EQ(clipAt(song, 0).gain, 0.5f);
    EXPECT_EQ(clipAt(song, 0).asset->id, "audio-a");
    // Restoring removes the step it used and keeps the older one, so a second call can go further
    // back.
    ASSERT_EQ(clipAt(song, 0).processingHistory.size(), 1u);
    EXPECT_EQ(clipAt(song, 0).processingHistory[0].label, "Cleanup");

    restoreAudioClipProcessing(song, 1, "clip-a");
    EXPECT_EQ(clipAt(song, 0).gain, 0.25f);
    EXPECT_TRUE(clipAt(song, 0).processingHistory.empty());
    const Song before = song;
    EXPECT_EQ(refusal([&] { restoreAudioClipProcessing(song, 1, "clip-a"); }),
              "This clip has no retained processing history.");
    EXPECT_TRUE(song == before);
}

TEST(ProcessingHistoryRestore, ConsolidationPutsBackEveryClip)
{
    Song song = audioSong();
    const auto asset = rampAsset("audio-a", 96000);
    Track& track = song.tracks[1];
    track.audioClips.push_back(audioClip("before", asset, 0, 1000));
    AudioClip consolidated = audioClip("clip-c", rampAsset("audio-c", 96000), 3840, 96000);
    std::vector<AudioClipState> parts;
    // The three ids cover three outcomes. The first part takes over the consolidated clip's id
    // instead of "clip-x", "clip-y" is free and is kept, and "before" would duplicate a clip on
    // the track, so that part gets a fresh id.
    for (const char* id : {"clip-x", "clip-y", "before"}) {
        AudioClipState state = makeAudioClipState(audioClip(id, asset, 3840, 1000));
        parts.push_back(state);
    }
    consolidated.pushProcessingHistory("Consolidate", parts);
    track.audioClips.push_back(consolidated);
    track.audioClips.push_back(audioClip("after", asset, 20000, 1000));

    const auto ids = restoreAudioClipProcessing(song, 1, "clip-c");
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], "clip-c");
    EXPECT_EQ(ids[1], "clip-y");
    EXPECT_NE(ids[2], "before"); // taken by a clip still on the track
    EXPECT_EQ(ids[2].rfind("clip-", 0), 0u);
    // One consolidated clip becomes three in the same place, between its neighbours: 1 + 3 + 1 =
    // 5.
    ASSERT_EQ(song.tracks[1].audioClips.size(), 5u);
    EXPECT_EQ(clipAt(song, 0).id, "before");
    EXPECT_EQ(clipAt(song, 1).id, "clip-c");
    EXPECT_EQ(clipAt(song, 3).id, ids[2]);
    EXPECT_EQ(clipAt(song, 4).id, "after");
    for (std::size_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(clipAt(song, i).processingHistory.empty());
}

TEST(StretchPlanning, RatiosEdgesAndBudgets)
{
    // A 1,000-frame clip at tick 3,840: 40 ticks long.
    Song song = songWithClip();
    firstClip(song).frameCount = 1000;
    // The last argument picks the edge that moves: false for the end, true for the start. Dragging
    // the end to where it already is gives ratio 1.0 and the same 1,000 frames.
    EXPECT_EQ(planAudioClipStretch(song, 1, "clip-a", 3880, false), (AudioClipStretchPlan{3840, 3880, 1000, 1.0}));
    const AudioClipStretchPlan doubled = planAudioClipStretch(song, 1, "clip-a", 3920, false);
    EXPECT_EQ(doubled, (AudioClipStretchPlan{3840, 3920, 2000, 2.0}));
    // The end stays at 3,880 and the start moves to 3,860, leaving 20 of 40 ticks: ratio 0.5 and
    // 500 frames.
    const AudioClipStretchPlan halved = planAudioClipStretch(song, 1, "clip-a", 3860, true);
    EXPECT_EQ(halved, (AudioClipStretchPlan{3860, 3880, 500, 0.5}));
    // 81 ticks over 40 is 2.025, just above the limit of 2.
    EXPECT_EQ(refusal([&] { planAudioClipStretch(song, 1, "clip-a", 3921, false); }),
              "Pitch-preserving stretch supports durations from half to twice the original.");
    // This edge breaks the ratio limit as well, so the message shows that the arrangement bound is
    // checked first.
    EXPECT_EQ(refusal([&] { planAudioClipStretch(song, 1, "clip-a", 30721, false); }),
              "Choose a stretch edge inside the arrangement.");

    Song shortClip = songWithClip();
    // One frame under the minimum. An edge left in place is still accepted, so the minimum applies
    // only to a real change of length.
    firstClip(shortClip).frameCount = 255;
    EXPECT_EQ(planAudioClipStretch(shortClip, 1, "clip-a", 3840, true).ratio, 1.0);
    EXPECT_EQ(refusal([&] { planAudioClipStretch(shortClip, 1, "clip-a", 3841, true); }),
              "This clip is too short for pitch-preserving stretching. Use at least 256 source frames.");

    Song nearEnd = songWithClip();
    // 48,000 frames last 1,920 ticks, so the clip ends exactly on the arrangement's last tick,
    // which is still a valid edge.
    firstClip(nearEnd).startTick = 30720 - 1920;
    EXPECT_EQ(planAudioClipStretch(nearEnd, 1, "clip-a", 30720, false).frameCount, 48000u);

    Song many = audioSong();
    // Each clip has an asset with its own id, so no source is shared and all 256 are retained.
    // Stretching "c0" from 40 to 60 ticks is a ratio of 1.5, within limits, which leaves the
    // budget as the reason for refusal.
    for (int i = 0; i < 256; ++i)
        many.tracks[1].audioClips.push_back(
            audioClip("c" + std::to_string(i), rampAsset("a" + std::to_string(i), 1000), 0, 1000));
    EXPECT_EQ(refusal([&] { planAudioClipStretch(many, 1, "c0", 60, false); }),
              "Stretch plus retained original source exceeds the project audio budget. Remove unused clips or "
              "processing history first.");
}

} // namespace
} // namespace velmora
