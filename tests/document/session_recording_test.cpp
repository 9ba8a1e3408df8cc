// Recording session state: making the stored state, detaching groups whose
// tracks an edit removed, deactivating comps whose placed objects changed,
// stable source identities, MIDI packages, and how it travels with undo.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "document/recording_session_state.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_midi_capsule.h"
#include "tests/document/session_fixtures.h"
#include "tests/recording_store/recording_state_song_fixture.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace fixtures;

// Fixes the expected error type to RecordingStateError. The paired save test expects a
// std::logic_error and catches it by hand.
template <class Action>
std::string recordingFailure(Action&& action)
{
    return tests::refusalOf<RecordingStateError>(action, "");
}

// Each call builds new objects, so a test can change its copy without touching another's. The keys
// must be exactly the audio sources named by the state they are stored with.
std::shared_ptr<RecordingSessionResources> audioResources()
{
    auto resources = std::make_shared<RecordingSessionResources>();
    resources->audioOriginals[ids::sourceOne] = residentAsset("asset-1", 200'000, 2, true);
    resources->audioOriginals[ids::sourceTwo] = residentAsset("asset-2", 200'000, 1, false);
    return resources;
}

// The audio group alone, with its two recorded originals.
std::shared_ptr<RecordingSessionState> audioSessionState()
{
    auto state = std::make_shared<RecordingSessionState>();
    // Restricting to the audio group also drops the MIDI source, which would otherwise need an
    // original of its own in the resources.
    state->state = restrictRecordingState(makeRecordingState(), {ids::audioGroup});
    state->resources = audioResources();
    return state;
}

// The MIDI group alone, with its captured song and, when asked, its package.
std::shared_ptr<RecordingSessionState> midiSessionState(const std::shared_ptr<const Song>& capsuleSong,
                                                        bool withPackage)
{
    auto state = std::make_shared<RecordingSessionState>();
    state->state = restrictRecordingState(makeRecordingState(), {ids::midiGroup});
    auto resources = std::make_shared<RecordingSessionResources>();
    // The original is the caller's song object itself, shared and not copied.
    resources->midiOriginals[ids::midiSource] = capsuleSong;
    // The digest has to match the MIDI source's descriptor: the one made from 3 is accepted, while
    // the package test below shows 4 being refused. The package points to the same song object as
    // the original.
    if (withPackage)
        resources->midiPackages[ids::midiSource] = std::make_shared<const RecordingMidiCapsule>(
            nullptr, "/private/capsule/Original.vlmp", recordingDigest(3), capsuleSong);
    state->resources = resources;
    return state;
}

// Returns a reference into the song's track list, so use it before tracks are added or removed. A
// wrong id throws, which ends the test at once.
Track& trackOf(Song& song, const std::string& id)
{
    for (auto& track : song.tracks)
        if (track.id == id)
            return track;
    throw std::logic_error("no such track");
}

// at(0) throws when the group has been detached, but a second group would go unnoticed. The
// reference points into the state object, so it is good only while the session or the caller still
// holds that state.
const RecordingGroup& onlyGroup(const RecordingSessionStatePointer& state)
{
    return state->state->groups.at(0);
}

TEST(RecordingSessionState, MakingTheStoredStateChecksItsOriginals)
{
    const Song song = recordingBaseSong();
    // A null state and a state with nothing in it both give null, so "no recording" has a single
    // stored form.
    EXPECT_EQ(makeRecordingSessionState(nullptr, song), nullptr);
    EXPECT_EQ(makeRecordingSessionState(std::make_shared<RecordingSessionState>(), song), nullptr);

    // Each case takes a valid audio state, breaks one thing in it and names the message that must
    // result.
    struct Case {
        const char* name;
        std::function<void(RecordingSessionState&)> change;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"resources without any recording", [](RecordingSessionState& s) { s.state.reset(); },
         "Unattached recording sources require explicit recovery ownership."},
        {"no resources", [](RecordingSessionState& s) { s.resources = nullptr; },
         "Recording original sources are missing."},
        {"one original too many",
         [](RecordingSessionState& s) {
             // The copied map still points to the same assets, so adding, moving or replacing
             // entries affects only this copy.
             auto resources = std::make_shared<RecordingSessionResources>(*s.resources);
             // Three originals now stand against two source descriptors.
             resources->audioOriginals["extra"] = residentAsset("x", 1, 1, false);
             s.resources = resources;
         },
         "Recording resources must exactly match their source descriptors."},
        {"original under another key",
         [](RecordingSessionState& s) {
             auto resources = std::make_shared<RecordingSessionResources>(*s.resources);
             // The asset moves to another key, so the count stays at two and only the lookup by
             // source id can fail. It has to be stored under the new key before the old entry is
             // erased.
             resources->audioOriginals["other"] = resources->audioOriginals.at(ids::sourceTwo);
             resources->audioOriginals.erase(ids::sourceTwo);
             s.resources = resources;
         },
         "A retained audio original is missing."},
        {"original with another format",
         [](RecordingSessionState& s) {
             auto resources = std::make_shared<RecordingSessionResources>(*s.resources);
             // Only the last argument differs from the asset built in audioResources.
             resources->audioOriginals[ids::sourceTwo] = residentAsset("asset-2", 200'000, 1, true);
             s.resources = resources;
         },
         "A retained audio original does not match its descriptor."},
        {"original with another digest",
         [](RecordingSessionState& s) {
             auto resources = std::make_shared<RecordingSessionResources>(*s.resources);
             // The asset itself is cloned before the change, because the copied map shares it with
             // the resources it came from. A digest that is present must match; one that is absent
             // is accepted, as the end of this test shows.
             auto asset = std::make_shared<AudioAsset>(*resources->audioOriginals.at(ids::sourceTwo));
             asset->sha256 = recordingDigest(77);
             resources->audioOriginals[ids::sourceTwo] = asset;
             s.resources = resources;
         },
         "A retained audio original does not match its descriptor."},
        {"retained group without its song",
         [](RecordingSessionState& s) {
             // The fields are the state, the captured song, the resources and the explanation. The
             // state holds exactly one group, so the null song is the only fault.
             s.retainedGroups.push_back({*s.state, nullptr, s.resources, "Kept"});
         },
         "A detached recording needs one group, its captured Song and a bounded explanation."},
        {"retained group with an empty explanation",
         [](RecordingSessionState& s) {
             s.retainedGroups.push_back({*s.state, std::make_shared<const Song>(recordingBaseSong()), s.resources, ""});
         },
         "A detached recording needs one group, its captured Song and a bounded explanation."},
    };
    for (const auto& c : cases) {
        // A new state for each case keeps one case's damage out of the next.
        auto state = audioSessionState();
        c.change(*state);
        EXPECT_EQ(recordingFailure([&] { makeRecordingSessionState(state, song); }), c.expected) << c.name;
    }

    // This object stays in the caller's hands and can still be changed, which is why the stored
    // state must not share its resources.
    auto plain = audioSessionState();
    const auto made = makeRecordingSessionState(plain, song);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->resources, plain->resources) << "the stored state holds its own immutable copy";
    // The comparison goes by content: the two states hold different resources objects and still
    // count as the same.
    EXPECT_TRUE(sameRecordingSessionState(made, plain)) << "an audio original without a digest passes";
}

TEST(RecordingSessionState, SixtyFourRetainedGroupsAreTheLimit)
{
    const Song song = recordingBaseSong();
    auto base = audioSessionState();
    Song large = song;
    // reserve adds capacity and no notes. The memory estimate checked below has to count that
    // capacity.
    large.tracks[3].notes.reserve(200'000); // a large song held by every retained group
    // Moving keeps the reserved capacity. A copied vector is normally sized to its contents, and
    // the estimate would then fall short of 200'000 notes.
    const auto captured = std::make_shared<const Song>(std::move(large));
    // Nothing is attached here; the 64 retained groups alone make the state worth storing.
    auto state = std::make_shared<RecordingSessionState>();
    for (int i = 0; i < 64; ++i)
        state->retainedGroups.push_back({*base->state, captured, base->resources, "Detached by an edit."});
    const auto made = makeRecordingSessionState(state, song);
    ASSERT_NE(made, nullptr);
    // The first and last group are compared by pointer, so copying has to happen once for each
    // distinct object and not once for each group.
    EXPECT_EQ(made->retainedGroups[0].resources, made->retainedGroups[63].resources)
        << "groups that shared one resources object share its copy";

    // The 65th group repeats a valid one, so only the count can be at fault.
    state->retainedGroups.push_back(state->retainedGroups.back());
    EXPECT_EQ(recordingFailure([&] { makeRecordingSessionState(state, song); }),
              "This session has reached its limit of 64 retained recording groups from earlier edits. Save the project "
              "successfully to archive them, then close and reopen the saved project before continuing. If Save fails, "
              "keep this project open to retain its takes.");

    // Shared objects count once in the history's estimate.
    HistoryMemoryCounter once;
    once.addRecording(made);
    HistoryMemoryCounter songAlone;
    songAlone.addSong(captured);
    // Shows that the song really is large; with a small one the next comparison would say little.
    EXPECT_GT(songAlone.estimate.bytes, 200'000 * sizeof(Note));
    // Counting the song for every group would give about 64 times its size. Twice the size leaves
    // room for the state and the audio resources.
    EXPECT_LT(once.estimate.bytes, 2 * songAlone.estimate.bytes) << "the captured song is counted once";
}

TEST(RecordingSessionState, DeletingARecordedTrackDetachesTheGroupAndUndoBringsItBack)
{
    DocumentSession session(recordingBaseSong(), std::nullopt, false, audioSessionState(), nullptr);
    // Kept as a pointer so that the captured song can later be compared by identity with the
    // snapshot from before the deletion.
    const auto before = session.currentSnapshot();
    ASSERT_EQ(session.currentRecording()->state->groups.size(), 1u);

    Song edited = session.document();
    edited.tracks.erase(edited.tracks.begin() + 1); // track-b
    // The empty label lets the session derive one from the change, here "Delete track".
    ASSERT_TRUE(session.commit(edited, session.beginEdit(), ""));
    EXPECT_EQ(session.undoLabel(), "Delete track");
    const auto& now = *session.currentRecording();
    // The group leaves the attached state together with its audio sources, and its takes live on
    // only in the retained copy.
    EXPECT_TRUE(now.state->groups.empty());
    EXPECT_TRUE(now.state->audioSources.empty());
    ASSERT_EQ(now.retainedGroups.size(), 1u);
    EXPECT_EQ(now.retainedGroups[0].explanation,
              "Restore the original recorded track before applying its retained takes.");
    EXPECT_EQ(now.retainedGroups[0].capturedSong, before) << "the song before the deletion";
    EXPECT_EQ(now.retainedGroups[0].state.groups[0].activeCompId, ids::activeComp);
    EXPECT_TRUE(session.hasRetainedRecordingGroups());

    // Later edits carry the retained group over as it is: the same objects, no new copies.
    const auto retainedResources = now.retainedGroups[0].resources;
    Song later = session.document();
    later.title = "Later";
    ASSERT_TRUE(session.commit(later, session.beginEdit(), ""));
    ASSERT_EQ(session.currentRecording()->retainedGroups.size(), 1u);
    EXPECT_EQ(session.currentRecording()->retainedGroups[0].resources, retainedResources);
    EXPECT_EQ(session.currentRecording()->retainedGroups[0].capturedSong, before);
    // Takes back the title change only; the second undo takes back the deletion and brings the
    // attached group back with the track.
    ASSERT_TRUE(session.undo());

    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.currentRecording()->state->groups.size(), 1u);
    EXPECT_FALSE(session.hasRetainedRecordingGroups());
}

TEST(RecordingSessionState, PlacedClipsDecideWhetherTheCompStaysApplied)
{
    DocumentSession session(recordingBaseSong(), std::nullopt, false, audioSessionState(), nullptr);
    // Kept to compare by pointer: an edit that does not concern the recording must not even
    // replace the state object.
    const auto original = session.currentRecording();

    Song renamed = session.document();
    trackOf(renamed, "track-a").audioClips[0].name = "Renamed";
    trackOf(renamed, "track-a").audioClips[0].color = 0x336699;
    ASSERT_TRUE(session.commit(renamed, session.beginEdit(), ""));
    EXPECT_EQ(session.currentRecording(), original) << "a rename keeps the very same state";

    Song moved = session.document();
    // Name and color do not affect the comp, but the position does: the placed clip no longer sits
    // where the comp put it.
    trackOf(moved, "track-a").audioClips[0].startTick = 3'840;
    ASSERT_TRUE(session.commit(moved, session.beginEdit(), ""));
    const auto& group = onlyGroup(session.currentRecording());
    EXPECT_FALSE(group.activeCompId.has_value());
    // Clearing the active comp is not enough; no comp may go on listing placed objects.
    for (const auto& comp : session.currentRecording()->state->comps)
        EXPECT_TRUE(comp.materialized.empty());
    EXPECT_EQ(session.currentRecording()->state->lanes.size(), original->state->lanes.size()) << "takes and lanes stay";
    // The recorded tracks still exist, so the group stays attached and is only deactivated.
    EXPECT_TRUE(session.currentRecording()->retainedGroups.empty());
}

TEST(RecordingSessionState, NotesInsideAnActiveMidiRangeClearTheComp)
{
    const auto capsule = recordingCapsuleSong();
    DocumentSession session(recordingBaseSong(), std::nullopt, false, midiSessionState(capsule, false), nullptr);
    const auto original = session.currentRecording();

    // Track 3 is a drum part of the kit: its notes play its own pad.
    Song outside = session.document();
    // The note covers ticks 20'000 to 20'240, outside the active range, so the state object stays
    // the same one.
    outside.tracks[3].notes.push_back(session_tests::noteAt(20'000, 36));
    ASSERT_TRUE(session.commit(outside, session.beginEdit(), ""));
    EXPECT_EQ(session.currentRecording(), original);

    // This copy already holds the note at 20'000, so the one at 5'000 is the only new change and
    // must be what clears the comp.
    Song inside = session.document();
    inside.tracks[3].notes.push_back(session_tests::noteAt(5'000, 36));
    ASSERT_TRUE(session.commit(inside, session.beginEdit(), ""));
    EXPECT_FALSE(onlyGroup(session.currentRecording()).activeCompId.has_value());
    EXPECT_TRUE(session.currentRecording()->retainedGroups.empty()) << "it still fits, so it stays attached";
}

TEST(RecordingSessionState, SourceIdentitiesKeepTheirOriginals)
{
    DocumentSession session(recordingBaseSong(), std::nullopt, false, audioSessionState(), nullptr);

    auto replaced = audioSessionState();
    auto resources = std::make_shared<RecordingSessionResources>(*replaced->resources);
    auto other = std::make_shared<AudioAsset>(*resources->audioOriginals.at(ids::sourceTwo));
    // The description still fits, so checking the resources against the descriptors alone finds
    // nothing wrong. The refusal has to come from comparing with the audio the session already
    // holds under this identity.
    other->pcm16[0] = 1234; // the same description, other audio
    resources->audioOriginals[ids::sourceTwo] = other;
    replaced->resources = resources;
    EXPECT_EQ(recordingFailure(
                  [&] { session.commitWithRecordingState(session.document(), replaced, session.beginEdit(), ""); }),
              "Use a new source identity when replacing retained audio.");
    // A refused commit must leave no undo step.
    EXPECT_EQ(session.undoCount(), 0u);

    // The same audio under a new identity is accepted.
    const std::string fresh = recordingUuid(5'000);
    auto renamed = audioSessionState();
    // The identity is stored in three places: the source descriptor, the takes that use it and the
    // key in the resources. All three must change together or the state no longer fits its
    // originals.
    for (auto& source : renamed->state->audioSources)
        if (source.id == ids::sourceTwo)
            source.id = fresh;
    // A take is either audio or MIDI; get_if gives null for the other kind, so such takes are
    // skipped.
    for (auto& take : renamed->state->takes)
        if (auto* audio = std::get_if<RecordingAudioTake>(&take); audio && audio->audioSourceId == ids::sourceTwo)
            audio->audioSourceId = fresh;
    auto renamedResources = std::make_shared<RecordingSessionResources>(*resources);
    // The old key has to go, or there would be three originals for two descriptors.
    renamedResources->audioOriginals.erase(ids::sourceTwo);
    renamedResources->audioOriginals[fresh] = other;
    renamed->resources = renamedResources;
    EXPECT_TRUE(session.commitWithRecordingState(session.document(), renamed, session.beginEdit(), ""));
    // The song itself is unchanged, so the derived label names the recording.
    EXPECT_EQ(session.undoLabel(), "Edit recording takes");
}

TEST(RecordingSessionState, OneSourceIdentityMayNameOnlyOneOriginal)
{
    // The attached state and a retained copy of the same group disagree about one original.
    auto state = audioSessionState();
    auto otherResources = std::make_shared<RecordingSessionResources>(*state->resources);
    auto other = std::make_shared<AudioAsset>(*otherResources->audioOriginals.at(ids::sourceTwo));
    // One changed sample is enough to make two different originals under the same source identity.
    other->pcm16[0] = 99;
    otherResources->audioOriginals[ids::sourceTwo] = other;
    state->retainedGroups.push_back(
        {*state->state, std::make_shared<const Song>(recordingBaseSong()), otherResources, "Detached by an edit."});
    // The check already runs when a session is opened, not only when an edit is committed.
    EXPECT_EQ(
        recordingFailure([&] { DocumentSession session(recordingBaseSong(), std::nullopt, false, state, nullptr); }),
        "One recording source identity describes conflicting originals.");

    // The same source is still named twice, but both places now lead to the same original, which
    // is allowed.
    state->retainedGroups.back().resources = state->resources;
    EXPECT_NO_THROW(DocumentSession(recordingBaseSong(), std::nullopt, false, state, nullptr));
}

TEST(RecordingSessionState, AChangedMidiPackageIsAChangeAndNeverLooksSaved)
{
    const auto capsule = recordingCapsuleSong();
    const auto withoutPackage = midiSessionState(capsule, false);
    const auto withPackage = midiSessionState(capsule, true);
    // The captured song is the same object on both sides; the package alone makes the difference.
    EXPECT_FALSE(sameRecordingResources(withoutPackage->resources, withPackage->resources));
    EXPECT_FALSE(sameRecordingSessionState(withoutPackage, withPackage));
    // The second call builds a new package object, so the comparison cannot be by pointer.
    EXPECT_TRUE(sameRecordingSessionState(withPackage, midiSessionState(capsule, true)))
        << "packages of the same digest and song are the same package";

    // Opened with a path and as already saved, so any unsaved change seen later comes from the
    // commit below.
    DocumentSession session(recordingBaseSong(), std::filesystem::path("/projects/Song.vlmp"), true, withoutPackage,
                            nullptr);
    EXPECT_FALSE(session.hasUnsavedChanges());
    // The song is passed back unchanged, so adding the package is the whole edit. It must still
    // create an undo step and mark the session unsaved.
    ASSERT_TRUE(session.commitWithRecordingState(session.document(), withPackage, session.beginEdit(), ""));
    EXPECT_EQ(session.undoLabel(), "Edit recording takes");
    EXPECT_TRUE(session.hasUnsavedChanges());
    ASSERT_EQ(session.currentRecording()->resources->midiPackages.size(), 1u);

    // A package whose digest is not its descriptor's is refused.
    auto wrong = midiSessionState(capsule, false);
    auto resources = std::make_shared<RecordingSessionResources>(*wrong->resources);
    // The song is the right one; only the digest, made from 4 instead of 3, disagrees with the
    // descriptor.
    resources->midiPackages[ids::midiSource] = std::make_shared<const RecordingMidiCapsule>(
        nullptr, "/private/other/Original.vlmp", recordingDigest(4), capsule);
    wrong->resources = resources;
    EXPECT_EQ(recordingFailure([&] { makeRecordingSessionState(wrong, recordingBaseSong()); }),
              "A retained MIDI package owner does not match its immutable source.");
}

TEST(RecordingSessionState, PairedSaveWithRetainedGroupsNeedsThemArchived)
{
    DocumentSession session(recordingBaseSong(), std::nullopt, false, audioSessionState(), nullptr);
    Song edited = session.document();
    // Removing the first track also detaches the audio group, which gives the save something to
    // archive.
    edited.tracks.erase(edited.tracks.begin());
    ASSERT_TRUE(session.commit(edited, session.beginEdit(), ""));
    ASSERT_TRUE(session.hasRetainedRecordingGroups());

    // A copy of the song as it was saved, handed to both completion calls below.
    const Song saved = session.document();
    const auto context = session.beginEdit({}, true);
    try {
        // The last argument says whether the detached groups were archived. With false the call
        // must throw before it records anything as saved.
        session.markPairedSaveComplete(saved, session.currentRecording(), context, "/projects/Song.vlmp", false);
        FAIL() << "retained groups were not archived";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Archive every detached recording before marking this paired save complete.");
    }
    // The refused call left no saved snapshot behind, so the session does not pass for saved.
    EXPECT_FALSE(session.savedSnapshot());
    // The same song and context work once the groups are reported as archived, so the earlier
    // refusal did not use the context up.
    session.markPairedSaveComplete(saved, session.currentRecording(), context, "/projects/Song.vlmp", true);
    EXPECT_FALSE(session.hasUnsavedChanges());
    EXPECT_FALSE(session.recordingUnsaved());
}

TEST(RecordingSessionState, RestrictingKeepsWhatTheGroupsUse)
{
    const RecordingState full = makeRecordingState();
    // Only what the MIDI group refers to remains: its lane, take, source and comp. The audio
    // sources go, as no remaining take uses them.
    const RecordingState midi = restrictRecordingState(full, {ids::midiGroup});
    EXPECT_EQ(midi.groups.size(), 1u);
    EXPECT_EQ(midi.lanes.size(), 1u);
    EXPECT_EQ(midi.takes.size(), 1u);
    EXPECT_TRUE(midi.audioSources.empty());
    EXPECT_EQ(midi.midiSources.size(), 1u);
    EXPECT_EQ(midi.comps.size(), 1u);
    // Naming both groups must give back an equal state, so restricting loses nothing that a kept
    // group needs.
    EXPECT_EQ(restrictRecordingState(full, {ids::audioGroup, ids::midiGroup}), full);

    // A separate copy that can be changed, since the full state is const.
    RecordingState state = full;
    EXPECT_EQ(recordingFailure([&] { requireRetainedRecordingGroup(state, "missing"); }),
              "The retained recording group no longer exists.");
    EXPECT_EQ(recordingFailure([&] { requireRetainedRecordingResources(full, nullptr); }),
              "Retained recording resources are missing.");
    // Without groups there are no sources left to serve, so the result is null even though two
    // originals were offered.
    EXPECT_EQ(recordingResourcesFor(restrictRecordingState(full, {}), audioResources()), nullptr);
}

} // namespace
} // namespace velmora
