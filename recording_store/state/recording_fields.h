#pragma once

// Typed fields of the recording documents: one reader that makes every field
// required and checks its JSON kind and width, the enum texts, and the value
// rules that validation applies to single fields.

#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_state.h"
#include "recording_store/state/recording_state_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
std::string_view recordingEnumText(RecordingTransitionCurve value);
std::string_view recordingEnumText(RecordingGroupKind value);
std::string_view recordingEnumText(RecordingMaterializedKind value);
std::string_view recordingEnumText(RecordingSampleFormat value);
std::string_view recordingEnumText(RecordingUnit value);

// The value of an enum text, searched in table order; empty when the text is in no entry.
template <class Enum>
std::optional<Enum> recordingEnumFromText(std::string_view text);

// Reads the fields of one entity object; lives for one entity read.
class RecordingJsonFieldReader {
public:
    explicit RecordingJsonFieldReader(const RecordingJsonObject& object) : object(object) {}

    const RecordingJsonValue& requireField(std::string_view key) const;

    void readText(std::string_view key, std::string& out);
    void readUInt32(std::string_view key, std::uint32_t& out);
    void readUInt64(std::string_view key, std::uint64_t& out);
    void readBoolean(std::string_view key, bool& out);
    void readOptionalText(std::string_view key, std::optional<std::string>& out);
    void readOptionalAbsoluteTime(std::string_view key, std::optional<RecordingAbsoluteTime>& out);
    void readTextList(std::string_view key, std::vector<std::string>& out);

    // Each element goes through readElement(const RecordingJsonValue&) -> Record.
    template <class Record, class ElementReader>
    void readList(std::string_view key, std::vector<Record>& out, ElementReader readElement)
    {
        const RecordingJsonValue& value = requireField(key);
        if (value.kind() != RecordingJsonKind::array)
            throw RecordingStateError("Wrong recording JSON field type.");
        std::vector<Record> records;
        records.reserve(value.asArray().size());
        for (const RecordingJsonValue& element : value.asArray())
            records.push_back(readElement(element));
        out = std::move(records);
        ++consumed;
    }

    template <class Enum>
    void readEnum(std::string_view key, Enum& out)
    {
        const RecordingJsonValue& value = requireField(key);
        if (value.kind() != RecordingJsonKind::string)
            throw RecordingStateError("Wrong recording JSON field type.");
        const std::optional<Enum> found = recordingEnumFromText<Enum>(value.asString());
        if (!found)
            throw RecordingStateError("Unknown recording enum string.");
        out = *found;
        ++consumed;
    }

    // Throws "Unknown recording JSON field." unless every member of the object was read.
    void finish() const;

private:
    const RecordingJsonObject& object;
    std::size_t consumed = 0;
};

// Fixed header members of a document: an integer of another value gives
// "Unsupported recording format version or clock.", a text of another value
// "Unsupported recording format or take kind.".
void readRecordingHeaderInteger(RecordingJsonFieldReader& reader, std::string_view key, std::uint64_t expected);
void readRecordingHeaderText(RecordingJsonFieldReader& reader, std::string_view key, std::string_view expected);

// The entity object of a JSON value; "Wrong recording JSON field type." for any other kind.
const RecordingJsonObject& requireRecordingObject(const RecordingJsonValue& value);

void requireRecordingUuid(std::string_view text);
void requireRecordingSha256(std::string_view text);
void requireRecordingText(std::string_view text);
void requireRecordingName(std::string_view text);
void requireRecordingSampleRate(std::uint64_t sampleRate);
void requireExactRecordingInteger(std::uint64_t value);
void requireRecordingTick(std::uint64_t tick);
void requireRecordingCondition(bool condition, const char* message);
// start + length within the ceiling, tested without overflow.
void requireRecordingWindow(std::uint64_t start, std::uint64_t length, std::uint64_t ceiling, const char* message);
// RecordingStateCapacityError when the texts of the state pass the state document's byte limit.
void checkRecordingTextBudget(const RecordingState& state);
} // namespace velmora
