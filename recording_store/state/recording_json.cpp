/*
 * Reads and writes the strict JSON of the recording documents. The parser is a recursive descent
 * over one borrowed view: its methods share a single position that only moves forward and a count
 * of values for the whole document, and each limit is tested while the tree is being built. The
 * writer walks a value tree and sends every piece through append, which holds the output to the
 * byte limit. Any broken rule ends the call with RecordingStateError, so a caller never receives a
 * partial tree or text.
 */
#include "recording_store/state/recording_json.h"

#include "recording_store/state/recording_state_error.h"
#include "model/utf8.h"
#include "platform/text/hex_digits.h"

#include <cstring>

namespace velmora {
namespace {
// Being noreturn, it lets value-returning methods end a branch here without a return statement.
[[noreturn]] void refuse(const char* message)
{
    throw RecordingStateError(message);
}

bool isWhitespace(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool isDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

// Expects a code point up to 0x10FFFF that is no surrogate, which appendEscape ensures. The lead
// byte carries the top bits and each following byte six more: 0x20AC takes the three-byte branch
// and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool matchesLiteral(std::string_view rest, std::string_view literal)
{
    return rest.size() >= literal.size() && rest.substr(0, literal.size()) == literal;
}

constexpr const char* byteLimitMessage = "Recording JSON exceeds its byte limit.";
constexpr const char* punctuationMessage = "Malformed recording JSON punctuation.";
constexpr const char* unpairedSurrogateMessage = "Unpaired JSON surrogate.";
} // namespace

void RecordingJsonParser::skipWhitespace()
{
    while (position < input.size() && isWhitespace(input[position]))
        ++position;
}

void RecordingJsonParser::expect(char punctuation)
{
    skipWhitespace();
    if (atEnd() || input[position] != punctuation)
        refuse(punctuationMessage);
    ++position;
}

// On a mismatch only whitespace has been skipped, so the caller can go on to parse a value from
// the same place; expect throws in that case instead.
bool RecordingJsonParser::consume(char punctuation)
{
    skipWhitespace();
    if (atEnd() || input[position] != punctuation)
        return false;
    ++position;
    return true;
}

RecordingJsonValue RecordingJsonParser::parseValue(int level)
{
    // Tested before any descent, which also bounds the recursion. An array at level 16 may be
    // empty, but an element in it would be level 17 and is refused.
    if (level > recordingJsonMaxNesting)
        refuse("Recording JSON nesting exceeds 16 levels.");
    // Counts scalars and containers across the whole document; object keys go straight to
    // readString and are not counted.
    if (++valueCount > recordingJsonMaxValues)
        refuse("Recording JSON has excessive value count.");
    skipWhitespace();
    if (atEnd())
        refuse("Truncated recording JSON.");

    const char next = input[position];
    if (next == '"')
        return RecordingJsonValue(readString());
    if (next == '{') {
        ++position;
        return parseObject(level);
    }
    if (next == '[') {
        ++position;
        return parseArray(level);
    }
    // The byte after a literal is left for the enclosing rule to judge.
    const std::string_view rest = input.substr(position);
    if (matchesLiteral(rest, "null")) {
        position += 4;
        return RecordingJsonValue();
    }
    if (matchesLiteral(rest, "false")) {
        position += 5;
        return RecordingJsonValue(false);
    }
    if (matchesLiteral(rest, "true")) {
        position += 4;
        return RecordingJsonValue(true);
    }
    // Any other first byte ends up here, so input such as -1 or a misspelled literal is refused
    // with the message about nonnegative integers.
    return parseInteger();
}

// Starts just after the opening brace. Once a comma is read the loop demands another key, so a
// comma before the closing brace is refused.
RecordingJsonValue RecordingJsonParser::parseObject(int level)
{
    RecordingJsonObject object;
    skipWhitespace();
    if (!atEnd() && input[position] == '}') {
        ++position;
        return RecordingJsonValue(std::move(object));
    }
    for (;;) {
        std::string key = readString();
        if (object.find(key) != object.end())
            refuse("Duplicate recording JSON key.");
        // Tested before the new member is added: an object of 32 fields is accepted, and a 33rd
        // key is refused before its value is parsed.
        if (object.size() >= recordingJsonMaxObjectFields)
            refuse("Too many recording object fields.");
        expect(':');
        RecordingJsonValue member = parseValue(level + 1);
        object.emplace(std::move(key), std::move(member));

        skipWhitespace();
        if (atEnd())
            refuse(punctuationMessage);
        const char next = input[position++];
        if (next == '}')
            return RecordingJsonValue(std::move(object));
        if (next != ',')
            refuse(punctuationMessage);
    }
}

RecordingJsonValue RecordingJsonParser::parseArray(int level)
{
    RecordingJsonArray array;
    if (consume(']'))
        return RecordingJsonValue(std::move(array));
    for (;;) {
        array.push_back(parseValue(level + 1));
        skipWhitespace();
        if (!atEnd() && input[position] == ']') {
            ++position;
            return RecordingJsonValue(std::move(array));
        }
        expect(',');
        // Runs only after a comma, so a full array may still close, while a comma that promises
        // one more element is refused.
        if (array.size() >= recordingJsonMaxArrayItems)
            refuse("Recording JSON array exceeds its item limit.");
    }
}

RecordingJsonValue RecordingJsonParser::parseInteger()
{
    const std::size_t start = position;
    if (atEnd() || !isDigit(input[position]))
        refuse("Recording numbers must be nonnegative exact integer tokens.");

    std::uint64_t value = 0;
    while (!atEnd() && isDigit(input[position])) {
        const auto digit = static_cast<std::uint64_t>(input[position] - '0');
        // Tests value * 10 + digit against the maximum before computing it, so nothing can
        // overflow. With value 900719925474099, digit 1 gives the bound 900719925474099 and
        // passes; digit 2 gives 900719925474098 and is refused.
        if (value > (recordingJsonMaxInteger - digit) / 10)
            refuse("Recording integer exceeds the exact JSON range.");
        value = value * 10 + digit;
        ++position;
    }
    // A single 0 is valid; 07 and 00 are not, which leaves one spelling for each number.
    if (position - start > 1 && input[start] == '0')
        refuse("Leading zero in recording JSON integer.");
    // Gives 1.5 and 1e3 their own message. Any other byte after the digits is left to the caller.
    if (!atEnd() && (input[position] == '.' || input[position] == 'e' || input[position] == 'E'))
        refuse("Recording JSON requires integer tokens without exponents or fractions.");
    return RecordingJsonValue(value);
}

std::string RecordingJsonParser::readString()
{
    expect('"');
    std::string out;
    for (;;) {
        if (atEnd())
            refuse("Unterminated recording JSON string.");
        const char byte = input[position++];
        if (byte == '"') {
            // Checked once on the complete text, because a multi-byte sequence arrives one byte at
            // a time and is incomplete in between.
            if (!isValidUtf8(out))
                refuse("Invalid UTF-8 in recording JSON.");
            return out;
        }
        // The cast matters where char is signed: bytes from 0x80 up would be negative and be
        // mistaken for control characters.
        if (static_cast<unsigned char>(byte) < 0x20)
            refuse("Unescaped control character in recording JSON.");
        if (byte == '\\')
            appendEscape(out);
        else
            out.push_back(byte);
        if (out.size() > recordingJsonMaxStringBytes)
            refuse("Recording JSON string exceeds its maximum field size.");
    }
}

void RecordingJsonParser::appendEscape(std::string& out)
{
    if (atEnd())
        refuse("Truncated recording JSON escape.");
    const char selector = input[position++];
    switch (selector) {
    case '"':
        out.push_back('"');
        return;
    case '/':
        out.push_back('/');
        return;
    case '\\':
        out.push_back('\\');
        return;
    case 'b':
        out.push_back('\b');
        return;
    case 'f':
        out.push_back('\f');
        return;
    case 'n':
        out.push_back('\n');
        return;
    case 'r':
        out.push_back('\r');
        return;
    case 't':
        out.push_back('\t');
        return;
    case 'u':
        break;
    default:
        refuse("Unknown recording JSON escape.");
    }

    std::uint32_t codePoint = readHex4();
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
        // position never exceeds input.size(), so the subtraction cannot wrap, and testing it
        // first keeps both index reads inside the input.
        if (input.size() - position < 2 || input[position] != '\\' || input[position + 1] != 'u')
            refuse(unpairedSurrogateMessage);
        position += 2;
        const std::uint32_t low = readHex4();
        if (low < 0xDC00 || low > 0xDFFF)
            refuse(unpairedSurrogateMessage);
        codePoint = 0x10000 + (codePoint - 0xD800) * 0x400 + (low - 0xDC00);
    } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
        refuse(unpairedSurrogateMessage);
    }
    appendUtf8(out, codePoint);
}

std::uint16_t RecordingJsonParser::readHex4()
{
    // Guards the four reads below, which index the view without a bounds check of their own.
    if (input.size() - position < 4)
        refuse("Truncated JSON Unicode escape.");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigitValue(input[position + i]);
        if (digit < 0)
            refuse("Invalid JSON Unicode escape.");
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    position += 4;
    return static_cast<std::uint16_t>(value);
}

RecordingJsonValue parseRecordingJsonDocument(std::string_view bytes, std::size_t byteLimit)
{
    // An oversized document is refused before any of it is parsed.
    if (bytes.size() > byteLimit)
        refuse(byteLimitMessage);
    RecordingJsonParser parser(bytes);
    RecordingJsonValue value = parser.parseValue(1);
    // Whitespace after the value is allowed, which the newline at the end of a written document
    // needs; anything else is trailing data.
    parser.skipWhitespace();
    if (!parser.atEnd())
        refuse("Trailing data after recording JSON.");
    return value;
}

void RecordingJsonWriter::append(std::string_view bytes)
{
    // The first test keeps limit - bytes.size() from wrapping. With a limit of 10 and 8 bytes
    // written, 2 more fit exactly and 3 are refused, leaving the text as it was.
    if (bytes.size() > limit || out.size() > limit - bytes.size())
        refuse(byteLimitMessage);
    out.append(bytes);
}

void RecordingJsonWriter::writeInteger(std::uint64_t value)
{
    // 20 digits are enough for the largest 64-bit value.
    char digits[20];
    std::size_t count = 0;
    do {
        // Digits come lowest first, so the buffer fills from its end: 305 puts 5, 0, 3 at indexes
        // 19, 18, 17 and the text starts at 17. The do-while makes 0 yield one digit.
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    append(std::string_view(digits + sizeof digits - count, count));
}

void RecordingJsonWriter::writeString(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    append("\"");
    // Runs of bytes that need no escape are appended whole; each run, escape
    // and quote passes the same room test as it would byte by byte.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Bytes from 0x80 up stay in the run, so non-ASCII text is written raw and not as escapes.
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        append(bytes.substr(runStart, i - runStart));
        if (byte == '"')
            append("\\\"");
        else if (byte == '\\')
            append("\\\\");
        else {
            const char escape[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0x0F]};
            append(std::string_view(escape, sizeof escape));
        }
        runStart = i + 1;
    }
    // The remaining run may be empty; runStart is then bytes.size(), a start that substr permits.
    append(bytes.substr(runStart));
    append("\"");
}

void RecordingJsonWriter::writeObject(const RecordingJsonObject& object)
{
    append("{");
    bool first = true;
    // The map yields keys in sorted order, so equal objects give identical bytes however they were
    // built.
    for (const auto& [key, member] : object) {
        if (!first)
            append(",");
        first = false;
        writeString(key);
        append(":");
        writeValue(member);
    }
    append("}");
}

void RecordingJsonWriter::writeValue(const RecordingJsonValue& value)
{
    switch (value.kind()) {
    case RecordingJsonKind::null:
        append("null");
        return;
    case RecordingJsonKind::boolean:
        append(value.asBoolean() ? "true" : "false");
        return;
    case RecordingJsonKind::integer:
        writeInteger(value.asInteger());
        return;
    case RecordingJsonKind::string:
        writeString(value.asString());
        return;
    case RecordingJsonKind::array: {
        append("[");
        bool first = true;
        for (const RecordingJsonValue& element : value.asArray()) {
            if (!first)
                append(",");
            first = false;
            writeValue(element);
        }
        append("]");
        return;
    }
    case RecordingJsonKind::object:
        writeObject(value.asObject());
        return;
    }
}

std::string writeRecordingJsonDocument(const RecordingJsonValue& value, std::size_t byteLimit)
{
    RecordingJsonWriter writer(byteLimit);
    writer.writeValue(value);
    // The final newline counts towards the byte limit too.
    writer.append("\n");
    return writer.takeText();
}

bool isValidUtf8(std::string_view bytes)
{
    return isWellFormedUtf8(bytes);
}

} // namespace velmora
