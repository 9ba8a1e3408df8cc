#pragma once

// The strict JSON dialect of the recording documents: UTF-8 only, unsigned exact
// integers only, no duplicate keys, fixed bounds on size, depth, counts and
// string length, and one compact written form with keys in byte order.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {
class RecordingJsonValue;

using RecordingJsonArray = std::vector<RecordingJsonValue>;
// Keys compare as unsigned bytes (std::string's ordering), a prefix first.
using RecordingJsonObject = std::map<std::string, RecordingJsonValue, std::less<>>;

enum class RecordingJsonKind : std::uint8_t {
    null = 0,
    boolean = 1,
    integer = 2,
    string = 3,
    array = 4,
    object = 5,
};

inline constexpr std::size_t recordingStateDocumentByteLimit = 16'777'216;
inline constexpr std::size_t recordingIndexDocumentByteLimit = 131'072;
inline constexpr int recordingJsonMaxNesting = 16;
inline constexpr std::size_t recordingJsonMaxValues = 1'048'576;
inline constexpr std::size_t recordingJsonMaxObjectFields = 32;
inline constexpr std::size_t recordingJsonMaxArrayItems = 28'672;
inline constexpr std::size_t recordingJsonMaxStringBytes = 4'096;
inline constexpr std::uint64_t recordingJsonMaxInteger = 9'007'199'254'740'991ULL; // 2^53 - 1

// One value of the dialect; it owns its children, so a copy copies the whole tree.
class RecordingJsonValue {
public:
    RecordingJsonValue() = default;
    RecordingJsonValue(std::nullptr_t) {}
    explicit RecordingJsonValue(bool value) : data(value) {}
    explicit RecordingJsonValue(std::uint64_t value) : data(value) {}
    explicit RecordingJsonValue(std::string value) : data(std::move(value)) {}
    explicit RecordingJsonValue(const char* value) : data(std::string(value)) {}
    explicit RecordingJsonValue(RecordingJsonArray value) : data(std::move(value)) {}
    explicit RecordingJsonValue(RecordingJsonObject value) : data(std::move(value)) {}

    RecordingJsonKind kind() const { return static_cast<RecordingJsonKind>(data.index()); }
    bool isNull() const { return kind() == RecordingJsonKind::null; }

    // Each accessor requires the matching kind (std::bad_variant_access otherwise).
    bool asBoolean() const { return std::get<bool>(data); }
    std::uint64_t asInteger() const { return std::get<std::uint64_t>(data); }
    const std::string& asString() const { return std::get<std::string>(data); }
    const RecordingJsonArray& asArray() const { return std::get<RecordingJsonArray>(data); }
    RecordingJsonArray& asArray() { return std::get<RecordingJsonArray>(data); }
    const RecordingJsonObject& asObject() const { return std::get<RecordingJsonObject>(data); }
    RecordingJsonObject& asObject() { return std::get<RecordingJsonObject>(data); }

    friend bool operator==(const RecordingJsonValue&, const RecordingJsonValue&) = default;

private:
    std::variant<std::monostate, bool, std::uint64_t, std::string, RecordingJsonArray, RecordingJsonObject> data;
};

// Reads one document; lives for one read and borrows the input bytes.
class RecordingJsonParser {
public:
    explicit RecordingJsonParser(std::string_view input) : input(input) {}

    // The value that starts at the position (after whitespace); the document's own value is level 1.
    RecordingJsonValue parseValue(int level);
    std::string readString();
    void expect(char punctuation);
    bool consume(char punctuation);
    std::uint16_t readHex4();

    void skipWhitespace();
    bool atEnd() const { return position >= input.size(); }
    std::size_t offset() const { return position; }

private:
    RecordingJsonValue parseObject(int level);
    RecordingJsonValue parseArray(int level);
    RecordingJsonValue parseInteger();
    void appendEscape(std::string& out);

    std::string_view input;
    std::size_t position = 0;
    std::size_t valueCount = 0;
};

// Writes the one compact form; never lets its text grow beyond the byte limit.
class RecordingJsonWriter {
public:
    explicit RecordingJsonWriter(std::size_t byteLimit) : limit(byteLimit) {}

    void writeValue(const RecordingJsonValue& value);
    void writeObject(const RecordingJsonObject& object);
    void writeString(std::string_view bytes);
    void writeInteger(std::uint64_t value);
    // Appends raw bytes under the limit check; the punctuation and literals go through it.
    void append(std::string_view bytes);

    const std::string& text() const { return out; }
    std::string takeText() { return std::move(out); }

private:
    std::string out;
    std::size_t limit;
};

RecordingJsonValue parseRecordingJsonDocument(std::string_view bytes, std::size_t byteLimit);
std::string writeRecordingJsonDocument(const RecordingJsonValue& value, std::size_t byteLimit);
bool isValidUtf8(std::string_view bytes);
} // namespace velmora
