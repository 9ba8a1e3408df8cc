/*
 * Checks the recording state as a plain value: its defaults, its copying and comparison, and the
 * lookup of records by identity. The tests start from the small fixture state, change one thing in
 * a copy and expect the copy to differ from the original. Several of them address records by list
 * position, so they depend on the order in which the fixture adds its records.
 */
#include "recording_store/state/recording_state.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/recording_store/recording_state_fixture.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {
using fixtures::makeRecordingState;
namespace ids = fixtures::ids;

TEST(RecordingStateModel, DefaultStateHasSerialOneAndNothingElse)
{
    const RecordingState state;
    EXPECT_EQ(state.serial, 1u);
    EXPECT_TRUE(state.documentId.empty());
    EXPECT_TRUE(state.generationId.empty());
    EXPECT_TRUE(state.baseSha256.empty());
    EXPECT_TRUE(state.audioSources.empty() && state.midiSources.empty() && state.groups.empty());
    EXPECT_TRUE(state.takes.empty() && state.lanes.empty() && state.comps.empty());

    const RecordingComp comp;
    EXPECT_TRUE(comp.id.empty() && comp.groupId.empty() && comp.name.empty());
    EXPECT_TRUE(comp.segments.empty() && comp.transitions.empty() && comp.materialized.empty());
}

TEST(RecordingStateModel, CopiesAreDeepAndCompareFieldByField)
{
    const RecordingState original = makeRecordingState();
    RecordingState copy = original;
    EXPECT_EQ(copy, original);

    // This is the half of the active comp that plays pass two. Clearing an optional deep inside
    // nested lists shows that neither comparison nor copying stops at the outer lists.
    copy.comps[0].segments[1].passId.reset();
    EXPECT_NE(copy, original);
    EXPECT_TRUE(original.comps[0].segments[1].passId.has_value());

    // Starting again from the original keeps the changes apart; otherwise the earlier difference
    // would hide a field that comparison ignores.
    copy = original;
    std::get<RecordingAudioTake>(copy.takes[0]).frameCount += 1;
    EXPECT_NE(copy, original);

    copy = original;
    copy.lanes[1].collapsed = !copy.lanes[1].collapsed;
    EXPECT_NE(copy, original);
}

TEST(RecordingStateModel, ListOrderIsPartOfEquality)
{
    const RecordingState original = makeRecordingState();
    RecordingState reordered = original;
    std::swap(reordered.lanes[0], reordered.lanes[1]);
    EXPECT_NE(reordered, original);

    // Undoes the lane swap, so that only the order of identities inside the group differs.
    reordered = original;
    std::swap(reordered.groups[0].laneIds[0], reordered.groups[0].laneIds[1]);
    EXPECT_NE(reordered, original);
}

TEST(RecordingStateModel, TakesOfEitherKindExposeTheirIdentity)
{
    const RecordingState state = makeRecordingState();
    EXPECT_EQ(recordingTakeId(state.takes[0]), ids::takeOneA);
    EXPECT_EQ(recordingTakeId(state.takes[4]), ids::midiTake);
    // A MIDI take never equals an audio take, whatever their fields.
    EXPECT_NE(RecordingTake(RecordingAudioTake{}), RecordingTake(RecordingMidiTake{}));
}

TEST(RecordingStateModel, IdentityIndexFindsRecordsAndRefusesDuplicates)
{
    RecordingState state = makeRecordingState();
    const auto lanes = makeRecordingIdentityIndex(state.lanes);
    EXPECT_EQ(findRecordingEntity(lanes, ids::laneTwoB).takeId, ids::takeTwoB);
    // Ascending byte order of identities.
    EXPECT_EQ(lanes.begin()->first, ids::laneOneA);

    const auto takes = makeRecordingIdentityIndex(state.takes);
    EXPECT_TRUE(std::holds_alternative<RecordingMidiTake>(findRecordingEntity(takes, ids::midiTake)));

    try {
        // The identity exists in the state but belongs to a take, so an index over lanes must not
        // find it.
        findRecordingEntity(lanes, ids::takeOneA);
        FAIL() << "a missing identity was found";
    } catch (const RecordingStateError& error) {
        EXPECT_STREQ(error.what(), "Recording reference is missing.");
    }

    // The first and the last audio lane now share an identity; the duplicate is refused although
    // the two are not neighbours.
    state.lanes[3].id = state.lanes[0].id;
    try {
        makeRecordingIdentityIndex(state.lanes);
        FAIL() << "a duplicate identity was indexed";
    } catch (const RecordingStateError& error) {
        EXPECT_STREQ(error.what(), "Duplicate recording entity identity.");
    }
}
} // namespace
} // namespace velmora
