/*
 * Checks the text layer of the project format from both sides: quoted text, the field check,
 * numbers, item counts and keywords are read from in-memory streams, and records are written to
 * string streams. Most tests hand one literal text to one reader and compare the value, or the
 * exact sentence of the runtime_error it throws, so the wording of those messages is pinned too.
 * Case tables run through a loop in which an empty expected message means the input is accepted.
 * Written floating-point numbers are also read back and compared by bit pattern.
 */
#include "project_format/project_text_encoding.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>

namespace velmora {
namespace {
// The classic locale fixes the decimal point and digit grouping, so number parsing does not depend
// on a global locale set elsewhere in the process.
std::istringstream textStream(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return in;
}

// The message of the runtime_error that action throws, or "" when it throws nothing.
std::string failureOf(const std::function<void()>& action)
{
    return tests::refusalOf<std::runtime_error>(action, "");
}

// Each call reads from a fresh stream, so no position or error state carries over from an earlier
// expectation. Passing false for check turns off the UTF-8 check on the content, as the last
// expectation of QuotedTextFaults shows.
std::string readQuoted(const std::string& text, std::size_t limit, bool check = true)
{
    auto in = textStream(text);
    std::string value;
    readQuotedText(in, value, limit, check);
    return value;
}

TEST(ProjectTextEncoding, QuotedTextHonoursItsByteLimitCountingEscapesOnce)
{
    // The limit is inclusive: 65536 bytes pass, and the one extra y makes 65537 and is refused.
    const std::string full(65536, 'x');
    EXPECT_EQ(readQuoted('"' + full + '"', projectTextFieldLimit), full);
    EXPECT_EQ(failureOf([&] { readQuoted('"' + full + "y\"", projectTextFieldLimit); }),
              "Damaged project: quoted field exceeds its 65536 byte limit.");

    // 256 escaped quotes are 512 bytes of text but 256 bytes of field.
    std::string escaped;
    for (int index = 0; index < 256; ++index)
        escaped += "\\\"";
    EXPECT_EQ(readQuoted('"' + escaped + '"', markerTextLimit), std::string(256, '"'));
    // The message quotes the limit passed in, here 256, not one fixed number.
    EXPECT_EQ(failureOf([&] { readQuoted('"' + std::string(257, 'm') + '"', markerTextLimit); }),
              "Damaged project: quoted field exceeds its 256 byte limit.");
}

TEST(ProjectTextEncoding, QuotedTextKeepsRawBytesAndEscapesOnlyQuoteAndBackslash)
{
    EXPECT_EQ(readQuoted("\"\"", 10), "");
    // Whitespace before the opening quote is skipped, newline included, while a newline or tab
    // between the quotes is kept as content.
    EXPECT_EQ(readQuoted("  \n\"a\nb\tc\"\n", 10), "a\nb\tc");
    // The stream holds a backslash followed by the letter n. Unescaping drops the backslash and
    // keeps the next byte as it is, so the result is the letter, not a newline.
    EXPECT_EQ(readQuoted("\"\\n\"", 10), "n"); // no escape letters
    // Two escapes in a row, an escaped quote and an escaped backslash. The quote after them closes
    // the field, and the space before x satisfies the separator rule.
    EXPECT_EQ(readQuoted("\"\\\"\\\\\" x", 10), "\"\\");
    EXPECT_EQ(readQuoted("\"a\\\"b\\\"\"", 10), "a\"b\"");

    const std::string original = "a\"b\\c";
    std::ostringstream out;
    writeQuotedText(out, original);
    EXPECT_EQ(out.str(), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(out.str().size(), 9u); // seven bytes between the delimiters
    // The size function has to agree with what writeQuotedText emits: five bytes of content, two
    // added backslashes and two delimiters make nine.
    EXPECT_EQ(quotedTextSize(original), 9u);
    EXPECT_EQ(readQuoted(out.str(), 10), original);
}

TEST(ProjectTextEncoding, QuotedTextFaults)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // In the fourth and fifth cases the backslash takes the quote as content, so the closing quote
    // never comes. The NUL case passes its length, 5, because building a string from the bare
    // literal would stop at the NUL and test unterminated text instead.
    const Case cases[] = {
        {"abc", "Damaged project: expected quoted text."},
        {"", "Damaged project: expected quoted text."},
        {"\"abc", "Damaged project: unterminated text."},
        {"\"abc\\", "Damaged project: unterminated text escape."},
        {"\"abc\\\"", "Damaged project: unterminated text."},
        {"\"abc\\\"def", "Damaged project: unterminated text."},
        {"\"abc\"d", "Damaged project: fields must be separated by whitespace."},
        {std::string("\"\xC3\x28\""), "Project text must contain valid UTF-8."},
        {std::string("\"a\0b\"", 5), "Project text cannot contain NUL bytes."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { readQuoted(c.text, 100); }), c.message) << c.text;

    // Without the check a payload keeps any bytes.
    EXPECT_EQ(readQuoted(std::string("\"\xC3\x28\"", 4), 100, false), "\xC3\x28");
}

// The rules run as length, then NUL, then UTF-8. The five bytes 00 FF FF FF FF under limit 4 break
// all three and report the length. FF 00 breaks the last two and reports the NUL, although the bad
// byte comes first.
TEST(ProjectTextEncoding, TextCheckRunsItsRulesInOrder)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string message;
    };
    // The limit counts bytes, not characters: the two characters C3 A9 and E2 82 AC need a limit
    // of 5. The accepted cases at the end sit right beside refused ones, such as F4 8F BF BF for
    // U+10FFFF against F4 90 80 80 one code point above it.
    const Case cases[] = {
        {"", 0, ""},
        {"abcd", 4, ""},
        {"abcde", 4, "A project text field exceeds its 4 byte limit."},
        {std::string("\0\xFF\xFF\xFF\xFF", 5), 4, "A project text field exceeds its 4 byte limit."},
        {std::string("\xFF\0", 2), 4, "Project text cannot contain NUL bytes."},
        {"\xC3\x28", 4, "Project text must contain valid UTF-8."},
        {"\xC0\x80", 4, "Project text must contain valid UTF-8."}, // overlong NUL
        {"\xE0\x80\xAF", 4, "Project text must contain valid UTF-8."}, // overlong
        {"\xED\xA0\x80", 4, "Project text must contain valid UTF-8."}, // surrogate
        {"\xF4\x90\x80\x80", 4, "Project text must contain valid UTF-8."}, // above U+10FFFF
        {"\xF5\x80\x80\x80", 4, "Project text must contain valid UTF-8."},
        {"\xE2\x82", 4, "Project text must contain valid UTF-8."}, // cut off
        {"\x80", 4, "Project text must contain valid UTF-8."},
        {"\xC3\xA9\xE2\x82\xAC", 5, ""}, // é €
        {"\xF0\x9F\x8E\xB5", 4, ""}, // U+1F3B5
        {"\xED\x9F\xBF\xEE\x80\x80", 6, ""}, // U+D7FF U+E000
        {"\xF4\x8F\xBF\xBF", 4, ""}, // U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { checkProjectTextField(c.text, c.limit); }), c.message);
}

// The second argument is a byte offset into the text. The result is the length of the sequence
// starting there, or 0 when no complete valid sequence does.
TEST(ProjectTextEncoding, Utf8SequenceLengthJudgesOneSequence)
{
    EXPECT_EQ(utf8SequenceLength("a", 0), 1);
    // The x after the sequence is not counted, and need not be another multi-byte sequence.
    EXPECT_EQ(utf8SequenceLength("\xC3\xA9x", 0), 2);
    EXPECT_EQ(utf8SequenceLength("x\xE2\x82\xAC", 1), 3);
    EXPECT_EQ(utf8SequenceLength("\xF0\x9F\x8E\xB5", 0), 4);
    // The lead byte F0 asks for four bytes and only three are there; a cut sequence gives 0, not
    // the number of bytes present.
    EXPECT_EQ(utf8SequenceLength("\xF0\x9F\x8E", 0), 0);
    // C1 BF would decode to U+007F, which fits in one byte, so it is an overlong form and is
    // refused.
    EXPECT_EQ(utf8SequenceLength("\xC1\xBF", 0), 0);
    EXPECT_EQ(utf8SequenceLength("\xA9", 0), 0);
    // An offset equal to the size is allowed and gives 0, so a caller can ask at the end of the
    // text.
    EXPECT_EQ(utf8SequenceLength("a", 1), 0);
}

TEST(ProjectTextEncoding, NumberFieldsRefuseBadFormsWithTheirSentences)
{
    const std::string invalidValue = "Damaged project: invalid or missing value.";
    const std::string separator = "Damaged project: fields must be separated by whitespace.";
    const std::string invalidUnsigned = "Damaged project: invalid unsigned number.";
    using Reader = std::function<void(std::istream&)>;
    // The readers take different output types, so each is wrapped in one common signature for the
    // table. The values read are dropped here; only the message matters.
    const Reader int32 = [](std::istream& in) {
        std::int32_t v;
        readInt32(in, v);
    };
    const Reader uint32 = [](std::istream& in) {
        std::uint32_t v;
        readUInt32(in, v);
    };
    const Reader int64 = [](std::istream& in) {
        std::int64_t v;
        readInt64(in, v);
    };
    const Reader float32 = [](std::istream& in) {
        float v;
        readFloat(in, v);
    };
    const Reader float64 = [](std::istream& in) {
        double v;
        readDouble(in, v);
    };
    const Reader uint64 = [](std::istream& in) {
        std::uint64_t v;
        readUnsignedNumber(in, v);
    };
    const Reader boolean = [](std::istream& in) {
        bool v;
        readBoolean(in, v);
    };
    struct Case {
        const char* name;
        Reader reader;
        std::string text;
        std::string message;
    };
    // A number that parses but runs straight into other characters gives the separator message:
    // int32 reads 12 from 12.5 and stops at the dot. The 64-bit unsigned reader is stricter. It
    // takes digits only and at most 20 of them, so 21 zeros fail while 20 pass. Since
    // 99999999999999999999 also has 20 digits, overflow needs its own check.
    const Case cases[] = {
        {"int32", int32, "12abc", separator},
        {"int32", int32, "12.5", separator},
        {"int32", int32, "2147483648", invalidValue},
        {"int32", int32, "-2147483648 ", ""},
        {"int32", int32, "", invalidValue},
        {"int32", int32, "x", invalidValue},
        {"uint32", uint32, "4294967295", ""},
        {"uint32", uint32, "4294967296", invalidValue},
        {"uint32", uint32, "-1", invalidValue},
        {"int64", int64, "1e5", separator},
        {"int64", int64, "9223372036854775808", invalidValue},
        {"int64", int64, "-9223372036854775808", ""},
        {"float", float32, "12abc", separator},
        {"float", float32, "1e39", invalidValue},
        {"float", float32, "inf", invalidValue},
        {"double", float64, "nan", invalidValue},
        {"double", float64, "1e400", invalidValue},
        {"double", float64, "  \n-2.5e-3\t", ""},
        {"uint64", uint64, "-1", invalidUnsigned},
        {"uint64", uint64, "+1", invalidUnsigned},
        {"uint64", uint64, "1.0", invalidUnsigned},
        {"uint64", uint64, "", invalidUnsigned},
        {"uint64", uint64, std::string(21, '0'), invalidUnsigned},
        {"uint64", uint64, std::string(20, '0'), ""},
        {"uint64", uint64, "18446744073709551615", ""},
        {"uint64", uint64, "18446744073709551616", "Damaged project: unsigned integer overflow."},
        {"uint64", uint64, "99999999999999999999", "Damaged project: unsigned integer overflow."},
        {"bool", boolean, "2", "Damaged project: invalid boolean."},
        {"bool", boolean, "-1", "Damaged project: invalid boolean."},
        {"bool", boolean, "1x", separator},
        {"bool", boolean, "0", ""},
    };
    for (const Case& c : cases) {
        // A new stream for each case keeps the failed state of one refusal from reaching the next
        // case.
        auto in = textStream(c.text);
        EXPECT_EQ(failureOf([&] { c.reader(in); }), c.message) << c.name << " '" << c.text << "'";
    }
}

TEST(ProjectTextEncoding, UnsignedAndBooleanValuesReadBack)
{
    // Four fields come from one stream, so each reader must leave it where the next can start.
    // Leading zeros are accepted: 007 gives 7.
    auto in = textStream("18446744073709551615 1 0 007");
    std::uint64_t big = 0;
    // Both flags start as the opposite of what is expected, so a reader that left its output
    // untouched would be noticed.
    bool first = false;
    bool second = true;
    std::uint64_t small = 0;
    readUnsignedNumber(in, big);
    readBoolean(in, first);
    readBoolean(in, second);
    readUnsignedNumber(in, small);
    EXPECT_EQ(big, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(small, 7u);
}

TEST(ProjectTextEncoding, ItemCountsAndKeywords)
{
    {
        auto in = textStream("notes 16");
        // The maximum is inclusive: 16 is accepted here and 17 is refused in the table below.
        EXPECT_EQ(readItemCount(in, "notes", 16), 16);
    }
    {
        auto in = textStream("notes -0");
        EXPECT_EQ(readItemCount(in, "notes", 16), 0);
    }
    struct Case {
        std::string text;
        std::string message;
    };
    // Keywords are case-sensitive and end only at whitespace, so a quote directly after notes
    // spoils the match. With notes alone the keyword passes and the missing count is what gets
    // reported.
    const Case cases[] = {
        {"notes 17", "Damaged project: excessive or negative item count."},
        {"notes -1", "Damaged project: excessive or negative item count."},
        {"notes", "Damaged project: invalid or missing value."},
        {"Notes 1", "Damaged project: expected 'notes'."},
        {"", "Damaged project: expected 'notes'."},
        {"notes\"x\" 1", "Damaged project: expected 'notes'."},
        {"notesx 1", "Damaged project: expected 'notes'."},
    };
    for (const Case& c : cases) {
        auto in = textStream(c.text);
        EXPECT_EQ(failureOf([&] { readItemCount(in, "notes", 16); }), c.message) << c.text;
    }
    // A token longer than any keyword never matches, even when it starts with one.
    auto in = textStream(std::string(64, 'k') + "k");
    EXPECT_EQ(failureOf([&] { expectKeyword(in, std::string(64, 'k')); }), "");
}

TEST(ProjectTextEncoding, NumbersWrittenWithSeventeenDigitsReadBackBitForBit)
{
    struct Case {
        double value;
        std::string text;
    };
    // Seventeen significant digits are enough to restore any double, which is why 0.1 shows its
    // trailing 1. The 0.7f entry shows what a float looks like once widened: its own value, not
    // the double nearest 0.7.
    const Case cases[] = {
        {120.0, "120"},
        {0.1, "0.10000000000000001"},
        {1e20, "1e+20"},
        {1e-5, "1.0000000000000001e-05"},
        {static_cast<double>(0.7f), "0.69999998807907104"},
        {-2.0, "-2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatProjectDouble(c.value), c.text);

    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937_64 random(20261214);
    std::vector<double> doubles = {0.0, -0.0, std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min()};
    std::vector<float> floats = {0.0f,
                                 -0.0f,
                                 0.7f,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::lowest()};
    for (int index = 0; index < 2000; ++index) {
        // Reinterpreting raw bits spreads the samples over the whole exponent range. Infinities
        // and NaNs are dropped because the number readers refuse them.
        const double d = std::bit_cast<double>(random());
        if (std::isfinite(d))
            doubles.push_back(d);
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(f))
            floats.push_back(f);
    }
    std::ostringstream out;
    for (double d : doubles)
        writeDoubleField(out, d);
    for (float f : floats)
        writeFloatField(out, f);
    // The values carry no labels, so these loops must read in the order of writing: the doubles
    // first, then the floats.
    auto in = textStream(out.str());
    for (double d : doubles) {
        double back = 0;
        readDouble(in, back);
        // Comparing bits tells -0.0 from 0.0, which an ordinary comparison treats as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << formatProjectDouble(d);
    }
    for (float f : floats) {
        float back = 0;
        readFloat(in, back);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << formatProjectDouble(f);
    }
}

// A record begins with its newline and each field with its space. The output therefore starts with
// a newline and ends without one.
TEST(ProjectTextEncoding, RecordsStartOnNewLinesWithSingleSpaces)
{
    std::ostringstream out;
    writeRecordStart(out, "send");
    writeTextField(out, "send-1");
    writeIntegerField(out, -5);
    writeUnsignedField(out, 18446744073709551615ull);
    writeBooleanField(out, true);
    writeFloatField(out, 0.5f);
    writeCountRecord(out, "sends", 0);
    EXPECT_EQ(out.str(), "\nsend \"send-1\" -5 18446744073709551615 1 0.5\nsends 0");
}
} // namespace
} // namespace velmora
