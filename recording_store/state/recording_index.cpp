/*
 * Converts the index between its JSON text and RecordingIndex, with one set of rules in both
 * directions. Reading parses the text under the index byte limit, tests the format and version,
 * takes the remaining fields through a field reader, then runs checkRecordingIndex before it
 * sorts. Writing runs the same check, sorts a copy and passes a JSON tree to the writer, so an
 * index that breaks a rule is neither returned nor written. No state is kept between calls.
 */
#include "recording_store/state/recording_index.h"

#include "recording_store/state/recording_fields.h"
#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_state_error.h"

#include <algorithm>
#include <set>

namespace velmora {
namespace {
constexpr std::string_view indexFormat = "VELMORA_RECORDING_INDEX";
constexpr std::uint64_t indexVersion = 1;
constexpr std::size_t maxIndexEntries = 128;

// Both callers run checkRecordingIndex first, so no two entries share a baseSha256 and the
// resulting order is unique even though std::sort is not stable.
void sortEntries(std::vector<RecordingIndexEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const RecordingIndexEntry& left, const RecordingIndexEntry& right) {
        return left.baseSha256 < right.baseSha256;
    });
}

RecordingIndexEntry readEntry(const RecordingJsonValue& value)
{
    RecordingJsonFieldReader reader(requireRecordingObject(value));
    RecordingIndexEntry entry;
    reader.readText("baseSha256", entry.baseSha256);
    reader.readText("generationId", entry.generationId);
    reader.readUInt64("serial", entry.serial);
    reader.readText("stateSha256", entry.stateSha256);
    reader.finish();
    return entry;
}
} // namespace

void checkRecordingIndex(const RecordingIndex& index)
{
    requireRecordingUuid(index.documentId);
    requireRecordingCondition(!index.states.empty() && index.states.size() <= maxIndexEntries,
                              "Recording index requires 1 through 128 entries.");
    // The views borrow the strings of the index, which stays unchanged while these sets live.
    std::set<std::string_view> bases;
    std::set<std::string_view> generations;
    std::set<std::uint64_t> serials;
    for (const RecordingIndexEntry& entry : index.states) {
        requireRecordingSha256(entry.baseSha256);
        requireRecordingSha256(entry.stateSha256);
        requireRecordingUuid(entry.generationId);
        requireExactRecordingInteger(entry.serial);
        // Serial 0 is the default of a fresh entry, so an entry whose serial was never set is
        // refused here.
        requireRecordingCondition(entry.serial != 0 && entry.generationId != index.documentId,
                                  "Invalid recording index serial or identity.");
        constexpr const char* duplicateMessage = "Duplicate recording index base, generation or serial.";
        // insert().second is false when the value is already present: serials 4, 7, 4 fail at the
        // third entry.
        requireRecordingCondition(bases.insert(entry.baseSha256).second, duplicateMessage);
        requireRecordingCondition(generations.insert(entry.generationId).second, duplicateMessage);
        requireRecordingCondition(serials.insert(entry.serial).second, duplicateMessage);
    }
}

RecordingIndex readRecordingIndexDocument(std::string_view text)
{
    const RecordingJsonValue document = parseRecordingJsonDocument(text, recordingIndexDocumentByteLimit);
    RecordingJsonFieldReader reader(requireRecordingObject(document));
    readRecordingHeaderText(reader, "format", indexFormat);
    readRecordingHeaderInteger(reader, "version", indexVersion);

    RecordingIndex index;
    reader.readText("documentId", index.documentId);
    // Only the parser's general array limit holds at this point; the limit of 128 entries is
    // applied by the check below.
    reader.readList("states", index.states, readEntry);
    reader.finish();

    checkRecordingIndex(index);
    sortEntries(index.states);
    return index;
}

std::string writeRecordingIndexDocument(const RecordingIndex& index)
{
    checkRecordingIndex(index);
    std::vector<RecordingIndexEntry> entries = index.states;
    sortEntries(entries);

    RecordingJsonArray states;
    states.reserve(entries.size());
    for (const RecordingIndexEntry& entry : entries) {
        states.emplace_back(RecordingJsonObject{
            {"baseSha256", RecordingJsonValue(entry.baseSha256)},
            {"generationId", RecordingJsonValue(entry.generationId)},
            {"serial", RecordingJsonValue(entry.serial)},
            {"stateSha256", RecordingJsonValue(entry.stateSha256)},
        });
    }
    // The order in these braces has no effect: the object is a map, so the text has documentId,
    // format, states, version.
    const RecordingJsonValue document(RecordingJsonObject{
        {"format", RecordingJsonValue(std::string(indexFormat))},
        {"version", RecordingJsonValue(indexVersion)},
        {"documentId", RecordingJsonValue(index.documentId)},
        {"states", RecordingJsonValue(std::move(states))},
    });
    return writeRecordingJsonDocument(document, recordingIndexDocumentByteLimit);
}
} // namespace velmora
