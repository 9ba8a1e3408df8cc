/*
 * Drives the plug-in catalogue's reader and writer through real files in scratch folders and
 * compares results byte by byte or as exact refusal sentences. tests::refusalOf runs a callable
 * and gives the text of what it threw, or "(no refusal)". Reading is a chain that tests enter at
 * different points: readCatalogFile or parseCatalogText gives a parsed value, readCatalogRoot
 * turns it into entries, and readCatalogEntry does so for a single record. loadCatalogFile reports
 * the same refusals as a message instead of throwing, and also decides what becomes of the file on
 * disk. Many tables sit exactly on a limit and one step past it, so they fix the limits as well as
 * the wording.
 */
#include "plugins/catalog_file.h"

#include "platform/files/user_folder.h"

#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

std::string readBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string here, not an error, so two unreadable
    // files would compare as equal.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before the next line reads them. Earlier contents are replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFileRefusal(const std::filesystem::path& path)
{
    return tests::refusalOf<std::runtime_error>([&] { readCatalogFile(path); });
}

// Builds an entry whose texts need care in JSON: non-ASCII letters, an emoji, quotes, a backslash
// and line breaks. The number keeps entries apart, so 2 gives a name ending in 2, a favourite, and
// a last use of 1765700000125.
PluginCatalogEntry sampleEntry(int n)
{
    PluginCatalogEntry entry;
    entry.name = "Größe Synth 🎵 " + std::to_string(n);
    entry.format = "VST3";
    entry.identifier = "/home/u/.vst3/Größe " + std::to_string(n) + ".vst3";
    entry.kind = PluginCatalogKind::instrument;
    entry.classIdentifier = "VST3-Größe Synth-1a2b-3c4d";
    // The line breaks, the blank line and the escaped angle brackets must come back as they are.
    // Parsing this XML and printing it again could change them, so comparing entries shows that it
    // is carried as plain text.
    entry.descriptionXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGIN name=\"a &lt;b&gt;\" uid=\"1\"/>\r\n";
    entry.manufacturer = "Maker \"quoted\" \\ slash";
    entry.version = "1.2.3";
    entry.architecture = "x86_64";
    entry.location = entry.identifier;
    entry.fingerprint = "f00d";
    entry.statusMessage = "";
    entry.status = PluginCatalogStatus::ready;
    entry.favorite = n % 2 == 0;
    entry.lastUsed = 1765700000123LL + n; // beyond 32 bits
    return entry;
}

TEST(CatalogFile, RoundTripsByteForByte)
{
    tests::ScratchFolder scratch;
    const auto path = scratch / "Velmora" / "PluginCatalog.json";
    std::vector<PluginCatalogEntry> entries{sampleEntry(1), sampleEntry(2)};
    // The second entry differs from the first in the flag, format, status, message and a negative
    // time, so that a field the writer dropped or fixed to one value would show up.
    entries[1].bundled = true;
    entries[1].format = "Velmora";
    entries[1].status = PluginCatalogStatus::scanFailed;
    entries[1].statusMessage = "The scanner crashed or could not inspect this plug-in. ✗";
    entries[1].lastUsed = -5;
    const std::vector<std::string> folders{"/home/u/.vst3", "/opt/Plug-ins ♫"};

    writeCatalogFile(path, entries, folders);
    const auto first = readBytes(path);
    // Searching backwards from position 0 can match at the very start alone, so this is a test of
    // how the file begins.
    EXPECT_EQ(first.rfind("{\r\n", 0), 0u);
    // The first line feed must belong to a carriage return pair. With the file starting "{\r\n"
    // both sides are 2; a bare line feed before the first pair would make the left side smaller.
    EXPECT_EQ(first.find('\n'), first.find("\r\n") + 1);
    // No UTF-8 byte order mark may be written.
    EXPECT_EQ(first.find("\xEF\xBB\xBF"), std::string::npos);

    const auto loaded = loadCatalogFile(path);
    EXPECT_EQ(loaded.message, "");
    EXPECT_EQ(loaded.entries, entries);
    EXPECT_EQ(loaded.folders, folders);

    // Loading and saving without a change must give identical bytes, so field order, spacing and
    // escapes may not depend on whether entries were built in memory or read.
    writeCatalogFile(path, loaded.entries, loaded.folders);
    EXPECT_EQ(readBytes(path), first);
    // Counts the files in the folder after two saves; the catalogue itself is the one expected.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1)
        << "no temporary sibling is left behind";
}

TEST(CatalogFile, EscapedCharactersBeyondTheBasicPlaneReadAsOneCharacter)
{
    tests::ScratchFolder scratch;
    const auto path = scratch / "escaped.json";
    struct Case {
        std::string name; // as written in the file
        std::string read; // the name read back, or the refusal
    };
    // Raw strings keep the backslashes, so the file holds the escapes themselves. The pair d83c
    // and dfb5 combines to U+1F3B5, the bytes F0 9F 8E B5. In the third case the backslash is
    // itself escaped, which leaves "ud83c" as ordinary text and no half pair. A lone half, a half
    // followed by an ordinary character, and an escaped NUL are refused.
    const Case cases[] = {
        {R"(\ud83c\udfb5 Synth)", "\xF0\x9F\x8E\xB5 Synth"},    {R"(\uD834\uDD1E)", "\xF0\x9D\x84\x9E"},
        {R"(caf\u00e9 \" \\ud83c)", "caf\xC3\xA9 \" \\ud83c"},  {R"(\ud83c alone)", "Invalid plug-in catalog text."},
        {R"(\udfb5)", "Invalid plug-in catalog text."},         {R"(\ud83c\u0041)", "Invalid plug-in catalog text."},
        {R"(cut\u0000short)", "Invalid plug-in catalog text."},
    };
    for (const auto& c : cases) {
        // The name is pasted in without escaping, so each case controls the exact characters
        // between the quotes.
        writeBytes(path, R"({"schema": 1, "plugins": [{"name": ")" + c.name + R"(", "identifier": "i"}]})");
        std::string read;
        try {
            read = readCatalogRoot(readCatalogFile(path)).at(0).name;
        } catch (const std::runtime_error& refusal) {
            // The refusal lands in the same string as a name would, so one comparison covers both
            // outcomes.
            read = refusal.what();
        }
        EXPECT_EQ(read, c.read) << c.name;
    }
}

TEST(CatalogFile, ScanResultIsTheSameDocumentWithoutFolders)
{
    tests::ScratchFolder scratch;
    const std::vector<PluginCatalogEntry> entries{sampleEntry(7)};
    const auto text = scanResultText(entries);
    // The quotes in the search make it look for the key and not for the bare word.
    EXPECT_EQ(text.find("\"folders\""), std::string::npos);
    writeBytes(scratch / "result.json", text);
    EXPECT_EQ(readCatalogRoot(readCatalogFile(scratch / "result.json")), entries);
    // The scanner writes what the module reported; the reader that takes the result
    // back is the one that refuses it.
    auto unnamed = sampleEntry(7);
    unnamed.name.clear();
    writeBytes(scratch / "unnamed.json", scanResultText({unnamed}));
    EXPECT_EQ(tests::refusalOf([&] { readCatalogRoot(readCatalogFile(scratch / "unnamed.json")); }),
              "Invalid plug-in catalog fields.");
}

TEST(CatalogFile, ReadsExactlyTheSizeLimit)
{
    tests::ScratchFolder scratch;
    const auto path = scratch / "big.json";
    std::string text = "{\"schema\": 1, \"plugins\": []}";
    // Trailing spaces are legal JSON white space, so the padding changes the size and nothing
    // else: the text stays valid right up to the limit.
    text.append(static_cast<std::size_t>(catalogFileByteLimit) - text.size(), ' ');
    writeBytes(path, text);
    EXPECT_TRUE(readCatalogRoot(readCatalogFile(path)).empty());

    // One byte more than the limit. The document is still valid, so the refusal can come from its
    // size alone.
    writeBytes(path, text + " ");
    EXPECT_EQ(readFileRefusal(path), "Plug-in catalog exceeds its size limit.");
    const auto loaded = loadCatalogFile(path);
    EXPECT_EQ(loaded.message, "Plug-in catalog exceeds its size limit.");
}

TEST(CatalogFile, RefusesWhatIsNotARegularFile)
{
    tests::ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "folder.json");
    writeBytes(scratch / "real.json", "{\"schema\": 1, \"plugins\": []}");
    // The link leads to a valid catalogue, so the refusal is about the link itself and not about
    // what it points to.
    std::filesystem::create_symlink(scratch / "real.json", scratch / "link.json");
    // Opening a pipe for reading normally waits for a writer, and there is none here. A reader
    // that opened it before checking its type could hang this test.
    ASSERT_EQ(::mkfifo((scratch / "pipe.json").c_str(), 0600), 0);
    // A missing file is refused like the others at this level. loadCatalogFile is the one that
    // treats it as an empty catalogue, as a later test shows.
    for (const char* name : {"folder.json", "link.json", "pipe.json", "absent.json"})
        EXPECT_EQ(readFileRefusal(scratch / name), "Plug-in catalog must be a regular file.") << name;
}

TEST(CatalogFile, RefusesTextThatIsNotWellFormedUtf8)
{
    // In order: empty text, a raw NUL, a stray continuation byte, an overlong slash, an encoded
    // surrogate, a lead byte beyond U+10FFFF, a lead byte followed by a letter, and a sequence cut
    // off at the end. The NUL case needs its length of 9, since the text would otherwise end at
    // the NUL. The literal with C3 is split because the A would be read as another hex digit.
    const std::string cases[] = {"",
                                 std::string("{\"a\":\"\0\"}", 9),
                                 "{\"a\":\"\x80\"}",
                                 "{\"a\":\"\xC0\xAF\"}",
                                 "{\"a\":\"\xED\xA0\x80\"}",
                                 "{\"a\":\"\xF5\x80\x80\x80\"}",
                                 "{\"a\":\"\xC3"
                                 "A\"}",
                                 "{\"a\":1}\xE2\x82"};
    for (const auto& text : cases)
        EXPECT_EQ(tests::refusalOf([&] { checkCatalogText(text); }), "Invalid plug-in catalog text.")
            << testing::PrintToString(text);
}

TEST(CatalogFile, PreScanLimitsNestingAndValues)
{
    struct Case {
        std::string text;
        std::string sentence;
    };
    // A bracket pair holding one comma fewer than the limit is the most that passes; the case with
    // one more comma is refused. Commas without values between them are not valid JSON, yet the
    // text passes, so this check counts characters and leaves the grammar to the parser.
    const std::string values = "[" + std::string(catalogValueLimit - 1, ',') + "]";
    // Nesting may be 32 deep and not 33. Brackets, commas and an escaped quote inside a string do
    // not count, which the key made of them shows. Text that ends inside a string, or right after
    // a backslash, is incomplete.
    const Case cases[] = {
        {std::string(32, '[') + std::string(32, ']'), "(no refusal)"},
        {std::string(33, '[') + std::string(33, ']'), "Plug-in catalog nesting exceeds its safe limit."},
        {"[}", "Invalid plug-in catalog nesting."},
        {"]", "Invalid plug-in catalog nesting."},
        {"[", "Incomplete plug-in catalog."},
        {"{\"a", "Incomplete plug-in catalog."},
        {"{\"a\\", "Incomplete plug-in catalog."},
        {"{\"[[,\\\"}}\": 1}", "(no refusal)"},
        {values, "(no refusal)"},
        {values.substr(0, values.size() - 1) + ",]", "Plug-in catalog contains too many values."},
        // Single-quoted strings could hide brackets from the pre-scan.
        {"{'\"': [[[]]], \"b\": \"'\"}", "Invalid plug-in catalog JSON."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tests::refusalOf([&] { checkCatalogText(c.text); }), c.sentence) << c.text.substr(0, 40);
}

// Parses with the framework alone, without the catalogue's own text checks, so that a test can
// reach the rules for roots and records directly. JUCE gives a void value for broken JSON, so a
// typing mistake in a test's text would appear as a refusal of the record or root.
juce::var parsed(const std::string& json)
{
    return juce::JSON::parse(juce::String::fromUTF8(json.data(), static_cast<int>(json.size())));
}

TEST(CatalogFile, RootNeedsSchemaOneAndAnArrayOfAtMostFiftyThousand)
{
    // The schema must be the whole number 1: a fractional 1.0 and the text "1" are refused
    // although both could be converted to it.
    for (const char* json :
         {R"({"schema": 1.0, "plugins": []})", R"({"schema": "1", "plugins": []})", R"({"schema": 2, "plugins": []})",
          R"({"schema": 1, "plugins": {}})", R"({"plugins": []})"})
        EXPECT_EQ(tests::refusalOf([&] { readCatalogRoot(parsed(json)); }), "Unsupported or invalid plug-in catalog.")
            << json;

    // Every element refers to the same counted object, so an array as long as the limit stays
    // cheap to build.
    juce::Array<juce::var> plugins;
    juce::DynamicObject::Ptr record = new juce::DynamicObject();
    record->setProperty("name", "n");
    record->setProperty("identifier", "i");
    for (std::size_t i = 0; i < catalogRecordLimit; ++i)
        plugins.add(juce::var(record.get()));
    juce::DynamicObject::Ptr root = new juce::DynamicObject();
    root->setProperty("schema", 1);
    root->setProperty("plugins", plugins);
    EXPECT_EQ(readCatalogRoot(juce::var(root.get())).size(), catalogRecordLimit);
    plugins.add(juce::var(record.get()));
    // The property holds its own copy of the array, so the element added above reaches the root
    // only when the property is set again.
    root->setProperty("plugins", plugins);
    EXPECT_EQ(tests::refusalOf([&] { readCatalogRoot(juce::var(root.get())); }),
              "Unsupported or invalid plug-in catalog.");
}

TEST(CatalogFile, RecordsAreCheckedFieldByField)
{
    struct Case {
        const char* json;
        std::string sentence;
    };
    // A kind of 2 is accepted while -1 and 3 are not. 4294967297 is 2^32 + 1 and would turn into 1
    // if cut to 32 bits, so the range must be checked on the wide value. The last case shows what
    // is tolerated: numbers as text, text that starts with a number, and unknown keys.
    const Case cases[] = {
        {R"({"identifier": "i"})", "Invalid plug-in catalog fields."},
        {R"({"name": "n"})", "Invalid plug-in catalog fields."},
        {R"({"name": "n", "identifier": "i", "kind": -1})", "Invalid plug-in catalog fields."},
        {R"({"name": "n", "identifier": "i", "kind": 3})", "Invalid plug-in catalog fields."},
        {R"({"name": "n", "identifier": "i", "kind": 4294967297})", "Invalid plug-in catalog fields."},
        {R"({"name": "n", "identifier": "i", "status": 5})", "Invalid plug-in catalog fields."},
        {R"(["not a record"])", "Invalid plug-in catalog record."},
        {R"({"name": "n", "identifier": "i", "descriptionXml": "<!-- c --><a/>"})",
         "Invalid plug-in descriptor structure."},
        {R"({"name": 12, "identifier": "i", "kind": "2 effects", "favorite": true, "extra": 1})", "(no refusal)"},
    };
    for (const auto& c : cases) {
        auto value = parsed(c.json);
        if (value.isArray()) {
            // The element belongs to the array that value holds. The copy keeps it alive while
            // value lets go of that array in the next statement.
            const juce::var element = value[0];
            value = element;
        }
        EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { readCatalogEntry(value); }), c.sentence) << c.json;
    }
    // Index 8 is the tolerant case at the end of the table; a row inserted before it moves it. The
    // text "2 effects" is read by its leading number, giving 2, which is the effect kind.
    const auto loose = readCatalogEntry(parsed(cases[8].json));
    EXPECT_EQ(loose.name, "12");
    EXPECT_EQ(loose.kind, PluginCatalogKind::effect);
    EXPECT_TRUE(loose.favorite);
    // A field missing from the record keeps its default.
    EXPECT_EQ(loose.lastUsed, 0);
}

// Numbers the framework's parser or a 64-bit conversion would overflow on are
// refused before either runs; the reader's texts are outside input.
TEST(CatalogFile, NumbersBeyondSixtyFourBitsAreRefusedBeforeTheyOverflow)
{
    const std::string json = "Invalid plug-in catalog JSON.";
    const std::string fields = "Invalid plug-in catalog fields.";
    struct Case {
        std::string lastUsed;
        std::string sentence; // empty: read, giving `value`
        std::int64_t value = 0;
    };
    // The two sentences mark two stages. The JSON one comes from the text, where an integer part
    // or an exponent is too large to gather. The fields one comes later, when a number was parsed
    // as floating point but does not fit 64 bits: 2^63 is refused while -2^63 still fits.
    // Fractions are cut toward zero, so 2.75 gives 2.
    const Case cases[] = {
        {"9223372036854775807", "", INT64_MAX},
        {"-9223372036854775807", "", -INT64_MAX},
        {"000000000000000000000000042", "", 42}, // leading zeros add nothing
        {"9223372036854775808", json},
        {"-9223372036854775808", json}, // the parser gathers the magnitude first
        {"123456789012345678901234567890", json},
        {"12345678901234567890.5", json}, // the integer part is gathered before the fraction
        {"0.12345678901234567890123456789", "", 0}, // fraction digits are not
        {"2.75", "", 2},
        {"-9.2233720368547758e18", "", INT64_MIN},
        {"9.2233720368547758e18", fields}, // 2^63 itself
        {"1e300", fields},
        {"-1e300", fields},
        {"1e999999999", fields}, // infinite
        {"1e-999999999", "", 0},
        {"1e0000000000000000000005", "", 100000}, // leading zeros of an exponent add nothing
        {"1e1000000000", json}, // an exponent the parser's int cannot hold
        {"\"99999999999999999999999\"", "", INT64_MAX}, // a text's leading integer saturates
        {"- 42", "", -42}, // the parser skips white space after the sign
        // It would take any character after the sign as a first digit.
        {"-;223372036754587808", json},
        {"-\u00e9", json},
        {"-", json},
        {"1e-5", "", 0},
    };
    for (const auto& c : cases) {
        // The number is pasted in bare, so the table decides whether the parser meets an integer,
        // a fraction or quoted text.
        const auto text =
            R"({"schema": 1, "plugins": [{"name": "n", "identifier": "i", "lastUsed": )" + c.lastUsed + "}]}";
        std::int64_t value = 0;
        // One call gives both results: when it throws, value keeps its 0 and the refusal is
        // compared instead.
        const auto refusal = tests::refusalOf<std::runtime_error>(
            [&] { value = readCatalogRoot(parseCatalogText(text)).at(0).lastUsed; });
        if (c.sentence.empty()) {
            EXPECT_EQ(refusal, "(no refusal)") << c.lastUsed;
            EXPECT_EQ(value, c.value) << c.lastUsed;
        } else
            EXPECT_EQ(refusal, c.sentence) << c.lastUsed;
    }

    // Digits inside strings are text, and the writer refuses what the reader would.
    EXPECT_EQ(readCatalogRoot(parseCatalogText(R"({"schema": 1, "plugins": [{"name": "123456789012345678901234567890",
                                                   "identifier": "i"}]})"))
                  .at(0)
                  .name,
              "123456789012345678901234567890");
    auto entry = sampleEntry(1);
    // The smallest 64-bit number prints with the magnitude 9223372036854775808, one above the
    // largest the parser can gather, so the writer must refuse it.
    entry.lastUsed = INT64_MIN;
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { catalogFileText({entry}, {}); }), json);
}

TEST(CatalogFile, DescriptionTextCheck)
{
    // Nine tags, none of the first eight closed. Cutting the last four characters removes "<i/>"
    // and leaves eight, which pass although nothing closes them: this is a limit on the text and
    // not an XML parse.
    const std::string nineTags = "<a><b><c><d><e><f><g><h><i/>";
    struct Case {
        std::string text;
        bool passes;
    };
    // Angle brackets inside quoted attribute values are not tags, with either kind of quote. The
    // XML declaration is allowed, but comments, document types and CDATA are not. The NUL case
    // gives its length of 8 so the text does not end early, and the last case exceeds the limit by
    // the 7 bytes of its tags.
    const Case cases[] = {
        {"", true},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PLUGIN name=\"x\"/>", true},
        {"<PLUGIN name=\"a<b>c<d<e<f<g<h<i<j\" other='<<<'/>", true},
        {nineTags.substr(0, nineTags.size() - 4) + "/>", true},
        {nineTags, false},
        {"<a><!-- comment --></a>", false},
        {"<!DOCTYPE a><a/>", false},
        {"<a><![CDATA[x]]></a>", false},
        {std::string("<a>\0</a>", 8), false},
        {"<a>" + std::string(pluginDescriptionByteLimit, ' ') + "</a>", false},
    };
    for (const auto& c : cases) {
        const auto refusal = tests::refusalOf([&] { checkPluginDescriptionText(c.text); });
        EXPECT_EQ(refusal == "(no refusal)", c.passes) << c.text.substr(0, 60) << ": " << refusal;
    }
}

TEST(CatalogFile, WriterRefusesWhatTheReaderWouldRefuse)
{
    tests::ScratchFolder scratch;
    const auto path = scratch / "PluginCatalog.json";
    // A good catalogue stands at the path first. Each refused save below must leave these bytes
    // untouched, so checking has to finish before the file is replaced.
    writeCatalogFile(path, {sampleEntry(0)}, {"/keep"});
    const auto before = readBytes(path);

    // Has just the two fields a record cannot do without, which keeps tens of thousands of copies
    // small.
    PluginCatalogEntry minimal;
    minimal.name = "n";
    minimal.identifier = "i";
    auto unnamed = sampleEntry(1);
    unnamed.name.clear();
    auto badText = sampleEntry(1);
    badText.manufacturer = "\xC0\xAF";
    auto nul = sampleEntry(1);
    // The length of 2 keeps the NUL in the string; the plain literal would give "1".
    nul.version = std::string("1\0", 2);
    auto badKind = sampleEntry(1);
    // The kind is a plain number and can hold values outside the known kinds, so the writer has to
    // check its range.
    badKind.kind = 7;
    auto comment = sampleEntry(1);
    comment.descriptionXml = "<!-- x -->";

    struct Case {
        const char* what;
        std::vector<PluginCatalogEntry> entries;
        std::vector<std::string> folders;
        std::string sentence;
    };
    const Case cases[] = {
        {"too many records",
         std::vector<PluginCatalogEntry>(catalogRecordLimit + 1, minimal),
         {},
         "Plug-in catalog exceeds its size limit."},
        // Each folder is a string and a comma: a million of them pass the count
        // of two million values while the text stays far below 16 MiB.
        {"too many values",
         {},
         std::vector<std::string>(catalogValueLimit / 2, "/a"),
         "Plug-in catalog contains too many values."},
        {"empty name", {unnamed}, {}, "Invalid plug-in catalog fields."},
        {"bad kind", {badKind}, {}, "Invalid plug-in catalog fields."},
        {"bad UTF-8", {badText}, {}, "Invalid plug-in catalog text."},
        {"NUL byte", {nul}, {}, "Invalid plug-in catalog text."},
        {"bad folder", {}, {"/a\xFF"}, "Invalid plug-in catalog text."},
        {"unsafe description", {comment}, {}, "Invalid plug-in descriptor structure."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tests::refusalOf([&] { writeCatalogFile(path, c.entries, c.folders); }), c.sentence) << c.what;
        EXPECT_EQ(readBytes(path), before) << c.what;
    }

    // Near the byte limit: descriptions of 1 MiB each reach 16 MiB after 16 records.
    auto large = sampleEntry(1);
    // The tags take 7 bytes, so this description is exactly as long as a single one may be. It
    // passes its own check, and the refusal comes from the sum: sixteen of them fill 16 MiB before
    // any other field is counted.
    large.descriptionXml = "<a>" + std::string(pluginDescriptionByteLimit - 7, 'x') + "</a>";
    EXPECT_EQ(tests::refusalOf([&] { writeCatalogFile(path, std::vector<PluginCatalogEntry>(16, large), {}); }),
              "Plug-in catalog exceeds its size limit.");
    EXPECT_EQ(readBytes(path), before);
}

TEST(CatalogFile, SaveFailuresLeaveTheFileAndSaySo)
{
    tests::ScratchFolder scratch;
    // A regular file stands where the catalogue's parent folder would have to be, so creating that
    // folder must fail.
    writeBytes(scratch / "blocker", "a file where the folder should be");
    EXPECT_EQ(tests::refusalOf([&] { writeCatalogFile(scratch / "blocker" / "PluginCatalog.json", {}, {}); }),
              "Cannot create the plug-in catalog folder.");

    const auto folder = scratch / "locked";
    std::filesystem::create_directory(folder);
    writeCatalogFile(folder / "PluginCatalog.json", {sampleEntry(3)}, {});
    const auto before = readBytes(folder / "PluginCatalog.json");
    // Without write permission on the folder no new file can be created or renamed in it, although
    // the catalogue itself stays readable.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(folder.c_str(), W_OK) != 0) // root may write anyway
        EXPECT_EQ(tests::refusalOf([&] { writeCatalogFile(folder / "PluginCatalog.json", {}, {}); }),
                  "Cannot save the plug-in catalog. Completed results remain available in this session.");
    // Write permission comes back before the test ends, because files in a folder without it
    // cannot be deleted.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(readBytes(folder / "PluginCatalog.json"), before);
}

TEST(CatalogFile, DamagedCatalogueIsKeptBeforeAnythingRewritesIt)
{
    tests::ScratchFolder scratch;
    const auto path = scratch / "PluginCatalog.json";
    EXPECT_EQ(loadCatalogFile(path).message, "") << "a missing catalogue is simply empty";

    // Valid JSON of another schema that still holds a folder the user chose. Saving a new
    // catalogue over it would lose that, which is why it must survive under another name.
    const std::string damaged = R"({"schema": 2, "plugins": [], "folders": ["/my/plugins"]})";
    writeBytes(path, damaged);
    const auto first = loadCatalogFile(path);
    EXPECT_EQ(first.message, "Unsupported or invalid plug-in catalog.");
    EXPECT_TRUE(first.entries.empty());
    // Writing is allowed because the damaged contents now stand elsewhere and the catalogue's own
    // place is free.
    EXPECT_TRUE(first.mayOverwrite);
    ASSERT_FALSE(first.keptDamagedAs.empty());
    EXPECT_TRUE(first.keptDamagedAs.filename().string().starts_with("PluginCatalog.json.damaged-"));
    EXPECT_EQ(readBytes(first.keptDamagedAs), damaged);
    EXPECT_FALSE(std::filesystem::exists(path));

    // A second damaged file in the same second gets a name of its own.
    writeBytes(path, "not json");
    const auto second = loadCatalogFile(path);
    EXPECT_EQ(second.message, "Invalid plug-in catalog JSON.");
    EXPECT_NE(second.keptDamagedAs, first.keptDamagedAs);
    // The first kept file is read again, since a second move to the same name would have replaced
    // it.
    EXPECT_EQ(readBytes(first.keptDamagedAs), damaged);
    EXPECT_EQ(readBytes(second.keptDamagedAs), "not json");
}

// What a load of `path` gave that differs from what the case expects; empty when nothing.
std::string loadProblems(const std::filesystem::path& path, const std::string& message, bool movedAside)
{
    const auto loaded = loadCatalogFile(path);
    std::string problems;
    const auto differs = [&](bool wrong, const std::string& what) {
        if (wrong)
            problems += what + "; ";
    };
    differs(loaded.message != message, "said \"" + loaded.message + "\"");
    // The two sides are equal exactly when something is wrong: no kept name although a move was
    // expected, or a kept name although none was.
    differs(loaded.keptDamagedAs.empty() == movedAside, movedAside ? "not moved aside" : "moved aside");
    differs(loaded.keptUnread == movedAside, movedAside ? "said to be kept unread" : "not said to be kept unread");
    differs(loaded.mayOverwrite != movedAside, movedAside ? "may not be saved anew" : "may be written over");
    differs(!loaded.entries.empty() || !loaded.folders.empty(), "records or folders came of it");
    return problems;
}

// The load's decision about what stands at the catalogue's place: only contents that fail
// to load are moved aside (a new catalogue may then be saved there); what it cannot read
// as a file of its own, or may not read, says nothing about its contents, so it stays
// where it is, unread, and is not to be written over. (The settings check names those to
// the user: SettingsFolder.EachPlaceItCannotUseIsNamedOnceAndStaysSaid.)
TEST(CatalogFile, OnlyDamagedContentsAreMovedAsideWhatCannotBeReadStaysWhereItIs)
{
    // Root can read files whatever their mode, so as root the cases about missing permission must
    // be loaded by another user.
    const bool administrator = ::geteuid() == 0;
    constexpr uid_t nobody = 65534;
    // Under /tmp, where the user nobody may reach it.
    std::string made = "/tmp/velmora-catalog-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable string, and the
    // path is taken from it afterwards.
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const std::filesystem::path base = made;
    // Cleans up even when an ASSERT leaves the test early. The form with an error code is used
    // because an exception leaving a destructor would end the program.
    const struct Removal {
        std::filesystem::path path;
        ~Removal()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removal{base};
    // mkdtemp creates the folder for its owner alone; without read and search permission for
    // others, the user nobody could not reach the cases inside.
    std::filesystem::permissions(base,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                     | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                     | std::filesystem::perms::others_exec);
    const std::string valid = catalogFileText({sampleEntry(1)}, {"/my/plugins"});
    const std::string regularFile = "Plug-in catalog must be a regular file.";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make; // the catalogue's place
        std::string message;
        bool movedAside;
        bool asNobody = false; // loaded by the user nobody, who owns the place's folder
    };
    std::vector<Case> cases = {
        {"contents of another schema", [](const auto& place) { writeBytes(place, R"({"schema": 2, "plugins": []})"); },
         "Unsupported or invalid plug-in catalog.", true},
        {"contents that are not JSON", [](const auto& place) { writeBytes(place, "not json"); },
         "Invalid plug-in catalog JSON.", true},
        {"contents beyond the size limit",
         [](const auto& place) {
             writeBytes(place, "");
             // Extending the file gives it its length without writing that many bytes.
             std::filesystem::resize_file(place, static_cast<std::uintmax_t>(catalogFileByteLimit) + 1);
         },
         "Plug-in catalog exceeds its size limit.", true},
        {"a link to a valid read-only catalogue",
         [&](const auto& place) {
             writeBytes(place.parent_path() / "kept elsewhere.json", valid);
             std::filesystem::permissions(place.parent_path() / "kept elsewhere.json",
                                          std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                              | std::filesystem::perms::others_read);
             // The link is relative, so it resolves within the folder that holds it. Its target is
             // valid, which again puts the refusal on the link.
             std::filesystem::create_symlink("kept elsewhere.json", place);
         },
         regularFile, false},
        {"a link to nothing", [](const auto& place) { std::filesystem::create_symlink("gone.json", place); },
         regularFile, false},
        {"a folder",
         [&](const auto& place) {
             std::filesystem::create_directory(place);
             // Lets the checks at the end see that the folder kept its contents.
             writeBytes(place / "inside.json", valid);
         },
         regularFile, false},
        {"a pipe", [](const auto& place) { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); }, regularFile, false},
        // As the administrator the file is the user nobody's, who loads it.
        {"a valid catalogue this user may not read",
         [&](const auto& place) {
             writeBytes(place, valid);
             std::filesystem::permissions(place, std::filesystem::perms::none);
             if (administrator)
                 ASSERT_EQ(::chown(place.c_str(), nobody, nobody), 0);
         },
         regularFile, false, administrator},
    };
    if (administrator)
        cases.push_back({"a valid catalogue of root's with mode 600, loaded by another user",
                         [&](const auto& place) {
                             writeBytes(place, valid);
                             std::filesystem::permissions(
                                 place, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
                         },
                         regularFile, false, true});
    else
        std::cout << "Not the administrator: the case of another user's catalogue did not run.\n";

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto folder = base / std::to_string(i);
        std::filesystem::create_directory(folder);
        const auto place = folder / "PluginCatalog.json";
        c.make(place);
        // The owner of a folder may rename files in it, even ones he cannot read. A load that
        // wrongly moved the file aside would therefore succeed and be noticed. The change of owner
        // comes after make.
        if (c.asNobody)
            ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
        std::error_code error;
        // Looks at the link itself instead of following it, so a link to nothing still has a type
        // to compare later.
        const auto type = std::filesystem::symlink_status(place, error).type();
        const auto target = type == std::filesystem::file_type::symlink ? std::filesystem::read_symlink(place)
                                                                        : std::filesystem::path();
        // Contents are noted for readable regular files alone, as reading a pipe could block. An
        // empty string means there is nothing to compare afterwards.
        const auto bytes = type == std::filesystem::file_type::regular && ::access(place.c_str(), R_OK) == 0
            ? readBytes(place)
            : std::string();

        if (c.asNobody) {
            // Giving up root cannot be undone, so it happens in a child process; the parent stays
            // root for the remaining cases and the cleanup.
            const pid_t child = ::fork();
            if (child == 0) {
                // The groups go first and the user last, because after setuid the process no
                // longer has the right to change its groups. The exit code 77 tells a failed
                // switch from a failed load.
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                    ::_exit(77);
                const auto problems = loadProblems(place, c.message, c.movedAside);
                // The reasons go to standard error, since the exit code can say only that
                // something differed. Ending with _exit skips destructors, so the child does not
                // remove the folders the parent still needs.
                if (!problems.empty())
                    std::cerr << c.name << ": " << problems << "\n";
                ::_exit(problems.empty() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // An exit code means something only after a normal exit; a child killed by a signal
            // fails here.
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 77) << "could not become the user nobody";
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the load as nobody went otherwise (its reasons on standard error)";
        } else {
            EXPECT_EQ(loadProblems(place, c.message, c.movedAside), "");
        }

        // Counts on disk what was moved aside, independently of what the load reported about
        // itself.
        int damaged = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("PluginCatalog.json.damaged-"))
                ++damaged;
        if (c.movedAside) {
            EXPECT_EQ(damaged, 1);
            // Uses the status of the name itself; a plain exists follows links and would call a
            // dangling link absent.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(place, error)));
            continue;
        }
        EXPECT_EQ(damaged, 0) << "moved aside as damaged";
        EXPECT_EQ(std::filesystem::symlink_status(place, error).type(), type) << "not where it was";
        if (type == std::filesystem::file_type::symlink)
            EXPECT_EQ(std::filesystem::read_symlink(place, error), target);
        if (!bytes.empty())
            EXPECT_EQ(readBytes(place), bytes) << "written over";
        if (type == std::filesystem::file_type::directory)
            EXPECT_EQ(readBytes(place / "inside.json"), valid);
    }
}

TEST(CatalogFile, DefaultPathIsInTheUsersVelmoraFolder)
{
    EXPECT_EQ(defaultCatalogPath(), userVelmoraFolder() / "PluginCatalog.json");
}

TEST(CatalogFile, FoldersAreTheNonEmptyStrings)
{
    // Elements that are not strings, and the empty string, are skipped without refusing the
    // catalogue, and the rest keep their order.
    const auto root = parsed(R"({"schema": 1, "plugins": [], "folders": ["/a", 3, "", {"x": 1}, "/b"]})");
    EXPECT_EQ(readCatalogFolders(root), (std::vector<std::string>{"/a", "/b"}));
}

TEST(CatalogFile, CatalogueOrderPutsBundledFirstThenNamesIgnoringCase)
{
    // "zeta" would come last by name, so its first place is due to the bundled flag alone.
    PluginCatalogEntry a, b, c;
    a.name = "beta";
    b.name = "Alpha";
    c.name = "zeta";
    c.bundled = true;
    EXPECT_TRUE(comesBeforeInCatalog(c, b));
    EXPECT_TRUE(comesBeforeInCatalog(b, a));
    // The order must be strict: a pair may not come before each other both ways, or sorting with
    // it would be undefined.
    EXPECT_FALSE(comesBeforeInCatalog(a, b));
    // The key joins format and identifier, so the same identifier under two formats gives two
    // keys.
    EXPECT_EQ(catalogKey(sampleEntry(1)), "VST3\n" + sampleEntry(1).identifier);
}

} // namespace
} // namespace velmora
