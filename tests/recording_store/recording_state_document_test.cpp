/*
 * Tests the recording state document as a whole: its exact written form, the order of its lists,
 * the refusal of faulty documents and the size limit. Faulty documents come from editedDocument,
 * which writes the valid fixture, parses it to a JSON tree, applies one edit and prints the tree
 * again, so everything outside the edit stays valid; readFailure then gives the message of the
 * refusal. Expected states pass through canonical first, because reading returns lists in
 * canonical order, whatever order the fixture has.
 */
#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_order.h"
#include "recording_store/state/recording_state_document.h"
#include "recording_store/state/recording_state_error.h"
#include "platform/text/sha256.h"
#include "tests/recording_store/recording_state_fixture.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace velmora {
namespace {
using fixtures::makeRecordingState;
using fixtures::recordingUuid;
namespace ids = fixtures::ids;

std::string readFailure(const std::string& text)
{
    return tests::refusalOf<RecordingStateError>([&] { readRecordingStateDocument(text); }, "(accepted)");
}

// Works on its own copy, so the caller's state keeps the order it had and can still be used as
// unsorted input.
RecordingState canonical(RecordingState state)
{
    canonicalizeRecordingState(state);
    return state;
}

// The fixture's document as a value tree, changed by the caller and written back compactly.
std::string editedDocument(const std::function<void(RecordingJsonObject&)>& edit)
{
    RecordingJsonValue tree =
        parseRecordingJsonDocument(writeRecordingStateDocument(makeRecordingState()), recordingStateDocumentByteLimit);
    edit(tree.asObject());
    // The plain JSON writer knows nothing of recording rules, so a tree with missing, extra or
    // mistyped members can be printed and handed to the reader.
    return writeRecordingJsonDocument(tree, recordingStateDocumentByteLimit);
}

// Returns a reference into the document, so an assignment through it edits the tree, and calls can
// be nested to reach a comp's segments. A wrong list name or index throws from at() instead of
// quietly creating a member, which keeps a mistyped edit from passing as a valid one.
RecordingJsonObject& element(RecordingJsonObject& document, const char* list, std::size_t index)
{
    return document.at(list).asArray().at(index).asObject();
}

// Canonical take order of the fixture: takes sort by identity, so the audio takes
// come before the MIDI take.
RecordingJsonObject& midiTakeObject(RecordingJsonObject& document)
{
    return element(document, "takes", 4);
}

TEST(RecordingStateDocument, RoundTripsByteForByteWithAStableDigest)
{
    const RecordingState state = makeRecordingState();
    const std::string first = writeRecordingStateDocument(state);
    const RecordingState read = readRecordingStateDocument(first);
    // The reader hands back sorted lists, so the original state is compared in its canonical form.
    EXPECT_EQ(read, canonical(state));
    const std::string second = writeRecordingStateDocument(read);
    EXPECT_EQ(second, first);
    EXPECT_EQ(sha256Hex(second), sha256Hex(first));
    // The digest identifies the content: any change of the writer's bytes shows here.
    EXPECT_EQ(sha256Hex(first), "f5117d5ad8f0ec20fbabd795591bd5f64f1fcd23b2c767ea907bd903a2a631be");
}

TEST(RecordingStateDocument, WritesOneCompactLineWithSortedKeys)
{
    const std::string text = writeRecordingStateDocument(makeRecordingState());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    // Outside strings there is no whitespace; the fixture's texts hold no quotes.
    bool inString = false;
    // Stops one short of the end, because the last byte is the line feed that is allowed to be
    // there.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '"')
            inString = !inString;
        if (!inString)
            ASSERT_TRUE(text[i] != ' ' && text[i] != '\t' && text[i] != '\r') << "whitespace at " << i;
    }

    // Sets only the three members that the expected text takes from variables; the serial of 1 and
    // the empty lists are the defaults. A state without any takes or groups is therefore valid to
    // write.
    RecordingState header;
    header.documentId = ids::document;
    header.generationId = ids::generation;
    header.baseSha256 = std::string(64, 'e');
    EXPECT_EQ(writeRecordingStateDocument(header),
              "{\"audioSources\":[],\"baseSchema\":13,\"baseSha256\":\"" + header.baseSha256
                  + "\",\"comps\":[],\"documentId\":\"" + ids::document
                  + "\",\"format\":\"VELMORA_RECORDING_STATE\",\"generationId\":\"" + ids::generation
                  + "\",\"groups\":[],\"lanes\":[],\"midiSources\":[],\"ppq\":960,\"serial\":1,\"takes\":[],"
                    "\"version\":1}\n");

    // The whole object is searched for as one piece, which fixes the order of its keys and the
    // lack of spaces as well as the values.
    const std::string lane = "{\"collapsed\":false,\"destinationTrackId\":\"track-a\",\"groupId\":\"" + ids::audioGroup
        + "\",\"id\":\"" + ids::laneOneA + "\",\"name\":\"Lead\",\"passId\":\"" + ids::passOne + "\",\"takeId\":\""
        + ids::takeOneA + "\"}";
    EXPECT_NE(text.find(lane), std::string::npos);
    // An optional anchor is written in both cases: as an object when it is set and as null when it
    // is not. Leaving the member out is refused on reading.
    EXPECT_NE(text.find("\"absoluteStart\":{\"denominator\":1,\"numerator\":1}"), std::string::npos);
    EXPECT_NE(text.find("\"absoluteStart\":null"), std::string::npos);
    EXPECT_NE(text.find("\"curve\":\"equal_power\""), std::string::npos);
    EXPECT_NE(text.find("{\"end\":96000,\"id\":\"" + ids::segmentSilent
                        + "\",\"passId\":null,\"sourceStart\":0,\"start\":0}"),
              std::string::npos);
}

TEST(RecordingStateDocument, ListsComeInCanonicalOrderWhateverTheInput)
{
    RecordingState shuffled = makeRecordingState();
    std::reverse(shuffled.audioSources.begin(), shuffled.audioSources.end());
    std::reverse(shuffled.takes.begin(), shuffled.takes.end());
    std::reverse(shuffled.lanes.begin(), shuffled.lanes.end());
    std::reverse(shuffled.comps.begin(), shuffled.comps.end());
    std::reverse(shuffled.groups.begin(), shuffled.groups.end());
    for (RecordingComp& comp : shuffled.comps) {
        std::reverse(comp.segments.begin(), comp.segments.end());
        std::reverse(comp.materialized.begin(), comp.materialized.end());
    }
    // Copy for comparison after the write: sorting has to happen on the writer's side, not in the
    // caller's state.
    const RecordingState original = shuffled;
    const std::string text = writeRecordingStateDocument(shuffled);
    EXPECT_EQ(shuffled, original) << "writing reordered the caller's state";
    // Equal text from reversed and original input means that the order of these lists carries no
    // information.
    EXPECT_EQ(text, writeRecordingStateDocument(makeRecordingState()));

    const RecordingState read = readRecordingStateDocument(text);
    EXPECT_EQ(read.audioSources[0].id, ids::sourceOne);
    EXPECT_EQ(read.groups[0].id, ids::audioGroup);
    EXPECT_EQ(recordingTakeId(read.takes.back()), ids::midiTake);
    // Segments by start, materialized targets by track, then kind text, then identity.
    EXPECT_EQ(read.comps[0].segments[0].id, ids::segmentFirst);
    // The first two targets share a track, so their kind text decides, with midi_clip before
    // pattern; the third follows because of its track, whatever its kind.
    const auto& midiTargets = read.comps[2].materialized;
    ASSERT_EQ(midiTargets.size(), 3u);
    EXPECT_EQ(midiTargets[0].kind, RecordingMaterializedKind::midiClip);
    EXPECT_EQ(midiTargets[1].kind, RecordingMaterializedKind::pattern);
    EXPECT_EQ(midiTargets[2].trackId, "track-x");
}

// Unlike the top-level lists, the lanes, tracks, passes and comps named by a group are content in
// the order given, so sorting them would change the state.
TEST(RecordingStateDocument, KeepsTheOrderOfEachGroupsOwnLists)
{
    RecordingState state = makeRecordingState();
    std::reverse(state.groups[0].laneIds.begin(), state.groups[0].laneIds.end());
    std::reverse(state.groups[0].destinationTrackIds.begin(), state.groups[0].destinationTrackIds.end());
    std::reverse(state.groups[0].passes.begin(), state.groups[0].passes.end());
    std::reverse(state.groups[0].compIds.begin(), state.groups[0].compIds.end());
    const RecordingState read = readRecordingStateDocument(writeRecordingStateDocument(state));
    // Index 0 is used on both sides, which relies on the fixture's first group also being first in
    // canonical order.
    EXPECT_EQ(read.groups[0], state.groups[0]);
    // Names one concrete lane, so the test also shows that the reversed order, not the fixture's
    // own, came back.
    EXPECT_EQ(read.groups[0].laneIds.front(), ids::laneTwoB);
}

TEST(RecordingStateDocument, ReadsMembersInAnyOrderAndWhitespaceAround)
{
    const std::string compact = writeRecordingStateDocument(makeRecordingState());
    std::string spaced;
    // Whitespace goes in after each comma, colon and opening bracket. The fixture's texts must not
    // hold these bytes either: a raw line break inside a string would be refused as a control
    // character.
    for (char byte : compact) {
        spaced += byte;
        if (byte == ',' || byte == ':' || byte == '{' || byte == '[')
            spaced += " \r\n\t";
    }
    // Quotes inside texts would be split by the insertion above; the fixture has none.
    EXPECT_EQ(readRecordingStateDocument(spaced + "  \r\n"), readRecordingStateDocument(compact));
}

TEST(RecordingStateDocument, RefusesHeadersOfOtherFormatsAndClocks)
{
    struct Case {
        const char* what;
        std::function<void(RecordingJsonObject&)> edit;
        std::string message;
    };
    // Rows with two faults settle which one is reported: a wrong format comes before a wrong ppq,
    // and a missing member before an unknown one.
    const Case cases[] = {
        {"version 2", [](RecordingJsonObject& d) { d["version"] = RecordingJsonValue(std::uint64_t{2}); },
         "Unsupported recording format version or clock."},
        {"ppq 480", [](RecordingJsonObject& d) { d["ppq"] = RecordingJsonValue(std::uint64_t{480}); },
         "Unsupported recording format version or clock."},
        {"base schema 14", [](RecordingJsonObject& d) { d["baseSchema"] = RecordingJsonValue(std::uint64_t{14}); },
         "Unsupported recording format version or clock."},
        {"index format", [](RecordingJsonObject& d) { d["format"] = RecordingJsonValue("VELMORA_RECORDING_INDEX"); },
         "Unsupported recording format or take kind."},
        {"version as text", [](RecordingJsonObject& d) { d["version"] = RecordingJsonValue("1"); },
         "Wrong recording JSON field type."},
        // Header members are read in key order before any body member.
        {"no ppq and no documentId",
         [](RecordingJsonObject& d) {
             // The documentId here is present but has the wrong type. Its key sorts before ppq,
             // yet the missing ppq is reported, which shows that documentId is not among the
             // members checked first.
             d.erase("ppq");
             d["documentId"] = RecordingJsonValue(std::uint64_t{1});
         },
         "Missing required recording JSON field."},
        {"format checked before ppq",
         [](RecordingJsonObject& d) {
             d["ppq"] = RecordingJsonValue(std::uint64_t{1});
             d["format"] = RecordingJsonValue("x");
         },
         "Unsupported recording format or take kind."},
        {"extra top-level member", [](RecordingJsonObject& d) { d["extra"] = RecordingJsonValue(); },
         "Unknown recording JSON field."},
        {"extra member and a missing one",
         [](RecordingJsonObject& d) {
             d["extra"] = RecordingJsonValue();
             d.erase("comps");
         },
         "Missing required recording JSON field."},
    };
    for (const Case& test : cases)
        EXPECT_EQ(readFailure(editedDocument(test.edit)), test.message) << test.what;

    // Both texts are valid JSON, so the refusal comes from reading the state: the first is no
    // object, the second lacks its members.
    EXPECT_EQ(readFailure("[]\n"), "Wrong recording JSON field type.");
    EXPECT_EQ(readFailure("{}\n"), "Missing required recording JSON field.");
}

TEST(RecordingStateDocument, RefusesBodyMembersByPresenceKindAndTable)
{
    struct Case {
        const char* what;
        std::function<void(RecordingJsonObject&)> edit;
        std::string message;
    };
    // The faults are caught at different stages: presence and JSON type of a member, the table of
    // known texts for kinds and formats, the width of an integer field, and finally validation of
    // the finished state. The message tells which stage refused.
    const Case cases[] = {
        {"take kind in capitals",
         [](RecordingJsonObject& d) { midiTakeObject(d)["kind"] = RecordingJsonValue("MIDI"); },
         "Unknown recording take kind."},
        {"take kind as number",
         [](RecordingJsonObject& d) { midiTakeObject(d)["kind"] = RecordingJsonValue(std::uint64_t{1}); },
         "Wrong recording JSON field type."},
        {"take without kind", [](RecordingJsonObject& d) { midiTakeObject(d).erase("kind"); },
         "Missing required recording JSON field."},
        {"take that is no object", [](RecordingJsonObject& d) { d["takes"].asArray()[0] = RecordingJsonValue("take"); },
         "Wrong recording JSON field type."},
        {"audio take with a MIDI field",
         [](RecordingJsonObject& d) { element(d, "takes", 0)["lengthTick"] = RecordingJsonValue(std::uint64_t{1}); },
         "Unknown recording JSON field."},
        {"sample rate beyond 32 bits",
         [](RecordingJsonObject& d) {
             // 2^32 is one more than a 32-bit field can hold, so the conversion refuses it instead
             // of wrapping it to 0.
             element(d, "audioSources", 0)["sampleRate"] = RecordingJsonValue(std::uint64_t{4'294'967'296});
         },
         "Recording JSON integer exceeds field type."},
        {"sample rate at 32 bits",
         [](RecordingJsonObject& d) {
             // The largest 32-bit value does fit the field, so it gets through the conversion and
             // is stopped by the range check.
             element(d, "audioSources", 0)["sampleRate"] = RecordingJsonValue(std::uint64_t{4'294'967'295});
         },
         "Recording sample rate must be 8000 through 192000."},
        {"sample format unknown",
         [](RecordingJsonObject& d) { element(d, "audioSources", 0)["sampleFormat"] = RecordingJsonValue("s24le"); },
         "Unknown recording enum string."},
        {"anchor without members",
         [](RecordingJsonObject& d) {
             // Null stands for no anchor, but an empty object does not: once there is an object,
             // its members are required.
             element(d, "groups", 0)["absoluteStart"] = RecordingJsonValue(RecordingJsonObject{});
         },
         "Missing required recording JSON field."},
        {"anchor left out", [](RecordingJsonObject& d) { element(d, "groups", 0).erase("absoluteStart"); },
         "Missing required recording JSON field."},
        {"active comp as number",
         [](RecordingJsonObject& d) { element(d, "groups", 0)["activeCompId"] = RecordingJsonValue(std::uint64_t{0}); },
         "Wrong recording JSON field type."},
        {"segment pass as boolean",
         [](RecordingJsonObject& d) {
             // The member may be a text or null, as the fixture shows; any other type is refused
             // and not read as null.
             element(element(d, "comps", 0), "segments", 0)["passId"] = RecordingJsonValue(false);
         },
         "Wrong recording JSON field type."},
        {"required name as null", [](RecordingJsonObject& d) { element(d, "lanes", 0)["name"] = RecordingJsonValue(); },
         "Wrong recording JSON field type."},
        {"collapsed as integer",
         [](RecordingJsonObject& d) { element(d, "lanes", 0)["collapsed"] = RecordingJsonValue(std::uint64_t{0}); },
         "Wrong recording JSON field type."},
        {"destination as number",
         [](RecordingJsonObject& d) {
             element(d, "groups", 0)["destinationTrackIds"].asArray()[0] = RecordingJsonValue(std::uint64_t{1});
         },
         "Wrong recording JSON field type."},
        {"extra member of a materialized target",
         [](RecordingJsonObject& d) { element(element(d, "comps", 0), "materialized", 0)["x"] = RecordingJsonValue(); },
         "Unknown recording JSON field."},
        {"curve with a hyphen",
         [](RecordingJsonObject& d) {
             // The document spells this curve equal_power, and texts must match exactly.
             element(element(d, "comps", 0), "transitions", 0)["curve"] = RecordingJsonValue("equal-power");
         },
         "Unknown recording enum string."},
        // Read but refused by validation afterwards.
        {"segment of a missing pass",
         [](RecordingJsonObject& d) {
             element(element(d, "comps", 0), "segments", 0)["passId"] = RecordingJsonValue(recordingUuid(9'999));
         },
         "Comp selects a foreign recording pass."},
    };
    for (const Case& test : cases)
        EXPECT_EQ(readFailure(editedDocument(test.edit)), test.message) << test.what;
}

TEST(RecordingStateDocument, ByteLimitCountsTheWholeTextBeforeParsing)
{
    const std::string text = writeRecordingStateDocument(makeRecordingState());
    // Trailing spaces are legal, so a text padded to the exact limit must still read as the same
    // state. One more space then fails on size alone.
    std::string padded = text + std::string(recordingStateDocumentByteLimit - text.size(), ' ');
    ASSERT_EQ(padded.size(), recordingStateDocumentByteLimit);
    EXPECT_EQ(readRecordingStateDocument(padded), canonical(makeRecordingState()));
    padded.push_back(' ');
    EXPECT_EQ(readFailure(padded), "Recording JSON exceeds its byte limit.");

    // The text already ends in a line feed. More whitespace could follow, but neither a second
    // document nor a stray letter.
    EXPECT_EQ(readFailure(text + "{}"), "Trailing data after recording JSON.");
    EXPECT_EQ(readFailure(text + "x"), "Trailing data after recording JSON.");
}

TEST(RecordingStateDocument, WritingValidatesFirstAndReturnsNothingOnFailure)
{
    RecordingState state = makeRecordingState();
    // The explicit length keeps the NUL in the name; built from the literal alone, the string
    // would stop after "bad" and be valid.
    state.lanes[0].name = std::string("bad\0", 4);
    try {
        writeRecordingStateDocument(state);
        FAIL() << "an invalid state was written";
    } catch (const RecordingStateError& error) {
        EXPECT_STREQ(error.what(), "Invalid recording UTF-8 text or text length.");
    }

    state = makeRecordingState();
    // No named curve is invalid, so the value has to be forced by a cast. The writer must refuse
    // it, as there is no text to write for it.
    state.comps[0].transitions[0].curve = static_cast<RecordingTransitionCurve>(7);
    try {
        writeRecordingStateDocument(state);
        FAIL() << "an unknown curve was written";
    } catch (const RecordingStateError& error) {
        EXPECT_STREQ(error.what(), "Unknown recording enum value.");
    }
}

TEST(RecordingStateDocument, LargeStatesRoundTripAndOversizedOnesAreRefused)
{
    // The entity limits with 400-byte lane names: a document of about 16 MB.
    const RecordingState large = fixtures::makeLargeRecordingState(400);
    // The fixture goes in as it is built and comes back sorted, hence canonical() in the
    // comparison below.
    const std::string text = writeRecordingStateDocument(large);
    // The lower bound makes sure that the fixture really is large; without it the test could
    // shrink to a small document and still pass.
    EXPECT_GT(text.size(), 14'000'000u);
    EXPECT_LE(text.size(), recordingStateDocumentByteLimit);
    const RecordingState read = readRecordingStateDocument(text);
    EXPECT_EQ(read, canonical(large));
    EXPECT_EQ(writeRecordingStateDocument(read), text);

    // Within the text budget, but the written form passes 16 MiB.
    const RecordingState oversized = fixtures::makeLargeRecordingState(600);
    try {
        writeRecordingStateDocument(oversized);
        FAIL() << "an oversized document was written";
    } catch (const RecordingStateCapacityError&) {
        // Two limits could refuse this state, and only the document's byte limit is meant here.
        // This handler stands first so that a refusal by the text budget fails under its own
        // message.
        FAIL() << "the text budget refused it, not the document's byte limit";
    } catch (const RecordingStateError& error) {
        EXPECT_STREQ(error.what(), "Recording JSON exceeds its byte limit.");
    }
}
} // namespace
} // namespace velmora
