/*
 * Checks that canonicalizeRecordingState brings the lists of a state into one fixed order, and
 * that the written document therefore does not depend on the order of its input. The first tests
 * sort states in place and look at the result. The last one works on text: the canonical document
 * is parsed to a tree, its lists are reversed, writeReversed prints it with descending keys and
 * extra spaces, and reading and writing that must give the original bytes again.
 */
#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_order.h"
#include "recording_store/state/recording_state_document.h"
#include "tests/recording_store/recording_state_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velmora {
namespace {
using fixtures::makeRecordingState;
using fixtures::recordingUuid;

TEST(RecordingCanonicalOrder, SortsCompListsByPositionThenIdentity)
{
    RecordingComp comp;
    // Identities are out of step with the start positions: sorting by identity would put start 100
    // first, not 0.
    comp.segments = {{recordingUuid(3), 200, 300, std::nullopt, 0},
                     {recordingUuid(1), 100, 200, std::nullopt, 0},
                     {recordingUuid(2), 0, 100, std::nullopt, 0}};
    // Two transitions share boundary 200 and the higher identity is entered first, so the tie has
    // to be settled by identity: the result is 8, 7, 9.
    comp.transitions = {{recordingUuid(9), "", "", 200, 2, RecordingTransitionCurve::fast},
                        {recordingUuid(8), "", "", 100, 2, RecordingTransitionCurve::slow},
                        {recordingUuid(7), "", "", 200, 2, RecordingTransitionCurve::linear}};
    // The identities are all different, so "track/id" is enough below to tell which kind landed
    // where. They also run against the kinds: b is a MIDI clip and must still come after y and z,
    // the automation lanes.
    comp.materialized = {{"track-b", RecordingMaterializedKind::audioClip, "a"},
                         {"track-a", RecordingMaterializedKind::midiClip, "b"},
                         {"track-a", RecordingMaterializedKind::pattern, "c"},
                         {"track-a", RecordingMaterializedKind::automationLane, "z"},
                         {"track-a", RecordingMaterializedKind::automationLane, "y"},
                         {"track-a", RecordingMaterializedKind::audioClip, "x"}};
    RecordingState state;
    state.comps = {comp};
    canonicalizeRecordingState(state);
    const RecordingComp& sorted = state.comps[0];

    EXPECT_EQ(sorted.segments[0].start, 0u);
    EXPECT_EQ(sorted.segments[2].start, 200u);
    EXPECT_EQ(sorted.transitions[0].boundary, 100u);
    EXPECT_EQ(sorted.transitions[1].id, recordingUuid(7));
    EXPECT_EQ(sorted.transitions[2].id, recordingUuid(9));

    // For one track the kinds follow their texts: audio_clip, automation_lane, midi_clip, pattern.
    std::vector<std::string> order;
    for (const RecordingMaterializedTarget& target : sorted.materialized)
        order.push_back(target.trackId + "/" + target.id);
    EXPECT_EQ(order,
              (std::vector<std::string>{"track-a/x", "track-a/y", "track-a/z", "track-a/b", "track-a/c", "track-b/a"}));
}

TEST(RecordingCanonicalOrder, SortsTakesOfBothKindsByIdentityAndNeverTouchesRecords)
{
    RecordingState state = makeRecordingState();
    std::reverse(state.takes.begin(), state.takes.end());
    // After the plain reversal this swap makes the order irregular, so the sort faces more than a
    // backwards list. It needs at least four takes in the fixture.
    std::swap(state.takes[1], state.takes[3]);
    RecordingState expected = makeRecordingState();
    canonicalizeRecordingState(state);
    canonicalizeRecordingState(expected);
    EXPECT_EQ(state, expected);
    // The equality above only proves that two input orders converge; a sort by some other key
    // would pass it too. This check ties the result to the identity.
    EXPECT_TRUE(
        std::is_sorted(state.takes.begin(), state.takes.end(), [](const RecordingTake& a, const RecordingTake& b) {
            return recordingTakeId(a) < recordingTakeId(b);
        }));
    // A group's own lists are not sorted.
    EXPECT_EQ(state.groups[0].destinationTrackIds, makeRecordingState().groups[0].destinationTrackIds);
}

// Writes a value with every object's members in descending key order and spaces between tokens.
void writeReversed(const RecordingJsonValue& value, std::string& out)
{
    switch (value.kind()) {
    case RecordingJsonKind::object: {
        out += "{ ";
        bool first = true;
        // Objects iterate in ascending key order, so walking backwards gives the descending order.
        for (auto member = value.asObject().rbegin(); member != value.asObject().rend(); ++member) {
            out += first ? "" : " , ";
            first = false;
            // Wrapping the key as a value sends it through the default branch, which quotes and
            // escapes it like any other string.
            writeReversed(RecordingJsonValue(member->first), out);
            out += " : ";
            writeReversed(member->second, out);
        }
        out += " }";
        return;
    }
    case RecordingJsonKind::array: {
        out += "[ ";
        bool first = true;
        // Elements keep their order here; the caller reverses just those lists whose order carries
        // no meaning.
        for (const RecordingJsonValue& element : value.asArray()) {
            out += first ? "" : " , ";
            first = false;
            writeReversed(element, out);
        }
        out += " ]";
        return;
    }
    default: {
        // The writer ends each document with a line feed, which has to go before the scalar can
        // stand inside a larger text.
        std::string compact = writeRecordingJsonDocument(value, recordingStateDocumentByteLimit);
        compact.pop_back();
        out += compact;
    }
    }
}

TEST(RecordingCanonicalOrder, DocumentsWithOtherMemberAndListOrdersWriteTheSameBytes)
{
    const std::string canonicalText = writeRecordingStateDocument(makeRecordingState());

    RecordingJsonValue tree = parseRecordingJsonDocument(canonicalText, recordingStateDocumentByteLimit);
    // Only top-level lists are reversed. The lists inside a group keep their order, because there
    // it is part of the content and a change would alter the output.
    for (const char* list : {"audioSources", "takes", "lanes", "comps", "groups"}) {
        RecordingJsonArray& elements = tree.asObject().at(list).asArray();
        std::reverse(elements.begin(), elements.end());
    }
    std::string reordered;
    writeReversed(tree, reordered);
    reordered += "\n";
    // Guards the test itself: if the text had not changed, the final comparison would prove
    // nothing.
    ASSERT_NE(reordered, canonicalText);

    EXPECT_EQ(writeRecordingStateDocument(readRecordingStateDocument(reordered)), canonicalText);
}
} // namespace
} // namespace velmora
