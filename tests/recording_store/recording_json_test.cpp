/*
 * Exercises the JSON layer of the recording store from both sides: which texts the parser refuses
 * and with which message, where each limit lies, and which exact bytes the writer emits. Refusals
 * go through parseFailure, which turns a thrown RecordingStateError into its text so that tables
 * can pair an input with a message. Small builders produce documents just under or just over a
 * limit. The later tests build values by hand for the writer, then join parser and writer to show
 * that compact text survives a round trip unchanged.
 */
#include "recording_store/state/recording_json.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {
using namespace std::string_literals;

constexpr std::size_t stateLimit = recordingStateDocumentByteLimit;

// The fallback "(accepted)" equals no message in the tables, so an input that gets through by
// mistake fails the comparison and shows up as such.
std::string parseFailure(const std::string& input, std::size_t limit = stateLimit)
{
    return tests::refusalOf<RecordingStateError>([&] { parseRecordingJsonDocument(input, limit); }, "(accepted)");
}

// The innermost text counts as the first level, so the loop starts at 1 and adds levels - 1 pairs
// of brackets: nested(3) wraps "[]" twice and gives "[[[]]]".
std::string nested(int levels, const std::string& innermost = "[]")
{
    std::string text = innermost;
    for (int i = 1; i < levels; ++i)
        text = "[" + text + "]";
    return text;
}

// A count of 0 gives "[]" and 3 gives "[0,0,0]". One byte per number keeps even the arrays at the
// item limit far below the byte limit, so the item count is what gets tested.
std::string integerArray(std::size_t count)
{
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "0" : ",0";
    return text + "]";
}

// Numbering keeps the keys distinct, so the field limit is reached without tripping the duplicate
// check: 2 gives {"k0":0,"k1":1}.
std::string objectWithFields(int count)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

// The wording depends on what the parser was waiting for when it stopped. "[1," ends where a value
// must start and is truncated, while "[1" ends where a comma or bracket is due and is a
// punctuation error. Likewise "01.5" fails on its leading zero before the fraction is looked at.
TEST(RecordingJsonParser, RefusesEachBadInputWithTheFirstMessageInReadingOrder)
{
    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"", "Truncated recording JSON."},
        {" \t\r\n", "Truncated recording JSON."},
        {"[1,", "Truncated recording JSON."},
        {"{\"a\":", "Truncated recording JSON."},
        {"nullx", "Trailing data after recording JSON."},
        {"0x10", "Trailing data after recording JSON."},
        {"{} {}", "Trailing data after recording JSON."},
        {"\xEF\xBB\xBF{}", "Recording numbers must be nonnegative exact integer tokens."},
        {"\f{}", "Recording numbers must be nonnegative exact integer tokens."},
        {"-1", "Recording numbers must be nonnegative exact integer tokens."},
        {"+1", "Recording numbers must be nonnegative exact integer tokens."},
        {"NaN", "Recording numbers must be nonnegative exact integer tokens."},
        {"True", "Recording numbers must be nonnegative exact integer tokens."},
        {"nul", "Recording numbers must be nonnegative exact integer tokens."},
        {".5", "Recording numbers must be nonnegative exact integer tokens."},
        {"[1,]", "Recording numbers must be nonnegative exact integer tokens."},
        {"[,]", "Recording numbers must be nonnegative exact integer tokens."},
        {"9007199254740992", "Recording integer exceeds the exact JSON range."},
        {"18446744073709551616", "Recording integer exceeds the exact JSON range."},
        {"01", "Leading zero in recording JSON integer."},
        {"00", "Leading zero in recording JSON integer."},
        {"01.5", "Leading zero in recording JSON integer."},
        {"1.0", "Recording JSON requires integer tokens without exponents or fractions."},
        {"0.5", "Recording JSON requires integer tokens without exponents or fractions."},
        {"1e3", "Recording JSON requires integer tokens without exponents or fractions."},
        {"1E3", "Recording JSON requires integer tokens without exponents or fractions."},
        {"{\"a\":1,}", "Malformed recording JSON punctuation."},
        {"{\"a\" 1}", "Malformed recording JSON punctuation."},
        {"{\"a\":1 \"b\":2}", "Malformed recording JSON punctuation."},
        {"{\"a\":1", "Malformed recording JSON punctuation."},
        {"{a:1}", "Malformed recording JSON punctuation."},
        {"{", "Malformed recording JSON punctuation."},
        {"[1 2]", "Malformed recording JSON punctuation."},
        {"[1", "Malformed recording JSON punctuation."},
        {"[1}", "Malformed recording JSON punctuation."},
        {"{\"a\":1,\"a\":2}", "Duplicate recording JSON key."},
        {"{\"a\":1,\"\\u0061\":2}", "Duplicate recording JSON key."},
        {"\"abc", "Unterminated recording JSON string."},
        {"\"a\tb\"", "Unescaped control character in recording JSON."},
        {"\"a\nb\"", "Unescaped control character in recording JSON."},
        {"\"\\", "Truncated recording JSON escape."},
        {"\"\\x\"", "Unknown recording JSON escape."},
        {"\"\\U0041\"", "Unknown recording JSON escape."},
        {"\"\\'\"", "Unknown recording JSON escape."},
        {"\"\\u12", "Truncated JSON Unicode escape."},
        {"\"\\u00g0\"", "Invalid JSON Unicode escape."},
        {"\"\\ud83d\"", "Unpaired JSON surrogate."},
        {"\"\\ude00\"", "Unpaired JSON surrogate."},
        {"\"\\ud83d \\ude00\"", "Unpaired JSON surrogate."},
        {"\"\\ud83d\\u0041\"", "Unpaired JSON surrogate."},
        {"\"\\ud83d\\ud83d\"", "Unpaired JSON surrogate."},
        {"\"\\ud83d\\", "Unpaired JSON surrogate."},
        {"\"\\ud83d\\u12", "Truncated JSON Unicode escape."},
        {"\"\xC0\x80\"", "Invalid UTF-8 in recording JSON."},
        {"\"\xED\xA0\x80\"", "Invalid UTF-8 in recording JSON."},
        {"\"\xF4\x90\x80\x80\"", "Invalid UTF-8 in recording JSON."},
        {"\"\xFF\"", "Invalid UTF-8 in recording JSON."},
        // A raw control byte is reported before the UTF-8 test at the closing quote.
        {"\"\xFF\x01\"", "Unescaped control character in recording JSON."},
        {"\"" + std::string(4'097, 'a') + "\"", "Recording JSON string exceeds its maximum field size."},
        {"\"" + std::string(4'095, 'a') + "\\u00e9\"", "Recording JSON string exceeds its maximum field size."},
        {"{\"" + std::string(4'097, 'k') + "\":1}", "Recording JSON string exceeds its maximum field size."},
        {nested(17), "Recording JSON nesting exceeds 16 levels."},
        {"{\"a\":" + nested(16) + "}", "Recording JSON nesting exceeds 16 levels."},
        {objectWithFields(33), "Too many recording object fields."},
        {integerArray(28'673), "Recording JSON array exceeds its item limit."},
    };
    // Some inputs run to tens of kilobytes, hence only the first 60 bytes in the failure message.
    for (const Case& test : cases)
        EXPECT_EQ(parseFailure(test.input), test.message) << "input: " << test.input.substr(0, 60);
}

// Counterpart of the refusal table: 16 levels, 32 fields, 28,672 items and 4,096 string bytes pass
// here, and one more of each is refused there. Moving a limit means changing both tests.
TEST(RecordingJsonParser, AcceptsEveryLimitExactlyAtItsEdge)
{
    EXPECT_EQ(parseRecordingJsonDocument(nested(16), stateLimit).kind(), RecordingJsonKind::array);
    // This is 2^53 - 1; the next integer, 2^53, is in the refusal table.
    EXPECT_EQ(parseRecordingJsonDocument("9007199254740991", stateLimit).asInteger(), 9'007'199'254'740'991ULL);
    EXPECT_EQ(parseRecordingJsonDocument("0", stateLimit).asInteger(), 0u);
    EXPECT_EQ(parseRecordingJsonDocument(objectWithFields(32), stateLimit).asObject().size(), 32u);
    EXPECT_EQ(parseRecordingJsonDocument(integerArray(28'672), stateLimit).asArray().size(), 28'672u);

    // The same length is used as a value and as a key, because the string limit holds for both.
    const std::string longest(4'096, 'x');
    EXPECT_EQ(parseRecordingJsonDocument("\"" + longest + "\"", stateLimit).asString(), longest);
    EXPECT_EQ(parseRecordingJsonDocument("{\"" + longest + "\":null}", stateLimit).asObject().count(longest), 1u);
    EXPECT_EQ(parseRecordingJsonDocument("{}", stateLimit).asObject().size(), 0u);
    EXPECT_EQ(parseRecordingJsonDocument(" [ ] \r\n", stateLimit).asArray().size(), 0u);
}

TEST(RecordingJsonParser, CountsEveryValueAtEveryLevelButNotKeys)
{
    // 37 arrays of 28,339 zeros: 1 + 37 + 37 * 28,339 = 1,048,581 values; trimming
    // the last array to 28,334 zeros gives exactly 1,048,576.
    auto document = [](std::size_t lastCount) {
        std::string text = "[";
        for (int i = 0; i < 37; ++i) {
            if (i != 0)
                text += ",";
            // Each inner array stays below the 28,672 items allowed per array, so the total value
            // count is the only limit this document can hit.
            text += integerArray(i == 36 ? lastCount : 28'339);
        }
        return text + "]";
    };
    EXPECT_NO_THROW(parseRecordingJsonDocument(document(28'334), stateLimit));
    EXPECT_EQ(parseFailure(document(28'335)), "Recording JSON has excessive value count.");

    // Keys do not count: an object member adds one value, not two.
    std::string members = "[";
    // Here the arrays and the outer list make 1 + 37 + 36 * 28,339 + 28,332 = 1,048,574 values.
    // The object and its 0 add two and land exactly on 1,048,576; a counted key would be one too
    // many.
    for (int i = 0; i < 37; ++i) {
        if (i != 0)
            members += ",";
        members += integerArray(i == 36 ? 28'332 : 28'339);
    }
    members += ",{\"key\":0}]";
    EXPECT_NO_THROW(parseRecordingJsonDocument(members, stateLimit));
}

TEST(RecordingJsonParser, DocumentByteLimitCountsTheWholeInput)
{
    // The limit is an argument of the parser, so index and state documents take the same path with
    // different sizes.
    for (const std::size_t limit : {recordingIndexDocumentByteLimit, recordingStateDocumentByteLimit}) {
        // A string of spaces padded to the exact limit, final line feed included.
        std::string exact = "0" + std::string(limit - 2, ' ') + "\n";
        ASSERT_EQ(exact.size(), limit);
        EXPECT_EQ(parseRecordingJsonDocument(exact, limit).asInteger(), 0u);
        // A trailing space is legal after the value, so only the size check can refuse this text.
        exact.push_back(' ');
        EXPECT_EQ(parseFailure(exact, limit), "Recording JSON exceeds its byte limit.");
    }
    // Refused before parsing: the over-long text is not even JSON.
    EXPECT_EQ(parseFailure(std::string(131'073, '!'), recordingIndexDocumentByteLimit),
              "Recording JSON exceeds its byte limit.");
}

TEST(RecordingJsonParser, DecodesEscapesIntoUtf8Bytes)
{
    struct Case {
        std::string input;
        std::string decoded;
    };
    // The surrogate pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four
    // UTF-8 bytes. The s suffix on "\0" matters: without it the expected string would be empty
    // instead of holding one NUL. The last row shows that DEL and raw UTF-8 pass through
    // unchanged.
    const Case cases[] = {
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u00E9\"", "\xC3\xA9"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\u20ac\"", "\xE2\x82\xAC"},
        {"\"\\u0000\"", "\0"s},
        {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"/\\\b\f\n\r\t"},
        {"\"\x7F\xC3\xA9\"", "\x7F\xC3\xA9"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(parseRecordingJsonDocument(test.input, stateLimit).asString(), test.decoded) << test.input;
}

// A key that is a prefix of another comes first, and bytes compare as unsigned, so 0xC3 sorts
// after every ASCII letter.
TEST(RecordingJsonParser, KeepsObjectsInByteOrderOfTheirKeys)
{
    const RecordingJsonValue value =
        parseRecordingJsonDocument("{\"b\":1,\"\xC3\xA9\":2,\"ab\":3,\"a\":4}", stateLimit);
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.asObject())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b", "\xC3\xA9"}));
}

TEST(RecordingJsonWriter, WritesTheOneCompactFormWithSortedKeys)
{
    RecordingJsonObject object;
    object.emplace("b", RecordingJsonValue(std::uint64_t{1}));
    object.emplace("a",
                   RecordingJsonValue(
                       RecordingJsonArray{RecordingJsonValue(true), RecordingJsonValue(), RecordingJsonValue("x/y")}));
    // Members were added as b, then a, yet a is written first. The slash stays unescaped and the
    // document ends in exactly one line feed.
    EXPECT_EQ(writeRecordingJsonDocument(RecordingJsonValue(object), stateLimit),
              "{\"a\":[true,null,\"x/y\"],\"b\":1}\n");

    EXPECT_EQ(writeRecordingJsonDocument(RecordingJsonValue(RecordingJsonArray{}), stateLimit), "[]\n");
    EXPECT_EQ(writeRecordingJsonDocument(RecordingJsonValue(RecordingJsonObject{}), stateLimit), "{}\n");
    EXPECT_EQ(writeRecordingJsonDocument(RecordingJsonValue(std::uint64_t{0}), stateLimit), "0\n");
    EXPECT_EQ(writeRecordingJsonDocument(RecordingJsonValue(std::uint64_t{9'007'199'254'740'991ULL}), stateLimit),
              "9007199254740991\n");
    EXPECT_EQ(writeRecordingJsonDocument(RecordingJsonValue(false), stateLimit), "false\n");
}

TEST(RecordingJsonWriter, EscapesOnlyQuotesBackslashesAndControlBytes)
{
    const std::string raw = "q\"b\\t\tn\n\x1F\x7F/\xC3\xA9"s + '\0';
    EXPECT_EQ(writeRecordingJsonDocument(RecordingJsonValue(raw), stateLimit),
              "\"q\\\"b\\\\t\\u0009n\\u000a\\u001f\x7F/\xC3\xA9\\u0000\"\n");
    // An escaped tab read back is written as the six bytes \u0009.
    const RecordingJsonValue tab = parseRecordingJsonDocument("\"\\t\"", stateLimit);
    EXPECT_EQ(writeRecordingJsonDocument(tab, stateLimit), "\"\\u0009\"\n");
}

TEST(RecordingJsonWriter, RefusesToGrowBeyondTheLimitFinalLineFeedIncluded)
{
    const RecordingJsonValue value(std::string(10, 'a')); // 12 bytes written, 13 with the line feed
    EXPECT_EQ(writeRecordingJsonDocument(value, 13).size(), 13u);
    // Limit 12 has room for the value but not for the line feed, 5 runs out inside the string and
    // 0 allows no byte at all.
    for (const std::size_t limit : {std::size_t{12}, std::size_t{5}, std::size_t{0}}) {
        try {
            writeRecordingJsonDocument(value, limit);
            // FAIL records the failure and returns from the test, so the handler below does not
            // hide it.
            FAIL() << "written under limit " << limit;
        } catch (const RecordingStateError& error) {
            EXPECT_STREQ(error.what(), "Recording JSON exceeds its byte limit.");
        }
    }
    // The writer never holds more than its limit, escapes counted whole.
    RecordingJsonWriter writer(7);
    // Complete output would take 1 + 2 + 6 + 1 = 10 bytes. After the opening quote and "ab" there
    // are 3, and the six-byte escape for the line feed would reach 9, past the limit of 7.
    EXPECT_THROW(writer.writeString("ab\n"), RecordingStateError);
    EXPECT_LE(writer.text().size(), 7u);
}

TEST(RecordingJsonDocument, RoundTripsValuesByteForByte)
{
    // Has to be in the writer's own form already, with sorted keys (the empty one first), no
    // spaces, lower-case hex and a final line feed; otherwise the byte comparison could not hold.
    const std::string compact =
        "{\"\":[],\"a\":{\"nested\":[0,1,9007199254740991,\"\\u0000\\u001f\\\"\\\\\"]},\"b\":null,\"c\":true}\n";
    const RecordingJsonValue value = parseRecordingJsonDocument(compact, stateLimit);
    EXPECT_EQ(writeRecordingJsonDocument(value, stateLimit), compact);

    const std::string spaced =
        "{ \"c\" : true , \"b\":null,\"a\":{\"nested\":[0, 1,9007199254740991,\"\\u0000\\u001F\\\"\\\\\"]}"
        ",\"\":[ ]}\r\n";
    EXPECT_EQ(parseRecordingJsonDocument(spaced, stateLimit), value);
    EXPECT_EQ(writeRecordingJsonDocument(parseRecordingJsonDocument(spaced, stateLimit), stateLimit), compact);
}

TEST(RecordingJsonUtf8, FollowsRfc3629)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    // Valid rows sit on the range edges: U+0080, U+07FF, U+0800, U+D7FF and U+E000 on either side
    // of the surrogates, U+10000 and U+10FFFF. The invalid rows are overlong forms, encoded
    // surrogates, values above U+10FFFF, stray or missing continuation bytes, and lead bytes
    // followed by something else.
    const Case cases[] = {
        {"", true},
        {"plain ascii \x7F"s + '\0', true},
        {"\xC2\x80", true},
        {"\xDF\xBF", true},
        {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},
        {"\xEE\x80\x80", true},
        {"\xF0\x90\x80\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},
        {"\xED\xA0\x80", false},
        {"\xED\xBF\xBF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},
        {"\xC3", false},
        {"\xE2\x82", false},
        {"\xC3\x28", false},
        {"\xE2\x28\xA1", false},
    };
    // PrintToString escapes the bytes, which keeps malformed sequences readable in the failure
    // message.
    for (const Case& test : cases)
        EXPECT_EQ(isValidUtf8(test.bytes), test.valid) << testing::PrintToString(test.bytes);
}

TEST(RecordingJsonParser, ParserPiecesFollowTheirContracts)
{
    // The calls share one read position, so their order matters. The failed consume must leave the
    // colon for the next call, and the space before it is skipped without being asked for. After
    // that the parser stands at x, which suits neither expect(',') nor readString.
    RecordingJsonParser parser(" : x \"\\u00e9\\u0041\" ");
    EXPECT_FALSE(parser.consume(','));
    EXPECT_TRUE(parser.consume(':'));
    try {
        parser.expect(',');
        FAIL() << "expect accepted another byte";
    } catch (const RecordingStateError& error) {
        EXPECT_STREQ(error.what(), "Malformed recording JSON punctuation.");
    }
    EXPECT_THROW(parser.readString(), RecordingStateError); // 'x' opens no string

    // Both digit cases are mixed on purpose, and atEnd confirms that exactly four digits were
    // taken.
    RecordingJsonParser hex("BEeF");
    EXPECT_EQ(hex.readHex4(), 0xBEEF);
    EXPECT_TRUE(hex.atEnd());
}
} // namespace
} // namespace velmora
