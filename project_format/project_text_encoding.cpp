/*
 * Reads and writes the single fields that project records are made of, and computes the length of
 * a written field without writing it. A reader skips leading whitespace, takes one field and
 * leaves the byte after it unread, so that the separator check or the next reader can judge it.
 * Tokens come straight from the stream buffer, while signed, 32-bit and floating-point numbers use
 * the stream's own extraction and so depend on its locale. The size functions mirror the writers
 * and must change together with them.
 */
#include "project_format/project_text_encoding.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <streambuf>

namespace velmora {
namespace {
constexpr std::size_t keywordTokenWidth = 64;
// One more than the 20 digits of the largest 64-bit value, 18446744073709551615, so an overlong
// token shows up as 21 bytes instead of being cut to a plausible 20.
constexpr std::size_t unsignedTokenWidth = 21;

bool isProjectWhitespace(int byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

void skipWhitespace(std::istream& in)
{
    // Peeking at the buffer instead of extracting from the stream leaves the stream's state flags
    // alone when the text ends here.
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        const int byte = buffer->sgetc();
        if (byte == std::char_traits<char>::eof() || !isProjectWhitespace(byte))
            return;
        buffer->sbumpc();
    }
}

// Skips whitespace, then reads up to maxBytes bytes that are not whitespace.
std::string readToken(std::istream& in, std::size_t maxBytes)
{
    skipWhitespace(in);
    std::string token;
    std::streambuf* buffer = in.rdbuf();
    while (token.size() < maxBytes) {
        const int byte = buffer->sgetc();
        if (byte == std::char_traits<char>::eof() || isProjectWhitespace(byte))
            break;
        token.push_back(static_cast<char>(buffer->sbumpc()));
    }
    return token;
}

[[noreturn]] void throwInvalidValue()
{
    throwRuntimeError("Damaged project: invalid or missing value.");
}

// Parses into a local first, so the destination keeps its old value when the number is malformed
// or out of range. The separator check catches what extraction leaves behind: for an integer
// field, "12.5" yields 12 and is then refused at the point.
template <typename Value>
void readNumber(std::istream& in, Value& destination)
{
    Value value{};
    if (!(in >> value))
        throwInvalidValue();
    requireFieldSeparator(in);
    destination = value;
}

// The writer never puts a sign before an unsigned field; refuse one rather than wrap.
void refuseSign(std::istream& in)
{
    skipWhitespace(in);
    const int byte = in.rdbuf()->sgetc();
    if (byte == '-' || byte == '+')
        throwInvalidValue();
}
} // namespace

void throwRuntimeError(const std::string& text)
{
    throw std::runtime_error(text);
}

void throwUnless(bool condition, const std::string& text)
{
    if (!condition)
        throwRuntimeError(text);
}

void throwUnless(bool condition, const char* text)
{
    if (!condition)
        throwRuntimeError(text);
}

void expectKeyword(std::istream& in, std::string_view keyword)
{
    const std::string token = readToken(in, keywordTokenWidth);
    if (token.empty() || token != keyword)
        throwRuntimeError("Damaged project: expected '" + std::string(keyword) + "'.");
}

std::int64_t readBoundedCount(std::istream& in, std::string_view keyword, std::int64_t bound)
{
    expectKeyword(in, keyword);
    std::int64_t count = 0;
    readInt64(in, count);
    // Checked before the count is returned, so callers can size a list from it without meeting a
    // negative or unbounded number.
    if (count < 0 || count > bound)
        throwRuntimeError("Damaged project: excessive or negative item count.");
    return count;
}

std::int64_t readItemCount(std::istream& in, std::string_view keyword, std::int64_t bound)
{
    return readBoundedCount(in, keyword, bound);
}

void readCompanionCount(std::istream& in, std::string_view keyword, std::int64_t bound, std::size_t listSize,
                        const char* mismatch)
{
    if (readItemCount(in, keyword, bound) != static_cast<std::int64_t>(listSize))
        throwRuntimeError(mismatch);
}

void readInt32(std::istream& in, std::int32_t& destination)
{
    readNumber(in, destination);
}

void readUInt32(std::istream& in, std::uint32_t& destination)
{
    refuseSign(in);
    readNumber(in, destination);
}

void readInt64(std::istream& in, std::int64_t& destination)
{
    readNumber(in, destination);
}

void readFloat(std::istream& in, float& destination)
{
    readNumber(in, destination);
}

void readDouble(std::istream& in, double& destination)
{
    readNumber(in, destination);
}

// Takes plain decimal digits only, with no sign. The token already ends at whitespace or at the
// end of the text, so no separator check is needed. A 20-digit token can still be too large:
// 99999999999999999999 passes the digit test and is refused as an overflow.
void readUnsignedNumber(std::istream& in, std::uint64_t& destination)
{
    const std::string token = readToken(in, unsignedTokenWidth);
    if (token.empty() || token.size() > 20)
        throwRuntimeError("Damaged project: invalid unsigned number.");
    for (char digit : token)
        if (digit < '0' || digit > '9')
            throwRuntimeError("Damaged project: invalid unsigned number.");
    std::uint64_t value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value, 10);
    if (result.ec == std::errc::result_out_of_range)
        throwRuntimeError("Damaged project: unsigned integer overflow.");
    if (result.ec != std::errc() || result.ptr != token.data() + token.size())
        throwRuntimeError("Damaged project: invalid unsigned number.");
    destination = value;
}

void readBoolean(std::istream& in, bool& destination)
{
    std::int32_t value = 0;
    readInt32(in, value);
    // The unsigned comparison also refuses negative numbers, since -1 becomes 4294967295.
    if (static_cast<std::uint32_t>(value) >= 2)
        throwRuntimeError("Damaged project: invalid boolean.");
    destination = value == 1;
}

void requireFieldSeparator(std::istream& in)
{
    const int byte = in.rdbuf()->sgetc();
    if (byte == std::char_traits<char>::eof() || isProjectWhitespace(byte))
        return;
    throwRuntimeError("Damaged project: fields must be separated by whitespace.");
}

void readQuotedText(std::istream& in, std::string& destination, std::size_t limit, bool check)
{
    skipWhitespace(in);
    std::streambuf* buffer = in.rdbuf();
    if (buffer->sgetc() != '"')
        throwRuntimeError("Damaged project: expected quoted text.");
    buffer->sbumpc();
    destination.clear();

    const auto append = [&](const char* bytes, std::size_t count) {
        // The destination never grows past the limit, so this subtraction cannot wrap.
        if (count > limit - destination.size())
            throwRuntimeError("Damaged project: quoted field exceeds its " + std::to_string(limit) + " byte limit.");
        destination.append(bytes, count);
    };
    // Runs up to each double quote come whole from the stream; a backslash before
    // a byte takes that byte literally, so a run ending in a lone backslash ended
    // at an escaped quote and the text goes on.
    std::string run;
    for (;;) {
        run.clear();
        std::getline(in, run, '"');
        // getline sets the end flag only when it ran out of text before meeting a quote. It may
        // set the fail flag as well, which is cleared so that the missing quote is reported below
        // with its own message.
        const bool foundQuote = !in.eof();
        in.clear(in.rdstate() & ~std::ios_base::failbit);
        bool escapedQuote = false;
        std::size_t position = 0;
        // Only a first run may be swapped in, because later runs must be appended to what is
        // already there. The run is empty afterwards, so the loop below is skipped.
        if (foundQuote && destination.empty() && run.find('\\') == std::string::npos && run.size() <= limit) {
            destination.swap(run); // the common case: one run without escapes
            position = destination.size();
            run.clear();
        }
        while (position < run.size()) {
            const std::size_t backslash = run.find('\\', position);
            const std::size_t plainEnd = backslash == std::string::npos ? run.size() : backslash;
            append(run.data() + position, plainEnd - position);
            if (backslash == std::string::npos)
                break;
            if (backslash + 1 == run.size()) {
                if (!foundQuote)
                    throwRuntimeError("Damaged project: unterminated text escape.");
                // The quote that getline consumed belongs to the text and is added after the loop.
                escapedQuote = true;
                break;
            }
            append(run.data() + backslash + 1, 1);
            position = backslash + 2;
        }
        if (!foundQuote)
            throwRuntimeError("Damaged project: unterminated text.");
        if (escapedQuote) {
            append("\"", 1);
            continue;
        }
        // Runs on the unescaped text, so the escapes do not count towards the limit.
        if (check)
            checkProjectTextField(destination, limit);
        requireFieldSeparator(in);
        return;
    }
}

void writeRecordStart(std::ostream& out, std::string_view keyword)
{
    out.put('\n');
    out.write(keyword.data(), static_cast<std::streamsize>(keyword.size()));
}

// Writes unescaped stretches in one piece and puts a backslash before each quote or backslash. For
// a"b the pieces are a, then the backslash, then "b. Other bytes, line breaks included, are
// written as they are.
void writeQuotedText(std::ostream& out, std::string_view text)
{
    out.put('"');
    std::size_t runStart = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char byte = text[index];
        if (byte != '"' && byte != '\\')
            continue;
        out.write(text.data() + runStart, static_cast<std::streamsize>(index - runStart));
        out.put('\\');
        runStart = index; // the escaped byte itself starts the next run
    }
    out.write(text.data() + runStart, static_cast<std::streamsize>(text.size() - runStart));
    out.put('"');
}

void writeTextField(std::ostream& out, std::string_view text)
{
    out.put(' ');
    writeQuotedText(out, text);
}

void writeIntegerField(std::ostream& out, std::int64_t value)
{
    // The longest values take 20 characters (-9223372036854775808), so the conversion cannot run
    // out of room and its error code is not checked.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.put(' ');
    out.write(digits, result.ptr - digits);
}

void writeUnsignedField(std::ostream& out, std::uint64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.put(' ');
    out.write(digits, result.ptr - digits);
}

void writeBooleanField(std::ostream& out, bool value)
{
    out.put(' ');
    out.put(value ? '1' : '0');
}

namespace {
// The 17-digit general form into `digits`; returns its length.
std::size_t formatDouble(double value, char (&digits)[40]) noexcept
{
    // Seventeen significant digits are enough to read back the same double. The longest result,
    // with sign, point and a three-digit exponent, has 24 characters and fits the 40-byte array.
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 17);
    return static_cast<std::size_t>(result.ptr - digits);
}

// The digits std::to_chars writes for the value, counted two at a time.
std::uint64_t decimalDigits(std::uint64_t value) noexcept
{
    std::uint64_t count = 1;
    // For 12345 the value goes to 123 and then to 1 while the count goes from 1 to 5; the last
    // value is below 10, so the answer is 5.
    for (; value >= 100; value /= 100)
        count += 2;
    return count + (value >= 10 ? 1 : 0);
}
} // namespace

std::string formatProjectDouble(double value)
{
    char digits[40];
    return std::string(digits, formatDouble(value, digits));
}

void writeDoubleField(std::ostream& out, double value)
{
    char digits[40];
    const std::size_t length = formatDouble(value, digits);
    out.put(' ');
    out.write(digits, static_cast<std::streamsize>(length));
}

void writeFloatField(std::ostream& out, float value)
{
    // Widening is exact, so 0.1f is written as 0.10000000149011612. floatFieldSize must widen in
    // the same way to arrive at the same length.
    writeDoubleField(out, static_cast<double>(value));
}

void writeCountRecord(std::ostream& out, std::string_view keyword, std::uint64_t count)
{
    writeRecordStart(out, keyword);
    writeUnsignedField(out, count);
}

std::uint64_t quotedTextSize(std::string_view text)
{
    // Two delimiters, the bytes themselves and one backslash for each escaped byte: a"b takes 2 +
    // 3 + 1 = 6.
    std::uint64_t size = 2 + text.size();
    for (char byte : text)
        if (byte == '"' || byte == '\\')
            ++size;
    return size;
}

std::uint64_t recordStartSize(std::string_view keyword) noexcept
{
    // The 1 is the line break before the keyword.
    return 1 + keyword.size();
}

std::uint64_t textFieldSize(std::string_view text) noexcept
{
    return 1 + quotedTextSize(text);
}

std::uint64_t integerFieldSize(std::int64_t value) noexcept
{
    // The magnitude of the most negative value is taken in unsigned arithmetic.
    return value < 0 ? 2 + decimalDigits(0 - static_cast<std::uint64_t>(value))
                     : 1 + decimalDigits(static_cast<std::uint64_t>(value));
}

std::uint64_t unsignedFieldSize(std::uint64_t value) noexcept
{
    return 1 + decimalDigits(value);
}

// Most stored values are a handful of common ones; those skip the formatting.
std::uint64_t floatFieldSize(float value) noexcept
{
    // Negative zero compares equal to 0.0f but is written as "-0", so it takes 3 bytes with its
    // space instead of 2.
    if (value == 1.0f || value == 0.0f)
        return std::signbit(value) ? 3 : 2;
    char digits[40];
    return 1 + formatDouble(static_cast<double>(value), digits);
}
} // namespace velmora
