/*
 * Converts recording enums to and from their document texts, reads typed fields out of JSON
 * objects, and checks single values, throwing RecordingStateError on refusal. One table per enum
 * serves both directions, so the texts written and accepted can't drift apart. The field reader
 * counts each successful read, and finish compares that count with the object's size to detect
 * unknown keys. Callers must therefore read each key exactly once and call finish last.
 */
#include "recording_store/state/recording_fields.h"

#include "recording_store/state/recording_texts.h"

#include <array>
#include <utility>

namespace velmora {
namespace {
// The size must equal the number of rows. Too many rows fail to compile, but too few leave a zero
// enum value paired with empty text, which a lookup would then accept.
template <class Enum, std::size_t Size>
using EnumTable = std::array<std::pair<Enum, std::string_view>, Size>;

// These spellings are matched exactly when text is turned back into a value, so changing one makes
// text that holds the old spelling unrecognised.
constexpr EnumTable<RecordingTransitionCurve, 4> curveTable{{
    {RecordingTransitionCurve::linear, "linear"},
    {RecordingTransitionCurve::equalPower, "equal_power"},
    {RecordingTransitionCurve::slow, "slow"},
    {RecordingTransitionCurve::fast, "fast"},
}};

constexpr EnumTable<RecordingGroupKind, 2> groupKindTable{{
    {RecordingGroupKind::audio, "audio"},
    {RecordingGroupKind::midi, "midi"},
}};

constexpr EnumTable<RecordingMaterializedKind, 4> materializedKindTable{{
    {RecordingMaterializedKind::audioClip, "audio_clip"},
    {RecordingMaterializedKind::midiClip, "midi_clip"},
    {RecordingMaterializedKind::pattern, "pattern"},
    {RecordingMaterializedKind::automationLane, "automation_lane"},
}};

constexpr EnumTable<RecordingSampleFormat, 2> sampleFormatTable{{
    {RecordingSampleFormat::s16le, "s16le"},
    {RecordingSampleFormat::f32le, "f32le"},
}};

constexpr EnumTable<RecordingUnit, 2> unitTable{{
    {RecordingUnit::frames, "frames"},
    {RecordingUnit::ticks, "ticks"},
}};

// The tableOf overloads pick a table by argument type alone and ignore the value. A new enum needs
// its own overload before either lookup template can be used with it.
constexpr const auto& tableOf(RecordingTransitionCurve)
{
    return curveTable;
}
constexpr const auto& tableOf(RecordingGroupKind)
{
    return groupKindTable;
}
constexpr const auto& tableOf(RecordingMaterializedKind)
{
    return materializedKindTable;
}
constexpr const auto& tableOf(RecordingSampleFormat)
{
    return sampleFormatTable;
}
constexpr const auto& tableOf(RecordingUnit)
{
    return unitTable;
}

// Throws for a value outside the table, such as one cast from an arbitrary integer, or an
// enumerator added without a row.
template <class Enum>
std::string_view enumText(Enum value)
{
    for (const auto& [entry, text] : tableOf(value)) {
        if (entry == value)
            return text;
    }
    throw RecordingStateError("Unknown recording enum value.");
}

constexpr const char* wrongTypeMessage = "Wrong recording JSON field type.";
constexpr const char* textMessage = "Invalid recording UTF-8 text or text length.";

bool isLowerHex(char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f');
}

// A zero byte is valid UTF-8, so the encoding check alone would let it through.
bool holdsZeroByte(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}
} // namespace

std::string_view recordingEnumText(RecordingTransitionCurve value)
{
    return enumText(value);
}
std::string_view recordingEnumText(RecordingGroupKind value)
{
    return enumText(value);
}
std::string_view recordingEnumText(RecordingMaterializedKind value)
{
    return enumText(value);
}
std::string_view recordingEnumText(RecordingSampleFormat value)
{
    return enumText(value);
}
std::string_view recordingEnumText(RecordingUnit value)
{
    return enumText(value);
}

// Enum{} only selects the table. The match is whole and case-sensitive, so "Linear" gives nullopt,
// and the caller decides whether that is an error.
template <class Enum>
std::optional<Enum> recordingEnumFromText(std::string_view text)
{
    for (const auto& [entry, entryText] : tableOf(Enum{})) {
        if (entryText == text)
            return entry;
    }
    return std::nullopt;
}

// The template body is visible only in this source file, so other sources link against these
// instantiations. A new enum needs a line here as well.
template std::optional<RecordingTransitionCurve> recordingEnumFromText<RecordingTransitionCurve>(std::string_view);
template std::optional<RecordingGroupKind> recordingEnumFromText<RecordingGroupKind>(std::string_view);
template std::optional<RecordingMaterializedKind> recordingEnumFromText<RecordingMaterializedKind>(std::string_view);
template std::optional<RecordingSampleFormat> recordingEnumFromText<RecordingSampleFormat>(std::string_view);
template std::optional<RecordingUnit> recordingEnumFromText<RecordingUnit>(std::string_view);

// The result refers into the given value, which must outlive it.
const RecordingJsonObject& requireRecordingObject(const RecordingJsonValue& value)
{
    if (value.kind() != RecordingJsonKind::object)
        throw RecordingStateError(wrongTypeMessage);
    return value.asObject();
}

// An absent key is an error even for the optional readers; they accept an explicit null, not a
// missing field. The count is left to the typed readers, which raise it only after the type has
// been accepted.
const RecordingJsonValue& RecordingJsonFieldReader::requireField(std::string_view key) const
{
    const auto found = object.find(key);
    if (found == object.end())
        throw RecordingStateError("Missing required recording JSON field.");
    return found->second;
}

void RecordingJsonFieldReader::readText(std::string_view key, std::string& out)
{
    const RecordingJsonValue& value = requireField(key);
    if (value.kind() != RecordingJsonKind::string)
        throw RecordingStateError(wrongTypeMessage);
    out = value.asString();
    ++consumed;
}

void RecordingJsonFieldReader::readUInt32(std::string_view key, std::uint32_t& out)
{
    const RecordingJsonValue& value = requireField(key);
    if (value.kind() != RecordingJsonKind::integer)
        throw RecordingStateError(wrongTypeMessage);
    // 4,294,967,295 still fits, while 4,294,967,296 would become 0 in the cast below.
    if (value.asInteger() > 4'294'967'295ULL)
        throw RecordingStateError("Recording JSON integer exceeds field type.");
    out = static_cast<std::uint32_t>(value.asInteger());
    ++consumed;
}

void RecordingJsonFieldReader::readUInt64(std::string_view key, std::uint64_t& out)
{
    const RecordingJsonValue& value = requireField(key);
    if (value.kind() != RecordingJsonKind::integer)
        throw RecordingStateError(wrongTypeMessage);
    out = value.asInteger();
    ++consumed;
}

void RecordingJsonFieldReader::readBoolean(std::string_view key, bool& out)
{
    const RecordingJsonValue& value = requireField(key);
    if (value.kind() != RecordingJsonKind::boolean)
        throw RecordingStateError(wrongTypeMessage);
    out = value.asBoolean();
    ++consumed;
}

void RecordingJsonFieldReader::readOptionalText(std::string_view key, std::optional<std::string>& out)
{
    const RecordingJsonValue& value = requireField(key);
    // Null clears the output, so a value it held before the read does not survive.
    if (value.kind() == RecordingJsonKind::null)
        out.reset();
    else if (value.kind() == RecordingJsonKind::string)
        out = value.asString();
    else
        throw RecordingStateError(wrongTypeMessage);
    ++consumed;
}

void RecordingJsonFieldReader::readOptionalAbsoluteTime(std::string_view key, std::optional<RecordingAbsoluteTime>& out)
{
    const RecordingJsonValue& value = requireField(key);
    if (value.kind() == RecordingJsonKind::null) {
        out.reset();
    } else if (value.kind() == RecordingJsonKind::object) {
        // The nested object has its own reader and count, so an extra key inside it is refused
        // there, and it adds just one to the outer count. Filling a local first leaves the output
        // unchanged if any inner read throws.
        RecordingAbsoluteTime time;
        RecordingJsonFieldReader reader(value.asObject());
        reader.readUInt64("numerator", time.numerator);
        reader.readUInt64("denominator", time.denominator);
        reader.finish();
        out = time;
    } else {
        throw RecordingStateError(wrongTypeMessage);
    }
    ++consumed;
}

void RecordingJsonFieldReader::readTextList(std::string_view key, std::vector<std::string>& out)
{
    const RecordingJsonValue& value = requireField(key);
    if (value.kind() != RecordingJsonKind::array)
        throw RecordingStateError(wrongTypeMessage);
    // The list is built aside and moved in at the end, so one element of the wrong type leaves the
    // output as it was. An empty array gives an empty list.
    std::vector<std::string> texts;
    texts.reserve(value.asArray().size());
    for (const RecordingJsonValue& element : value.asArray()) {
        if (element.kind() != RecordingJsonKind::string)
            throw RecordingStateError(wrongTypeMessage);
        texts.push_back(element.asString());
    }
    out = std::move(texts);
    ++consumed;
}

void RecordingJsonFieldReader::finish() const
{
    // Each read requires its key to exist, so with no key read twice, equal numbers mean every key
    // was read. An object with 5 keys of which 4 were read is refused.
    if (consumed != object.size())
        throw RecordingStateError("Unknown recording JSON field.");
}

// A value of the wrong JSON type fails in the reader with the type message; only a well-typed but
// different number reaches the unsupported-format message.
void readRecordingHeaderInteger(RecordingJsonFieldReader& reader, std::string_view key, std::uint64_t expected)
{
    std::uint64_t value = 0;
    reader.readUInt64(key, value);
    if (value != expected)
        throw RecordingStateError("Unsupported recording format version or clock.");
}

void readRecordingHeaderText(RecordingJsonFieldReader& reader, std::string_view key, std::string_view expected)
{
    std::string value;
    reader.readText(key, value);
    if (value != expected)
        throw RecordingStateError("Unsupported recording format or take kind.");
}

// Accepts the same texts as isRecordingUuidText but throws a separate message for each kind of
// failure. A change to the form has to be made in both, or identities handed out by one could be
// refused by the other.
void requireRecordingUuid(std::string_view text)
{
    if (text.size() != 36)
        throw RecordingStateError("Recording identity must be a lowercase UUID.");
    bool allZero = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                throw RecordingStateError("Invalid recording UUID separator.");
            // Dashes are skipped here so that they don't count as nonzero digits below.
            continue;
        }
        if (!isLowerHex(text[i]))
            throw RecordingStateError("Recording UUID must use lowercase hexadecimal.");
        allZero = allZero && text[i] == '0';
    }
    if (allZero)
        throw RecordingStateError("Recording identity cannot be the zero UUID.");
}

void requireRecordingSha256(std::string_view text)
{
    if (text.size() != 64)
        throw RecordingStateError("Invalid recording SHA-256.");
    for (char byte : text) {
        if (!isLowerHex(byte))
            throw RecordingStateError("Invalid recording SHA-256.");
    }
}

// Lengths are in bytes, so 4,096 allows only 2,048 two-byte characters. The size test comes first,
// which keeps the two scans off overlong text.
void requireRecordingText(std::string_view text)
{
    if (text.empty() || text.size() > 4'096 || holdsZeroByte(text) || !isValidUtf8(text))
        throw RecordingStateError(textMessage);
}

// Unlike requireRecordingText, this accepts an empty string, and its limit is 1,024 bytes.
void requireRecordingName(std::string_view text)
{
    if (text.size() > 1'024 || holdsZeroByte(text) || !isValidUtf8(text))
        throw RecordingStateError(textMessage);
}

void requireRecordingSampleRate(std::uint64_t sampleRate)
{
    if (sampleRate < 8'000 || sampleRate > 192'000)
        throw RecordingStateError("Recording sample rate must be 8000 through 192000.");
}

void requireExactRecordingInteger(std::uint64_t value)
{
    if (value > recordingJsonMaxInteger)
        throw RecordingStateError("Recording integer exceeds the exact JSON range.");
}

void requireRecordingTick(std::uint64_t tick)
{
    if (tick > recordingTimelineCeilingTicks)
        throw RecordingStateError("Recording tick exceeds the timeline ceiling.");
}

void requireRecordingCondition(bool condition, const char* message)
{
    if (!condition)
        throw RecordingStateError(message);
}

// Start plus length may equal the ceiling but not pass it: with ceiling 100 and start 90, length
// 10 is accepted and 11 refused. Testing start first keeps the subtraction from wrapping, and no
// sum is formed that could overflow.
void requireRecordingWindow(std::uint64_t start, std::uint64_t length, std::uint64_t ceiling, const char* message)
{
    if (start > ceiling || length > ceiling - start)
        throw RecordingStateError(message);
}

namespace {
// Visitor for forEachRecordingText that adds up the bytes of the strings it is handed. Lists are
// ignored, since their element counts don't belong to a text budget.
class TextBudget {
public:
    template <class T>
    void list(const std::vector<T>&) noexcept
    {}

    void text(const std::string& text)
    {
        // The new text is compared with the room left, so the total never passes the limit and the
        // subtraction can't wrap. With 10 bytes left, 10 fit and 11 throw.
        if (text.size() > recordingStateDocumentByteLimit - total)
            throw RecordingStateCapacityError("Recording text exceeds its document limit.");
        total += text.size();
    }

private:
    std::size_t total = 0;
};
} // namespace

// Each call starts a new budget at zero, so the limit applies to one state as a whole, not to
// single strings.
void checkRecordingTextBudget(const RecordingState& state)
{
    forEachRecordingText(state, TextBudget{});
}
} // namespace velmora
