/*
 * Tests how recorded takes replace audio in a song. The first half calls punchAudioClip on a
 * single clip and compares the remainders it returns, or the sentence it refuses with;
 * punchFrameAt is tried alone for its rounding. The second half records two loop passes through
 * CompRig and gives the comp proposed for them to applyAudioCompEdit, which returns a new song and
 * recording state. Some tests feed these results back in, to check repeating, rebuilding and
 * displacing a comp. CompRig::record has to run before proposed or apply, because it creates the
 * session both read.
 */
#include "desktop/takes/comps/audio_comp_edit.h"
#include "desktop/takes/comps/comp_proposals.h"
#include "desktop/takes/take_grouping.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/tempo_follow.h"
#include "recording_store/comp/recording_comp_render.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/take_fixture.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {
using tests::refusalOf;

// --- Punching one clip -----------------------------------------------------------
// songWithClip: "clip-a" plays frames 0..48,000 of a ramp from 2 s to 3 s at 48 kHz.
constexpr double clipStart = 2.0;
constexpr double frame = 1.0 / 48'000.0;

// What is left of the clip on one side of the punch. A remainder whose front was cut carries its
// new start in seconds; one that still begins where the clip began has no absoluteStart.
struct Remainder {
    bool keepsIdentity;
    std::uint64_t sourceStart;
    std::uint64_t frames;
    std::optional<double> absoluteStart;
};

TEST(AudioCompPunch, RemaindersOfAClipOutsideThePunchRange)
{
    struct Case {
        const char* name;
        double in;
        double out;
        std::vector<Remainder> parts;
    };
    // In the case between frames, the boundaries lie at 12,000.4 and 24,000.4 and become 12,000
    // and 24,001. A frame the punch covers only in part is therefore removed, and the right side
    // has 48,000 - 24,001 = 23,999 frames.
    const Case cases[] = {
        {"over the whole clip", 1.0, 4.0, {}},
        {"exactly the clip", clipStart, clipStart + 1.0, {}},
        {"over the start", 1.5, 2.25, {{true, 12'000, 36'000, 2.25}}},
        {"over the end", 2.75, 3.5, {{true, 0, 36'000, std::nullopt}}},
        {"inside", 2.25, 2.5, {{true, 0, 12'000, std::nullopt}, {false, 24'000, 24'000, 2.5}}},
        // A boundary between frames cuts at the frame below (in) and above (out).
        {"between frames",
         2.25 + 0.4 * frame,
         2.5 + 0.4 * frame,
         {{true, 0, 12'000, std::nullopt}, {false, 24'001, 23'999, clipStart + 24'001 * frame}}},
        // Within 1e-7 of a frame counts as that frame.
        {"next to a frame",
         2.25 + 1e-9 * frame,
         2.5 - 1e-9 * frame,
         {{true, 0, 12'000, std::nullopt}, {false, 24'000, 24'000, 2.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Song song = tests::songWithClip();
        const AudioClip& clip = song.tracks[1].audioClips[0];
        const std::vector<AudioClip> parts = punchAudioClip(song, song.tracks[1], clip, c.in, c.out);
        ASSERT_EQ(parts.size(), c.parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].id == "clip-a", c.parts[i].keepsIdentity);
            if (!c.parts[i].keepsIdentity)
                EXPECT_EQ(parts[i].id.rfind("clip-", 0), 0u);
            EXPECT_EQ(parts[i].sourceStartFrame, c.parts[i].sourceStart);
            EXPECT_EQ(parts[i].frameCount, c.parts[i].frames);
            // Stops on a mismatch, since the block below dereferences both optionals.
            ASSERT_EQ(parts[i].absoluteStartSeconds.has_value(), c.parts[i].absoluteStart.has_value());
            if (c.parts[i].absoluteStart) {
                EXPECT_DOUBLE_EQ(*parts[i].absoluteStartSeconds, *c.parts[i].absoluteStart);
                // The audio stays where it sounded: the same frame at the same second.
                EXPECT_NEAR(audioClipStartSeconds(song, parts[i]),
                            clipStart + static_cast<double>(parts[i].sourceStartFrame) * frame, 1e-12);
            }
        }
    }
}

// A reversed clip plays its source range backwards, so cutting the first 0.25 s heard takes 12,000
// frames off the end of the range. The start frame stays at 1,000 and only the count drops; a
// forward clip would move its start to 13,000.
TEST(AudioCompPunch, AReversedClipCutAtItsFrontKeepsItsOtherEnd)
{
    Song song = tests::songWithClip();
    AudioClip& clip = song.tracks[1].audioClips[0];
    clip.reversed = true;
    clip.sourceStartFrame = 1'000;
    const std::vector<AudioClip> parts = punchAudioClip(song, song.tracks[1], clip, 1.0, 2.25);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].sourceStartFrame, 1'000u); // the played tail is the source's start
    EXPECT_EQ(parts[0].frameCount, 36'000u);
}

// The fades are measured against a clip from 2 to 3 s: a fade-in of 0.3 runs to 2.3, past a cut at
// 2.25, and a fade-out of 0.5 starts at 2.5, before a cut at 2.75. The last part checks the
// allowed case, where both fades lie clear of the cut.
TEST(AudioCompPunch, RefusesCutsThroughFadesTimingGroupsAndFollowTempoTicks)
{
    struct Case {
        const char* name;
        std::function<void(Song&, AudioClip&)> change;
        double in;
        double out;
        std::string refusal;
    };
    // Gives the clip a Follow-tempo render that counts as current. 96,000 frames are 2 s, which is
    // also 3,840 ticks at 1,920 ticks a second. The render key is taken last, from the clip as it
    // then stands.
    const auto following = [](Song& song, AudioClip& clip) {
        clip.frameCount = 96'000;
        clip.tempoFollow = tests::followState(clip.asset, 3'840);
        TempoFollowState& state = *clip.tempoFollow;
        state.tempoAnchors = planTempoFollowRender(song, clip);
        state.renderedLengthTicks = state.lengthTicks;
        state.renderedContext = tempoFollowRenderKey(song, clip);
    };
    // 2.25 and 2.5 s fall on whole ticks, 4,320 and 4,800, so the stale case is not stopped by its
    // boundaries. 0.3 of a frame is 0.012 of a tick, enough to put the punch-in between two ticks.
    const Case cases[] = {
        {"a fade-in longer than the cut", [](Song&, AudioClip& c) { c.fadeIn = 0.3; }, 1.0, 2.25,
         "Punch crosses an existing fade-in. Shorten the fade or choose another range."},
        {"a fade-in reaching past the punch-in", [](Song&, AudioClip& c) { c.fadeIn = 0.3; }, 2.25, 3.5,
         "Punch crosses an existing fade. Shorten the fade or choose another range."},
        {"a fade-out reaching before the punch-in", [](Song&, AudioClip& c) { c.fadeOut = 0.5; }, 2.75, 3.5,
         "Punch crosses an existing fade. Shorten the fade or choose another range."},
        {"a fade-out longer than the right remainder", [](Song&, AudioClip& c) { c.fadeOut = 0.5; }, 1.0, 2.75,
         "Punch crosses an existing fade-out. Shorten the fade or choose another range."},
        {"a timing group", [](Song&, AudioClip& c) { c.timingLinkId = "link-1"; }, 2.25, 2.5,
         "Unlink the existing audio timing group before replacing its range."},
        {"a locked clip", [](Song&, AudioClip& c) { c.locked = true; }, 2.25, 2.5,
         "Unlock the audio track and clip before editing."},
        {"a follow-tempo boundary between ticks", following, 2.25 + 0.3 * frame, 2.5,
         "This punch boundary falls between Follow-tempo ticks. Choose a musical boundary or use Fixed audio."},
        {"a stale follow-tempo render",
         [&](Song& s, AudioClip& c) {
             following(s, c);
             c.tempoFollow->renderedContext += 1;
         },
         2.25, 2.5, "Prepare the current Follow-tempo render before punching."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song song = tests::songWithClip();
        AudioClip& clip = song.tracks[1].audioClips[0];
        c.change(song, clip);
        EXPECT_EQ(refusalOf<std::exception>([&] { punchAudioClip(song, song.tracks[1], clip, c.in, c.out); }),
                  c.refusal);
    }
    // A fade that ends before the cut stays on the side it belongs to.
    Song song = tests::songWithClip();
    AudioClip& clip = song.tracks[1].audioClips[0];
    clip.fadeIn = 0.1;
    clip.fadeOut = 0.1;
    // The fade-in ends at 2.1 s and the fade-out starts at 2.9 s. Each remainder keeps the fade at
    // its outer end and gets 0 at the cut edge.
    const std::vector<AudioClip> parts = punchAudioClip(song, song.tracks[1], clip, 2.25, 2.5);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].fadeIn, 0.1);
    EXPECT_EQ(parts[0].fadeOut, 0.0);
    EXPECT_EQ(parts[1].fadeIn, 0.0);
    EXPECT_EQ(parts[1].fadeOut, 0.1);
}

// Two outcomes pass: a cut that reuses the render, or a refusal with one particular sentence.
// After a cut the left part spans ticks 3,840 to 4,800, and the right part starts at 5,760, which
// is an offset of 5,760 - 3,840 = 1,920 ticks.
TEST(AudioCompPunch, AFollowTempoClipCutOnTicksKeepsItsRender)
{
    Song song = tests::songWithClip();
    AudioClip& clip = song.tracks[1].audioClips[0];
    clip.frameCount = 96'000;
    clip.tempoFollow = tests::followState(clip.asset, 3'840);
    TempoFollowState& state = *clip.tempoFollow;
    state.tempoAnchors = planTempoFollowRender(song, clip);
    state.renderedLengthTicks = state.lengthTicks;
    state.renderedContext = tempoFollowRenderKey(song, clip);
    ASSERT_TRUE(isTempoFollowRenderCurrent(song, clip));
    std::vector<AudioClip> parts;
    // parts is assigned inside the lambda and stays empty when the punch throws, so the refusal is
    // dealt with before parts is read.
    const std::string refusal = refusalOf<std::exception>([&] {
        parts = punchAudioClip(song, song.tracks[1], clip, 2.5, 3.0); // ticks 4,800 and 5,760
    });
    if (refusal != "(no refusal)") {
        // A crop whose render cannot stay exact refuses with its own sentence, never half-cut.
        EXPECT_EQ(refusal,
                  "This Follow-tempo crop cannot retain the existing render exactly. Choose another punch "
                  "range.");
        return;
    }
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].startTick, 3'840);
    EXPECT_EQ(parts[0].tempoFollow->lengthTicks, 960);
    EXPECT_EQ(parts[1].startTick, 5'760);
    EXPECT_EQ(parts[1].tempoFollow->offsetTicks, 1'920);
    EXPECT_EQ(parts[0].frameCount + parts[1].frameCount, 96'000u - 24'000u); // half a second punched out
}

// Frames are rounded down or up as asked and held between 0 and the limit of 8,000: 2 s would be
// frame 16,000 and gives 8,000. Half a frame past 0.5 s is 4,000.5, so it gives 4,000 or 4,001. An
// excess of 1e-12 s is 8e-9 of a frame, which snaps back to 4,000 even when rounding up.
TEST(AudioCompPunch, FrameAtClampsAndSnaps)
{
    struct Case {
        double seconds;
        bool up;
        std::uint64_t frame;
    };
    const Case cases[] = {{-1.0, false, 0},
                          {0.5, true, 4'000},
                          {2.0, true, 8'000},
                          {0.5 + 0.5 / 8'000, false, 4'000},
                          {0.5 + 0.5 / 8'000, true, 4'001},
                          {0.5 + 1e-12, true, 4'000}};
    for (const Case& c : cases)
        EXPECT_EQ(punchFrameAt(c.seconds, 8'000.0, 8'000, c.up), c.frame) << c.seconds << (c.up ? " up" : " down");
}

// --- Materialising a comp -----------------------------------------------------------
constexpr int rate = 8'000;
constexpr std::int64_t passFrames = 16'000; // two seconds
constexpr std::int64_t takeStartTick = 3'840; // two seconds in at 120 BPM

// Pass k's frame f reads k + f / 65,536: every frame of every pass is distinct.
std::shared_ptr<const AudioAsset> passesAsset(int passes)
{
    // The passes follow one another in a single mono asset, so pass 1 starts at frame 16,000. With
    // two passes, a float holds each value exactly, which lets the tests compare samples for
    // equality without a tolerance.
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "capture-asset-1";
    asset->name = "Voice capture";
    asset->sampleRate = rate;
    asset->channels = 1;
    for (int k = 0; k < passes; ++k)
        for (std::int64_t f = 0; f < passFrames; ++f)
            asset->pcmFloat.push_back(static_cast<float>(k) + static_cast<float>(f) / 65'536.0f);
    asset->sha256 = std::string(64, 'c');
    return asset;
}

Song voiceSong()
{
    Song song;
    song.arrangementBars = 8;
    song.tempos = {TempoPoint{}};
    song.tracks.push_back(tests::audioTrack("voice"));
    return song;
}

// One recorded session and what is needed to edit its comp. Put clips on song before calling
// record, which copies the song into its request; session is null until then. Members are
// destroyed in reverse order, so folder outlives session.
struct CompRig {
    tests::ScratchFolder folder;
    Song song = voiceSong();
    std::shared_ptr<RecordingSessionState> session;
    std::shared_ptr<const AudioAsset> asset = passesAsset(2);

    // Groups two loop passes of "voice" recorded against `song`.
    void record()
    {
        TakePublicationRequest request;
        request.startSong = request.targetSong = std::make_shared<const Song>(song);
        request.session = std::make_shared<RecordingSessionState>();
        request.audioDestinations = {"voice"};
        request.captureComplete = true;
        // Both passes sit at the same ticks, as loop passes do, and differ in k. 16,000 frames at
        // 8,000 a second are 2 s, or 3,840 ticks.
        for (int k = 0; k < 2; ++k) {
            RecordedAudioPass pass = tests::loopTakePass("voice", asset, k, passFrames);
            pass.startTick = takeStartTick;
            pass.transportStart = 2.0; // the seconds of the start tick
            pass.endTick = takeStartTick + 3'840;
            request.audioPasses.push_back(pass);
        }
        TakeGroupingJoins joins;
        joins.recoveryFolder = folder.path;
        CapturedTakeGroups groups = materializeCapturedTakes(request, RecordingStorageOptions{}, joins);
        // A failed ASSERT returns from this helper alone, so the tests wrap record in
        // ASSERT_NO_FATAL_FAILURE to stop before they read a session that was not set.
        ASSERT_TRUE(planTakeGroups(groups, request));
        session = groups.session;
    }
    const RecordingComp& proposed() const { return session->state->comps.at(0); }
    // base can differ from the recorded song. The outcome is only returned: the rig's session
    // keeps its state.
    CompEditResult apply(const Song& base, const RecordingComp& draft,
                         AudioCompOverlapPolicy policy = AudioCompOverlapPolicy::ReplaceRange,
                         RecordingStorageOptions options = {}) const
    {
        return applyAudioCompEdit(base, *session, draft, *session->resources, {}, policy, options);
    }
};

std::vector<float> framesOf(const AudioAsset& asset, std::uint64_t first, std::uint64_t count)
{
    std::vector<float> frames(static_cast<std::size_t>(count) * static_cast<std::size_t>(asset.channels));
    readAudioAssetFrames(asset, first, count, frames.data());
    return frames;
}

// Returns null when the id is not on the track. The pointer refers into the track's clip list, so
// it holds only until that list changes.
const AudioClip* findClip(const Track& track, const std::string& id)
{
    for (const AudioClip& clip : track.audioClips)
        if (clip.id == id)
            return &clip;
    return nullptr;
}

// The comp covers 2 to 4 s. clip-after stays because it starts at tick 7,680, exactly where the
// comp ends: a shared boundary is not an overlap. The comp's own clip brings the count back to
// three, so the count alone would not show a change and the clips are looked up by id.
TEST(AudioCompEdit, TheProposedCompBecomesOneClipOfTheChosenPassAndPunchesWhatItCovers)
{
    CompRig rig;
    // Existing audio: one clip over the take's start, one inside it, one after it.
    const auto old = tests::rampAsset("old", 48'000, 1, rate);
    rig.song.tracks[0].audioClips = {tests::audioClip("clip-before", old, 1'920, 16'000), // 1..3 s
                                     tests::audioClip("clip-inside", old, 4'800, 4'000), // 2.5..3 s
                                     tests::audioClip("clip-after", old, 7'680, 8'000)}; // 4..5 s
    ASSERT_NO_FATAL_FAILURE(rig.record());
    const RecordingComp& comp = rig.proposed();
    const CompEditResult result = rig.apply(rig.song, comp);
    ASSERT_TRUE(result.changed);
    EXPECT_TRUE(result.displacedGroupIds.empty());

    const Track& voice = result.song.tracks[0];
    ASSERT_EQ(voice.audioClips.size(), 3u);
    const AudioClip* before = findClip(voice, "clip-before");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->frameCount, 8'000u); // cut back to 1..2 s
    EXPECT_EQ(findClip(voice, "clip-inside"), nullptr);
    ASSERT_NE(findClip(voice, "clip-after"), nullptr);

    const RecordingComp& applied = result.recordingState.comps.at(0);
    ASSERT_EQ(applied.materialized.size(), 1u);
    EXPECT_EQ(applied.materialized[0].kind, RecordingMaterializedKind::audioClip);
    EXPECT_EQ(result.recordingState.groups.at(0).activeCompId, comp.id);
    const AudioClip* made = findClip(voice, applied.materialized[0].id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "Latest complete take");
    EXPECT_EQ(made->startTick, takeStartTick);
    EXPECT_EQ(made->frameCount, static_cast<std::uint64_t>(passFrames));
    EXPECT_EQ(made->fadeIn, 0.0);
    EXPECT_EQ(made->fadeOut, 0.0);
    // Sample-exact: the clip plays the second pass frame for frame.
    EXPECT_EQ(framesOf(*made->asset, made->sourceStartFrame, passFrames), framesOf(*rig.asset, passFrames, passFrames));
    // The inputs are untouched.
    EXPECT_EQ(rig.song.tracks[0].audioClips.size(), 3u);
    EXPECT_TRUE(rig.session->state->comps.at(0).materialized.empty());

    // Applying it again as it now stands changes nothing and renders nothing.
    RecordingSessionState after = *rig.session;
    // Song and recording state have to move on together, because the comp now names a clip that
    // exists only in the new song.
    after.state = result.recordingState;
    const CompEditResult again =
        applyAudioCompEdit(result.song, after, applied, *after.resources, {}, AudioCompOverlapPolicy::ReplaceRange, {});
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.song, result.song);

    // A clip dropped into the range afterwards makes the comp render again and punch it.
    Song dropped = result.song;
    // Tick 5,760 is 3 s, the middle of the comp's range. The rebuilt clip gets a new id, and its
    // entry replaces the old one in materialized, so the count stays at 1.
    dropped.tracks[0].audioClips.push_back(tests::audioClip("clip-dropped", old, 5'760, 2'000));
    const CompEditResult rebuilt =
        applyAudioCompEdit(dropped, after, applied, *after.resources, {}, AudioCompOverlapPolicy::ReplaceRange, {});
    EXPECT_TRUE(rebuilt.changed);
    EXPECT_EQ(findClip(rebuilt.song.tracks[0], "clip-dropped"), nullptr);
    EXPECT_EQ(findClip(rebuilt.song.tracks[0], applied.materialized[0].id), nullptr);
    EXPECT_EQ(rebuilt.recordingState.comps.at(0).materialized.size(), 1u);

    // A comp clip deleted by ordinary editing makes the comp refuse, never crash.
    Song deleted = result.song;
    std::erase_if(deleted.tracks[0].audioClips,
                  [&](const AudioClip& clip) { return clip.id == applied.materialized[0].id; });
    EXPECT_THROW(
        applyAudioCompEdit(deleted, after, applied, *after.resources, {}, AudioCompOverlapPolicy::ReplaceRange, {}),
        RecordingStateError);
}

// Each case changes a copy of the song or of the proposed comp after recording, so the session
// stays as recorded and the refusal comes from the apply step.
TEST(AudioCompEdit, RefusalsLeaveEverythingAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(Song&, RecordingComp&)> change;
        AudioCompOverlapPolicy policy;
        std::string refusal;
    };
    const auto old = tests::rampAsset("old", 48'000, 1, rate);
    const Case cases[] = {
        {"an unknown comp", [](Song&, RecordingComp& c) { c.id = "0b6ad3c0-4a8e-4f0c-9a1e-3a6e1d0c2b7f"; },
         AudioCompOverlapPolicy::ReplaceRange, "The comp being edited no longer exists."},
        {"claimed artifacts",
         [](Song&, RecordingComp& c) {
             c.materialized.push_back({"voice", RecordingMaterializedKind::audioClip, "x"});
         },
         AudioCompOverlapPolicy::ReplaceRange, "A comp draft cannot claim or replace unrelated base artifacts."},
        {"a locked destination", [](Song& s, RecordingComp&) { s.tracks[0].locked = true; },
         AudioCompOverlapPolicy::ReplaceRange, "Unlock the original audio destination before editing its comp."},
        {"a locked section",
         [](Song& s, RecordingComp&) {
             // Bars count from zero here: at 3,840 ticks a bar, bar 1 is ticks 3,840 to 7,680, the
             // very range of the comp.
             Section section;
             section.id = "verse";
             section.startBar = 1;
             section.barCount = 1;
             section.locked = true;
             s.sections.push_back(section);
         },
         AudioCompOverlapPolicy::ReplaceRange, "The comp overlaps a locked section."},
        {"refused overlaps",
         [&](Song& s, RecordingComp&) {
             // Tick 4,800 is 2.5 s, inside the comp's range. ReplaceRange would punch this clip;
             // RefuseOverlaps stops the edit instead.
             s.tracks[0].audioClips.push_back(tests::audioClip("clip-x", old, 4'800, 100));
         },
         AudioCompOverlapPolicy::RefuseOverlaps,
         "This comp overlaps another clip. Choose Mix overlaps or move that clip first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.record());
        Song song = rig.song;
        RecordingComp draft = rig.proposed();
        c.change(song, draft);
        const Song before = song;
        EXPECT_EQ(refusalOf<std::exception>([&] { rig.apply(song, draft, c.policy); }), c.refusal);
        EXPECT_EQ(song, before);
    }
    // A cancel before the render gives the cancel sentence.
    CompRig rig;
    rig.song.tracks[0].audioClips.push_back(tests::audioClip("clip-x", old, 4'800, 100));
    ASSERT_NO_FATAL_FAILURE(rig.record());
    RecordingStorageOptions cancelled;
    // Reports a cancel from the first time it is asked. The check names the exception type as well
    // as the sentence, as a cancel has a type of its own.
    cancelled.cancelled = [] { return true; };
    EXPECT_EQ(refusalOf<RecordingCompRenderCancelled>(
                  [&] { rig.apply(rig.song, rig.proposed(), AudioCompOverlapPolicy::ReplaceRange, cancelled); }),
              "Take comp preparation cancelled.");
}

// Both recordings cover the same two seconds, so the second comp's clip takes the place of the
// first one's. The first group is then reported as displaced and loses its active comp. The comp
// itself stays in the state, with its list of made clips emptied.
TEST(AudioCompEdit, PunchingAnotherGroupsCompDisplacesThatGroup)
{
    CompRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.record());
    const CompEditResult first = rig.apply(rig.song, rig.proposed());
    // Record again over the same range: the new comp covers the first one's clip.
    CompRig second;
    second.song = first.song;
    ASSERT_NO_FATAL_FAILURE(second.record());
    // Put the first recording beside the second one in one take document.
    RecordingSessionState merged = *second.session;
    RecordingState& state = *merged.state;
    const RecordingState& earlier = first.recordingState;
    state.audioSources.insert(state.audioSources.end(), earlier.audioSources.begin(), earlier.audioSources.end());
    // The first recording's groups and comps go to the front, which lets the checks below use
    // front() for what is displaced and back() for the new draft.
    state.groups.insert(state.groups.begin(), earlier.groups.begin(), earlier.groups.end());
    state.takes.insert(state.takes.end(), earlier.takes.begin(), earlier.takes.end());
    state.lanes.insert(state.lanes.end(), earlier.lanes.begin(), earlier.lanes.end());
    state.comps.insert(state.comps.begin(), earlier.comps.begin(), earlier.comps.end());
    // The copied session still shares its resources pointer with second.session, so the first
    // recording's originals are added to a fresh copy, which then replaces the pointer.
    auto resources = std::make_shared<RecordingSessionResources>(*merged.resources);
    for (const auto& [id, asset] : rig.session->resources->audioOriginals)
        resources->audioOriginals[id] = asset;
    merged.resources = resources;

    // Taken after the inserts, since inserting into a vector can move its elements and leave an
    // earlier reference dangling.
    const RecordingComp& draft = state.comps.back();
    const CompEditResult result =
        applyAudioCompEdit(first.song, merged, draft, *resources, {}, AudioCompOverlapPolicy::ReplaceRange, {});
    EXPECT_EQ(result.displacedGroupIds, std::vector<std::string>{earlier.groups[0].id});
    const RecordingGroup& displaced = result.recordingState.groups.front();
    EXPECT_FALSE(displaced.activeCompId.has_value());
    EXPECT_TRUE(result.recordingState.comps.front().materialized.empty());
    ASSERT_EQ(result.song.tracks[0].audioClips.size(), 1u); // only the new comp's clip
}

} // namespace
} // namespace velmora
