/*
 * Checks that recordings set aside from a song can be folded back into its take document, and that
 * mismatched ones are refused. The helpers build a one-track song, run a captured pass through the
 * take grouping code, and wrap the result as a retained group. The first test restores two such
 * groups and then repeats one; the second changes the song or the state in one way per case and
 * compares the refusal text. The identity check and the lane merge are also called directly,
 * without a full restore.
 */
#include "desktop/takes/comps/comp_proposals.h"
#include "desktop/takes/recording/retained_recording_restore.h"
#include "desktop/takes/take_grouping.h"
#include "recording_store/state/recording_state_error.h"
#include "storage/media/audio_asset.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velmora {
namespace {
using tests::refusalOf;

Song voiceSong()
{
    Song song;
    song.arrangementBars = 8;
    song.tempos = {TempoPoint{}};
    song.tracks.push_back(tests::audioTrack("voice"));
    return song;
}

// One audio recording of "voice", grouped as publication groups it.
RecordingSessionState recordedSession(const Song& song, const std::filesystem::path& folder, float level)
{
    auto asset = std::make_shared<AudioAsset>();
    // The level goes into the ID, 0.25 becoming "capture-0.250000", so recordings of different
    // levels count as different originals.
    asset->id = "capture-" + std::to_string(level);
    asset->name = "Voice capture";
    asset->sampleRate = 8'000;
    asset->channels = 1;
    // The sample count has to agree with the pass below: 16000 frames, from clock 1000 to 17000,
    // which is two seconds at this rate.
    asset->pcmFloat.assign(16'000, level);
    asset->sha256 = std::string(64, 'a');
    TakePublicationRequest request;
    // Start and target are the same object, so the song did not change between the start of the
    // capture and its publication.
    request.startSong = request.targetSong = std::make_shared<const Song>(song);
    request.session = std::make_shared<RecordingSessionState>();
    request.audioDestinations = {"voice"};
    request.captureComplete = true;
    RecordedAudioPass pass;
    pass.trackId = "voice";
    pass.media = asset;
    pass.length = 16'000;
    pass.startClock = 1'000;
    pass.endClock = 17'000;
    pass.endTick = 3'840;
    pass.complete = true;
    request.audioPasses = {pass};
    TakeGroupingJoins joins;
    joins.recoveryFolder = folder;
    // Materializing builds the groups from the request; planning then works on those same groups,
    // so it has to come second.
    CapturedTakeGroups groups = materializeCapturedTakes(request, RecordingStorageOptions{}, joins);
    planTakeGroups(groups, request);
    return *groups.session;
}

// The session must hold a state, because the optional is dereferenced unchecked. The state is
// copied, so later changes to the session's state do not reach the retained group.
RetainedRecordingGroup retainedFrom(const RecordingSessionState& session, const Song& song)
{
    return {*session.state, std::make_shared<const Song>(song), session.resources, "Detached by an edit."};
}

TEST(RetainedRecordingRestore, RetainedGroupsFoldIntoTheTakeDocumentInListOrder)
{
    tests::ScratchFolder folder;
    const Song song = voiceSong();
    const RecordingSessionState first = recordedSession(song, folder.path, 0.25f);
    const RecordingSessionState second = recordedSession(song, folder.path, 0.5f);

    auto plain = std::make_shared<const RecordingSessionState>(first);
    // Compares pointers, not contents: with nothing to do, the caller gets its own object back and
    // can tell that nothing changed.
    EXPECT_EQ(restoreRetainedRecordings(plain, song), plain); // nothing retained: the same object

    // This session has no take document of its own, so the restored one is built entirely from the
    // retained groups.
    auto session = std::make_shared<RecordingSessionState>();
    session->retainedGroups = {retainedFrom(first, song), retainedFrom(second, song)};
    const std::shared_ptr<const RecordingSessionState> shared = session;
    const auto restored = restoreRetainedRecordings(shared, song);
    // A new object carries the result; the input is shared as const and is not edited in place.
    ASSERT_NE(restored, shared);
    ASSERT_TRUE(restored->state.has_value());
    ASSERT_EQ(restored->state->groups.size(), 2u);
    EXPECT_EQ(restored->state->groups[0].id, first.state->groups[0].id);
    EXPECT_EQ(restored->state->groups[1].id, second.state->groups[0].id);
    for (const RecordingGroup& group : restored->state->groups)
        EXPECT_FALSE(group.activeCompId.has_value()); // nothing of them is in the song
    EXPECT_TRUE(restored->retainedGroups.empty());
    // One original for each recording, since the two levels gave two asset IDs.
    EXPECT_EQ(restored->resources->audioOriginals.size(), 2u);

    // A group the document already holds stays retained and is not merged again.
    auto again = std::make_shared<RecordingSessionState>(*restored);
    // The restored state already has this group, so the restore has nothing to add and must return
    // the same pointer.
    again->retainedGroups = {retainedFrom(first, song)};
    const std::shared_ptr<const RecordingSessionState> againShared = again;
    EXPECT_EQ(restoreRetainedRecordings(againShared, song), againShared);
}

TEST(RetainedRecordingRestore, RefusesRecordingsThatNoLongerFitOrConflict)
{
    struct Case {
        const char* name;
        std::function<void(Song&, RecordingState&)> change;
        std::string refusal;
    };
    const Case cases[] = {
        {"the destination was deleted", [](Song& s, RecordingState&) { s.tracks.clear(); },
         "Restore the original recorded track before applying its retained takes."},
        {"the destination became a MIDI track", [](Song& s, RecordingState&) { s.tracks[0].kind = 0; },
         "Restore the original recorded track before applying its retained takes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests::ScratchFolder folder;
        // The song as captured stays unchanged and travels with the retained group, while the
        // change goes into the copy that the restore is asked to fit.
        const Song captured = voiceSong();
        RecordingSessionState recorded = recordedSession(captured, folder.path, 0.25f);
        Song song = captured;
        c.change(song, *recorded.state);
        auto session = std::make_shared<RecordingSessionState>();
        session->retainedGroups = {retainedFrom(recorded, captured)};
        const std::shared_ptr<const RecordingSessionState> shared = session;
        EXPECT_EQ(refusalOf<std::exception>([&] { restoreRetainedRecordings(shared, song); }), c.refusal);
    }

    // Whole-state checks on their own.
    tests::ScratchFolder folder;
    const RecordingState base = *recordedSession(voiceSong(), folder.path, 0.25f).state;
    struct Check {
        const char* name;
        std::function<void(RecordingState&)> change;
        std::string refusal;
    };
    const Check checks[] = {
        {"one identity for two kinds", [](RecordingState& r) { r.lanes[0].id = r.groups[0].id; },
         "Retained recordings contain conflicting identities across entity kinds."},
        {"a capture identity equal to a lane's",
         [](RecordingState& r) { r.groups[0].passes[0].captureId = r.lanes[0].id; },
         "Retained capture provenance conflicts with another recording identity."},
        {"one asset with two frame counts",
         [](RecordingState& r) {
             // Copied by value before the push, since growing the vector could invalidate a
             // reference into it. The new ID avoids a clash between sources, which leaves the
             // differing frame count of the shared asset as the only conflict.
             RecordingAudioSource other = r.audioSources[0];
             other.id = "2b7d5c1e-7a0f-4c8e-9d3b-6f1a2e4c8b90";
             other.frameCount += 1;
             r.audioSources.push_back(other);
         },
         "Retained recordings contain conflicting original asset identities."},
    };
    // The unchanged state must pass first; only then can each refusal below be put down to its
    // single change.
    EXPECT_NO_THROW(checkRetainedIdentities(base));
    for (const Check& c : checks) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each check, so that changes do not add up.
        RecordingState state = base;
        c.change(state);
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkRetainedIdentities(state); }), c.refusal);
    }
    // A lane that differs only in being collapsed is a conflict when merged.
    std::vector<RecordingLane> merged = base.lanes;
    // Both lists start equal, so the IDs match and the flipped flag is the only difference the
    // merge can object to.
    std::vector<RecordingLane> retained = base.lanes;
    retained[0].collapsed = !retained[0].collapsed;
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { mergeRetainedEntries(merged, retained); }),
              "Retained recordings contain conflicting identities. Their originals remain available for recovery.");
}

} // namespace
} // namespace velmora
