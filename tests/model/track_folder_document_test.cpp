// The folder document: the strict dialect's refusals with their sentences,
// its limits at the edge, the fixed layout of the writer and the round trip.

#include "model/folders/track_folder_document.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Kind = TrackFolderChild::Kind;

// 64 lowercase hex digits, the form the document accepts for its SHA-256. The tests that need a
// bad digest use 64 capital A's instead, so that only the letter case is wrong.
const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string drums = "6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f";

// Gives a distinct, well-formed lowercase UUID for each small number. The last group is number + 1
// in hex, so folderId(0) ends in 000000000001 and folderId(9) in 00000000000a.
std::string folderId(int number)
{
    // The fixed part is 24 characters and the last group 12, which makes 36, plus the terminating
    // NUL.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012x", number + 1);
    return text;
}

// A document with the given members in place of the defaults.
std::string documentText(const std::string& version = "1", const std::string& roots = "[]",
                         const std::string& folders = "[]", const std::string& collapsed = "[]",
                         const std::string& extra = "")
{
    // The arguments go in as raw JSON, not as quoted strings, which is what lets a case pass 1.0,
    // nul or an object where an array belongs. Text for extra has to bring its own leading comma,
    // because it lands directly before the closing brace.
    return "{\"format\":\"velmora.track-folders\",\"version\":" + version + ",\"baseSha256\":\"" + digest
        + "\",\"roots\":" + roots + ",\"folders\":" + folders + ",\"collapsed\":" + collapsed + extra + "}";
}

std::string readRefusal(const std::string& text)
{
    return tests::refusalOf<TrackFolderError>([&] { readTrackFolderDocument(text); });
}

// Builds a JSON array of count equal items: three times 0 gives [0,0,0], and a count of zero gives
// [].
std::string repeated(const std::string& item, std::size_t count)
{
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? "," : "") + item;
    return out + "]";
}

TEST(TrackFolderDocument, TheExampleIsWrittenByteForByteAndReadBackEqual)
{
    // The expected text is spelled out by hand instead of being taken from the writer, so a change
    // in key order, spacing or the final newline fails here even if reader and writer still agree
    // with each other.
    TrackFolderDocument document;
    document.baseSha256 = digest;
    document.state.roots = {{Kind::folder, drums}};
    document.state.folders = {{drums, "Drums", {}}};
    document.state.collapsed = {drums};
    const std::string expected = "{\"format\":\"velmora.track-folders\",\"version\":1,\"baseSha256\":\"" + digest
        + "\",\"roots\":[{\"kind\":\"folder\",\"id\":\"" + drums + "\"}],\"folders\":[{\"id\":\"" + drums
        + "\",\"name\":\"Drums\",\"children\":[]}],\"collapsed\":[\"" + drums + "\"]}\n";
    EXPECT_EQ(writeTrackFolderDocument(document), expected);
    EXPECT_EQ(readTrackFolderDocument(expected), document);
}

TEST(TrackFolderDocument, NestedFoldersWithAwkwardNamesRoundTrip)
{
    TrackFolderDocument document;
    document.baseSha256 = digest;
    // Eight nested folders, each holding a track and the next folder; names that need escaping.
    const std::vector<std::string> names = {"Line\nfeed",  "Quote \" and \\",  "Tab\there", "\x7f del",
                                            "caf\xc3\xa9", "\xf0\x9f\x8e\xb9", "/slash/",   "End"};
    document.state.roots = {{Kind::track, "root-track"}, {Kind::folder, folderId(0)}};
    // Folder i holds track "t" + i and then folder i + 1. The innermost, folder 7, has only its
    // track, so the chain ends at the eighth level, the deepest the state validation accepts.
    for (int i = 0; i < 8; ++i) {
        TrackFolder folder{folderId(i), names[static_cast<std::size_t>(i)], {{Kind::track, "t" + std::to_string(i)}}};
        if (i < 7)
            folder.children.push_back({Kind::folder, folderId(i + 1)});
        document.state.folders.push_back(folder);
    }
    // Inserted as 3 before 1 on purpose: the written array is expected in ascending identity
    // order, whatever order the folders were collapsed in.
    document.state.collapsed = {folderId(3), folderId(1)};
    const std::string text = writeTrackFolderDocument(document);
    EXPECT_NE(text.find("\"Line\\u000afeed\""), std::string::npos);
    EXPECT_NE(text.find("\"Quote \\\" and \\\\\""), std::string::npos);
    EXPECT_NE(text.find("\"Tab\\u0009here\""), std::string::npos);
    EXPECT_NE(text.find("[\"" + folderId(1) + "\",\"" + folderId(3) + "\"]"), std::string::npos);
    EXPECT_EQ(readTrackFolderDocument(text), document);
    // Whitespace between tokens and after the document is accepted; the field order does not matter.
    const std::string spaced = "\r\n\t { \"collapsed\" : [ ] , \"folders\":[],\"roots\":[ ],\"baseSha256\":\"" + digest
        + "\",\"version\" :1,\"format\":\"velmora.track-folders\"}  \n\n";
    // Comparing the digest is enough to show that the fields were found by name, since every list
    // in this text is empty.
    EXPECT_EQ(readTrackFolderDocument(spaced).baseSha256, digest);
}

TEST(TrackFolderDocument, ReaderRefusesWithTheSentenceOfTheFirstBrokenRule)
{
    // A valid entry on its own. Listing it twice in the roots breaks just the rule that a track
    // has one place.
    const std::string child = "{\"kind\":\"track\",\"id\":\"a\"}";
    // The sentence is compared whole, so a text refused for some other reason than the intended
    // one also fails.
    struct Case {
        std::string text;
        std::string expected;
    };
    // An object with too many or too few fields is reported as having an unknown field, even when
    // it is empty; six fields with one misspelled give the missing-field sentence instead.
    // Anything that is no other JSON token, such as nul, is reported as a bad number.
    // 9007199254740992 is 2^53, one above the largest integer in the exact JSON range. The
    // duplicate collapse case names a folder that exists, as otherwise the missing-folder rule
    // could answer. The megabyte of spaces shows that the size is checked before the content,
    // since blank text alone counts as truncated.
    const std::vector<Case> cases = {
        {"", "Truncated folder JSON."},
        {"   ", "Truncated folder JSON."},
        {"{}", "Unknown folder document field."},
        {"[]", "Wrong folder JSON field type."},
        {documentText() + "x", "Trailing data after folder JSON."},
        {documentText("1", "[]", "[]", "[]", ",\"extra\":1"), "Unknown folder document field."},
        {"{\"format\":\"velmora.track-folders\",\"version\":1,\"baseSha256\":\"" + digest
             + "\",\"roots\":[],\"folders\":[],\"collapse\":[]}",
         "Missing folder JSON field."},
        {documentText("\"1\""), "Wrong folder JSON field type."},
        {documentText("2"), "Unsupported track folder format or version."},
        {documentText("1.0"), "Folder JSON requires integer tokens without exponents or fractions."},
        {documentText("1e0"), "Folder JSON requires integer tokens without exponents or fractions."},
        {documentText("01"), "Leading zero in folder JSON integer."},
        {documentText("-1"), "Folder numbers must be nonnegative exact integer tokens."},
        {documentText("nul"), "Folder numbers must be nonnegative exact integer tokens."},
        {documentText("9007199254740992"), "Folder integer exceeds the exact JSON range."},
        {documentText("true"), "Wrong folder JSON field type."},
        {"{\"format\":\"velmora.track-folders\",\"version\":1,\"baseSha256\":\"" + std::string(64, 'A')
             + "\",\"roots\":[],\"folders\":[],\"collapsed\":[]}",
         "Invalid folder document SHA-256."},
        {"{\"format\":\"velmora.track-folder\",\"version\":1,\"baseSha256\":\"" + digest
             + "\",\"roots\":[],\"folders\":[],\"collapsed\":[]}",
         "Unsupported track folder format or version."},
        {documentText("1", "[{\"kind\":\"track\",\"id\":\"a\",\"x\":1}]"), "Unknown folder child field."},
        {documentText("1", "[{\"kind\":\"Track\",\"id\":\"a\"}]"), "Unknown folder child kind."},
        {documentText("1", "[1]"), "Wrong folder JSON field type."},
        {documentText("1", "{}"), "Wrong folder JSON field type."},
        {documentText("1", "[]", "[{\"id\":\"" + drums + "\",\"name\":\"x\"}]"), "Unknown folder field."},
        {documentText("1", "[]", "[]", "[1]"), "Wrong folder JSON field type."},
        {documentText("1", "[{\"kind\":\"folder\",\"id\":\"" + drums + "\"}]",
                      "[{\"id\":\"" + drums + "\",\"name\":\"D\",\"children\":[]}]",
                      "[\"" + drums + "\",\"" + drums + "\"]"),
         "Duplicate collapsed folder identity."},
        {documentText("1", "[]", "[]", "[\"" + drums + "\"]"), "Collapsed folder no longer exists."},
        {documentText("1", "[" + child + "," + child + "]"), "A track belongs to more than one folder."},
        {"{\"a\":1,\"a\":2}", "Duplicate folder JSON key."},
        {"{\"a\":1,}", "Malformed folder JSON punctuation."},
        {"{\"a\" 1}", "Malformed folder JSON punctuation."},
        {"{\"a\":1", "Malformed folder JSON punctuation."},
        {"[1 2]", "Malformed folder JSON punctuation."},
        {"{a:1}", "Malformed folder JSON punctuation."},
        {"[\"ab", "Unterminated folder JSON string."},
        {"[\"a\tb\"]", "Unescaped control character in folder JSON."},
        {"[\"a\\", "Truncated folder JSON escape."},
        {"[\"\\x\"]", "Unknown folder JSON escape."},
        {"[\"\\u12", "Truncated JSON Unicode escape."},
        {"[\"\\u12g4\"]", "Invalid JSON Unicode escape."},
        {"[\"\\ud834\"]", "Unpaired JSON surrogate."},
        {"[\"\\udd1e\"]", "Unpaired JSON surrogate."},
        {"[\"\\ud834\\u0041\"]", "Unpaired JSON surrogate."},
        {"[\"\xc3\"]", "Invalid UTF-8 in folder JSON."},
        {"[\"\xed\xa0\x80\"]", "Invalid UTF-8 in folder JSON."},
        {std::string(17, '[') + std::string(17, ']'), "Folder JSON nesting exceeds 16 levels."},
        {std::string(1'048'577, ' '), "Folder JSON exceeds its byte limit."},
    };
    // Only the first 200 characters go into the failure message, as one of the texts is over a
    // megabyte long.
    for (const auto& c : cases)
        EXPECT_EQ(readRefusal(c.text), c.expected) << c.text.substr(0, 200);
}

TEST(TrackFolderDocument, LimitsHoldExactlyAtTheirEdges)
{
    // The parser on its own, since a valid document cannot hold these shapes.
    const auto parse = [](const std::string& text) {
        // Runs the parser without the document rules, so the arrays and objects below need none of
        // the known field names.
        return tests::refusalOf<TrackFolderError>([&] {
            FolderJsonParser parser{text};
            parseFolderJson(parser);
        });
    };
    // What refusalOf returns by default when nothing was thrown. Comparing against it makes an
    // accepted text and a refused one equally explicit.
    const std::string accepted = "(no refusal)";
    // The deepest nesting allowed; the refusal table holds the same shape with 17 brackets.
    EXPECT_EQ(parse(std::string(16, '[') + std::string(16, ']')), accepted);
    EXPECT_EQ(parse("[\"" + std::string(4096, 'a') + "\"]"), accepted);
    EXPECT_EQ(parse("[\"" + std::string(4097, 'a') + "\"]"), "Folder JSON string exceeds its maximum field size.");
    // The limit counts decoded UTF-8 bytes, not characters or source text. The escape stands for
    // one character of two bytes, so 4095 + 2 = 4097 is one too many, although there are only 4096
    // characters.
    EXPECT_EQ(parse("[\"" + std::string(4095, 'a') + "\\u00e9\"]"),
              "Folder JSON string exceeds its maximum field size.");
    EXPECT_EQ(parse(repeated("0", 256)), accepted);
    EXPECT_EQ(parse(repeated("0", 257)), "Folder JSON array exceeds its item limit.");
    // Numbers the keys k0, k1 and so on, because repeated keys would be refused as duplicates
    // before the field count is reached.
    const auto object = [](int fields) {
        std::string out = "{";
        for (int i = 0; i < fields; ++i)
            out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":null";
        return out + "}";
    };
    EXPECT_EQ(parse(object(32)), accepted);
    EXPECT_EQ(parse(object(33)), "Too many folder object fields.");
    // Values at every depth count: an outer array of 32 arrays holds 1 + 31 * 256 + (1 + last) values.
    const auto counted = [](int last) {
        // Inner arrays of at most 255 items and an outer one of 32 stay under the 256-item limit,
        // so the total is the only limit that can be hit.
        std::string out = "[";
        for (int i = 0; i < 31; ++i)
            out += repeated("0", 255) + ",";
        return out + repeated("0", static_cast<std::size_t>(last)) + "]";
    };
    // 1 + 31 * 256 = 7937 for the outer array and the first 31 inner ones; the last inner array
    // adds itself and 254 items, which gives 8192. One more item makes 8193.
    EXPECT_EQ(parse(counted(254)), accepted); // 8,192 values
    EXPECT_EQ(parse(counted(255)), "Folder JSON has excessive value count.");
    // A surrogate pair is one four-byte character.
    FolderJsonParser pair{std::string_view("\"\\ud834\\udd1e\"")};
    // D834 contributes 0x34 << 10 and DD1E contributes 0x11E; with 0x10000 added they give
    // U+1D11E, which is F0 9D 84 9E in UTF-8. The parser also takes a bare string as the outermost
    // value.
    EXPECT_EQ(parseFolderJson(pair).string, "\xf0\x9d\x84\x9e");
}

TEST(TrackFolderDocument, WriterRefusesWhatTheReaderWouldRefuse)
{
    TrackFolderDocument document;
    // The state is still empty and valid here, so the digest alone causes the refusal.
    document.baseSha256 = std::string(64, 'A');
    EXPECT_EQ(tests::refusalOf<TrackFolderError>([&] { writeTrackFolderDocument(document); }),
              "Invalid folder document SHA-256.");
    document.baseSha256 = digest;
    // With the digest repaired, the writer gets as far as the state, where the collapsed set names
    // a folder that is not in the list. No song is passed, so this rule has to hold for the state
    // alone.
    document.state.collapsed = {drums};
    EXPECT_EQ(tests::refusalOf<TrackFolderError>([&] { writeTrackFolderDocument(document); }),
              "Collapsed folder no longer exists.");
}

} // namespace
} // namespace velmora
