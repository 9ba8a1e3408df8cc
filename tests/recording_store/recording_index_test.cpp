/*
 * Tests the recording index document: writing it in a fixed form, reading it back, and refusing
 * bad content. makeIndex supplies a valid index, and the tests either edit that structure before
 * checking it or edit the JSON tree of its written text, which reaches faults the structure cannot
 * hold, such as a missing member. Content faults are expected to give the same message from the
 * check and from the writer. The byte limit is tested on both the reading and the writing side.
 */
#include "recording_store/state/recording_index.h"
#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/recording_store/recording_state_fixture.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace velmora {
namespace {
using fixtures::recordingDigest;
using fixtures::recordingUuid;

// Entries whose base digests descend while their serials ascend.
RecordingIndex makeIndex(std::size_t entries)
{
    // Numbers are spread so that bases, generations and serials stay distinct and no generation
    // equals the document identity. makeIndex(2) gives serial 1 with the digest for 1000 and
    // serial 2 with the digest for 999. The count must not pass 1001, where 1000 - i would wrap.
    RecordingIndex index;
    index.documentId = recordingUuid(1);
    for (std::size_t i = 0; i < entries; ++i)
        index.states.push_back({recordingDigest(1'000 - i), recordingUuid(100 + i), i + 1, recordingDigest(5'000 + i)});
    return index;
}

template <class Action>
std::string failure(Action action)
{
    return tests::refusalOf<RecordingStateError>(action, "(accepted)");
}

TEST(RecordingIndexDocument, WritesSortedEntriesAndReadsThemBack)
{
    const RecordingIndex index = makeIndex(2);
    const std::string text = writeRecordingIndexDocument(index);
    // The second entry carries the smaller base digest, so it must come first in the document.
    const RecordingIndexEntry& low = index.states[1];
    const RecordingIndexEntry& high = index.states[0];
    // Spells out the expected bytes by hand: members in alphabetical order, no spaces, and one
    // newline after the outer object. Comparing with literal text catches a change of form that a
    // round trip through the same code would miss.
    auto entry = [](const RecordingIndexEntry& e) {
        return "{\"baseSha256\":\"" + e.baseSha256 + "\",\"generationId\":\"" + e.generationId
            + "\",\"serial\":" + std::to_string(e.serial) + ",\"stateSha256\":\"" + e.stateSha256 + "\"}";
    };
    EXPECT_EQ(text,
              "{\"documentId\":\"" + index.documentId + "\",\"format\":\"VELMORA_RECORDING_INDEX\",\"states\":["
                  + entry(low) + "," + entry(high) + "],\"version\":1}\n");

    const RecordingIndex read = readRecordingIndexDocument(text);
    EXPECT_EQ(read.documentId, index.documentId);
    EXPECT_EQ(read.states, (std::vector<RecordingIndexEntry>{low, high}));
    // Writing what was read must give the same bytes again, so a digest of the document stays
    // stable across a load and save.
    EXPECT_EQ(writeRecordingIndexDocument(read), text);

    // Entries in any order give the same bytes; the caller's index keeps its order.
    RecordingIndex reversed = makeIndex(128);
    const RecordingIndex before = reversed;
    std::reverse(reversed.states.begin(), reversed.states.end());
    EXPECT_EQ(writeRecordingIndexDocument(reversed), writeRecordingIndexDocument(before));
    // The reversed index still starts with its last serial, 128, which shows that the writer
    // sorted something other than the caller's entries.
    EXPECT_EQ(reversed.states.front().serial, 128u);
    const RecordingIndex readBack = readRecordingIndexDocument(writeRecordingIndexDocument(reversed));
    EXPECT_TRUE(std::is_sorted(readBack.states.begin(), readBack.states.end(),
                               [](const auto& a, const auto& b) { return a.baseSha256 < b.baseSha256; }));
}

TEST(RecordingIndexDocument, ChecksTheIndexInItsRuleOrder)
{
    struct Case {
        const char* what;
        std::function<void(RecordingIndex&)> edit;
        std::string message;
    };
    // Each edit breaks one rule on an otherwise valid index, except the 128-entry row, which sits
    // on the upper limit and must pass. Serials have two separate rules: 2^53 is one past the
    // exact JSON range, while 0 lies inside that range and is refused by the later rule it shares
    // with the generation identity.
    const Case cases[] = {
        {"document identity", [](RecordingIndex& i) { i.documentId = "x"; },
         "Recording identity must be a lowercase UUID."},
        {"no entries", [](RecordingIndex& i) { i.states.clear(); }, "Recording index requires 1 through 128 entries."},
        {"129 entries", [](RecordingIndex& i) { i = makeIndex(129); },
         "Recording index requires 1 through 128 entries."},
        {"128 entries", [](RecordingIndex& i) { i = makeIndex(128); }, "(accepted)"},
        {"uppercase state digest", [](RecordingIndex& i) { i.states[0].stateSha256[0] = 'A'; },
         "Invalid recording SHA-256."},
        {"63-digit state digest", [](RecordingIndex& i) { i.states[1].stateSha256.pop_back(); },
         "Invalid recording SHA-256."},
        {"base digest", [](RecordingIndex& i) { i.states[0].baseSha256 = ""; }, "Invalid recording SHA-256."},
        {"generation identity", [](RecordingIndex& i) { i.states[0].generationId = "{" + recordingUuid(3) + "}"; },
         "Recording identity must be a lowercase UUID."},
        {"serial range", [](RecordingIndex& i) { i.states[0].serial = 1ULL << 53; },
         "Recording integer exceeds the exact JSON range."},
        {"serial zero", [](RecordingIndex& i) { i.states[0].serial = 0; },
         "Invalid recording index serial or identity."},
        {"generation is the document", [](RecordingIndex& i) { i.states[1].generationId = i.documentId; },
         "Invalid recording index serial or identity."},
        {"same base", [](RecordingIndex& i) { i.states[1].baseSha256 = i.states[0].baseSha256; },
         "Duplicate recording index base, generation or serial."},
        {"same generation", [](RecordingIndex& i) { i.states[1].generationId = i.states[0].generationId; },
         "Duplicate recording index base, generation or serial."},
        {"same serial", [](RecordingIndex& i) { i.states[1].serial = i.states[0].serial; },
         "Duplicate recording index base, generation or serial."},
    };
    for (const Case& test : cases) {
        // Rebuilt for each row so that edits do not pile up. Three entries leave room for rows
        // that compare or copy between entries 0 and 1.
        RecordingIndex index = makeIndex(3);
        test.edit(index);
        EXPECT_EQ(failure([&] { checkRecordingIndex(index); }), test.message) << test.what;
        // Reading and writing apply the same checks.
        EXPECT_EQ(failure([&] { writeRecordingIndexDocument(index); }), test.message) << test.what;
    }
}

TEST(RecordingIndexDocument, RefusesOtherFormatsMembersAndSizes)
{
    const std::string valid = writeRecordingIndexDocument(makeIndex(3));
    // Goes through the tree and not through text replacement, so the result is well-formed JSON
    // and the refusal can only come from the edit. It uses the generic JSON writer, because the
    // index writer could not produce these documents.
    auto edited = [&](const std::function<void(RecordingJsonObject&)>& edit) {
        RecordingJsonValue tree = parseRecordingJsonDocument(valid, recordingIndexDocumentByteLimit);
        edit(tree.asObject());
        return writeRecordingJsonDocument(tree, recordingIndexDocumentByteLimit);
    };
    // The return type is spelled out because a plain lambda would deduce a copy, and edits to the
    // entry would then never reach the document.
    auto entry = [](RecordingJsonObject& d) -> RecordingJsonObject& {
        return d.at("states").asArray().at(0).asObject();
    };
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // The last two size rows differ by a single byte. Padding up to the limit is whitespace after
    // the document and is accepted, while one byte more is refused for size. Whitespace is
    // therefore tolerated at the end, but a second value is not, as the trailing object shows.
    const Case cases[] = {
        {"version 2", edited([](auto& d) { d["version"] = RecordingJsonValue(std::uint64_t{2}); }),
         "Unsupported recording format version or clock."},
        {"state format", edited([](auto& d) { d["format"] = RecordingJsonValue("VELMORA_RECORDING_STATE"); }),
         "Unsupported recording format or take kind."},
        {"format as number", edited([](auto& d) { d["format"] = RecordingJsonValue(std::uint64_t{1}); }),
         "Wrong recording JSON field type."},
        {"no version", edited([](auto& d) { d.erase("version"); }), "Missing required recording JSON field."},
        {"entry with a fifth member", edited([&](auto& d) { entry(d)["note"] = RecordingJsonValue(""); }),
         "Unknown recording JSON field."},
        {"entry without serial", edited([&](auto& d) { entry(d).erase("serial"); }),
         "Missing required recording JSON field."},
        {"serial as text", edited([&](auto& d) { entry(d)["serial"] = RecordingJsonValue("1"); }),
         "Wrong recording JSON field type."},
        {"states as object", edited([](auto& d) { d["states"] = RecordingJsonValue(RecordingJsonObject{}); }),
         "Wrong recording JSON field type."},
        {"top-level surplus", edited([](auto& d) { d["extra"] = RecordingJsonValue(); }),
         "Unknown recording JSON field."},
        {"no entries", edited([](auto& d) { d["states"] = RecordingJsonValue(RecordingJsonArray{}); }),
         "Recording index requires 1 through 128 entries."},
        {"trailing object", valid + "{}", "Trailing data after recording JSON."},
        {"not an object", "[]", "Wrong recording JSON field type."},
        {"one byte over the limit", valid + std::string(recordingIndexDocumentByteLimit + 1 - valid.size(), ' '),
         "Recording JSON exceeds its byte limit."},
        {"exactly the limit", valid + std::string(recordingIndexDocumentByteLimit - valid.size(), '\n'), "(accepted)"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(failure([&] { readRecordingIndexDocument(test.text); }), test.message) << test.what;
}

TEST(RecordingIndexDocument, WriterStaysWithinItsByteLimit)
{
    // 128 entries take about 25 KB; 4,096-byte texts cannot reach an index, so the
    // limit binds only through the dialect's writer, tested with the writer itself.
    EXPECT_LT(writeRecordingIndexDocument(makeIndex(128)).size(), recordingIndexDocumentByteLimit);
    // Written as a document, a text of x characters grows by two quotes and the final newline. A
    // length of limit - 3 therefore fills the limit exactly, and limit - 2 ends one byte above it.
    const RecordingJsonValue big(std::string(recordingIndexDocumentByteLimit - 3, 'x'));
    EXPECT_EQ(writeRecordingJsonDocument(big, recordingIndexDocumentByteLimit).size(), recordingIndexDocumentByteLimit);
    const RecordingJsonValue bigger(std::string(recordingIndexDocumentByteLimit - 2, 'x'));
    EXPECT_EQ(failure([&] { writeRecordingJsonDocument(bigger, recordingIndexDocumentByteLimit); }),
              "Recording JSON exceeds its byte limit.");
}
} // namespace
} // namespace velmora
