/*
 * Pins down canonical Base64, in which a byte string has exactly one accepted text. A table of
 * edge cases fixes the refusal messages and, through them, the order in which the rules run. A
 * second test sends byte strings of 0 to 63 bytes through the encoder, the size check and the
 * decoder, and a third compares the verdicts on 4000 generated texts with those of Python. Both
 * generators have fixed seeds, so a failing text comes back on the next run.
 */
#include "project_format/canonical_base64.h"

#include "tests/project_format/temp_folder.h"
#include "tests/support/refusal.h"
#include "tests/support/setup_skip.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>

namespace velmora {
namespace {
// Folds both outcomes into one string so that a table row can expect either. A call that throws
// leaves size empty, while zero decoded bytes still give "0", so an empty size can stand for a
// refusal.
std::string sizeOrFailure(const std::string& text, std::uint64_t maximum)
{
    std::string size;
    const std::string failure =
        tests::refusalOf<std::runtime_error>([&] { size = std::to_string(canonicalBase64Size(text, maximum)); }, "");
    return size.empty() ? failure : size;
}

TEST(CanonicalBase64, LexicalEdgeCases)
{
    struct Case {
        std::string text;
        std::uint64_t maximum;
        std::string expected;
    };
    // The text length is held against the longest encoding the maximum allows before the decoded
    // size is checked. Two bytes encode to 4 characters, so "QUJD" with maximum 2 passes the first
    // check and fails on its 3 decoded bytes; with maximum 0 it fails the first. "QR==" carries
    // the same byte as "QQ==" but sets a bit that the padding discards.
    const Case cases[] = {
        {"", 0, "0"},
        {"QQ==", 10, "1"},
        {"QUI=", 10, "2"},
        {"QUJD", 10, "3"},
        {"QR==", 10, "Binary data has noncanonical Base64 padding."},
        {"QUJ=", 10, "Binary data has noncanonical Base64 padding."},
        {"QQ=", 10, "Binary state must be canonical padded Base64."},
        {"Q===", 10, "Binary data contains invalid Base64."},
        {"QQ=A", 10, "Binary data contains invalid Base64."},
        {"QQ==QQ==", 10, "Binary data contains invalid Base64."},
        {"QU I", 10, "Binary data contains invalid Base64."},
        {"QUJD\n", 10, "Binary state must be canonical padded Base64."},
        {"QUJD", 0, "Encoded binary data exceeds its decoded size limit."},
        {"QUJD", 2, "Decoded binary data exceeds its size limit."},
        {"QUI=", 2, "2"},
        {"QUJDRA==", 4, "4"},
        {"QUJDRA==", 3, "Encoded binary data exceeds its decoded size limit."},
        // Size rules run before the alphabet rule.
        {"!!!", 10, "Binary state must be canonical padded Base64."},
        {"!!!!!!!!", 3, "Encoded binary data exceeds its decoded size limit."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sizeOrFailure(c.text, c.maximum), c.expected) << c.text;
    // 16777216 bytes need 5592406 groups of four characters, 22369624 in all. The last group holds
    // a single byte, hence the two padding signs.
    EXPECT_EQ(pluginStateBase64Size(std::string(22369622, 'A') + "=="), 16777216u);
    // The same length without padding decodes to 5592406 * 3 = 16777218 bytes, two over the limit.
    // One more group of four is refused on its encoded length instead.
    EXPECT_EQ(sizeOrFailure(std::string(22369624, 'A'), pluginStateDecodedLimit),
              "Decoded binary data exceeds its size limit.");
    EXPECT_EQ(sizeOrFailure(std::string(22369628, 'A'), pluginStateDecodedLimit),
              "Encoded binary data exceeds its decoded size limit.");
}

TEST(CanonicalBase64, EncodingRoundTripsEveryLength)
{
    std::mt19937 random(7);
    // Consecutive lengths meet each remainder modulo 3, and so endings with no, one and two
    // padding signs.
    for (std::size_t length = 0; length < 64; ++length) {
        std::string bytes(length, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        const std::string text = encodeBase64(bytes);
        ASSERT_EQ(text.size(), base64EncodedSize(length));
        // Passing the exact length as the maximum also shows that the limit is inclusive.
        ASSERT_EQ(canonicalBase64Size(text, length), length);
        ASSERT_EQ(decodeBase64(text), bytes);
    }
    EXPECT_EQ(encodeBase64("A"), "QQ==");
    EXPECT_EQ(encodeBase64("AB"), "QUI=");
    // These bits split into 62, 63 and 60, which reaches both symbols that are neither letters nor
    // digits.
    EXPECT_EQ(encodeBase64(std::string("\xFB\xFF", 2)), "+/8=");
}

// Python's strict decoder plus a canonical re-encode is the reference: a text is
// accepted exactly when it decodes with validate=True and re-encodes to itself.
TEST(CanonicalBase64, AgreesWithPythonStrictDecoderOnRandomTexts)
{
    if (tests::commandOutput("python3 -c 'print(1)'") != "1\n")
        VELMORA_SKIP_WITHOUT_SETUP() << "python3 is not available";

    // Holds characters from outside the alphabet as well, among them the URL-safe pair, a space
    // and a line feed.
    const std::string symbols = "ABCDQRSTUVWXYZabcgwxyz0189+/=-_ .\n";
    std::mt19937 random(20261214);
    std::vector<std::string> texts;
    for (int index = 0; index < 4000; ++index) {
        std::string text;
        if (index % 2 == 0) {
            // Near-valid: a real encoding with one or two characters changed or removed.
            std::string bytes(random() % 10, '\0');
            for (char& byte : bytes)
                byte = static_cast<char>(random());
            text = encodeBase64(bytes);
            // Zero edits are possible too, which keeps a share of the texts valid.
            const int edits = static_cast<int>(random() % 3);
            // An erase can empty the text, and the modulo below must not divide by zero.
            for (int edit = 0; edit < edits && !text.empty(); ++edit) {
                const std::size_t at = random() % text.size();
                if (random() % 4 == 0)
                    text.erase(at, 1);
                else
                    text[at] = symbols[random() % symbols.size()];
            }
        } else {
            text.resize(random() % 13);
            for (char& character : text)
                character = symbols[random() % symbols.size()];
        }
        texts.push_back(text);
    }

    tests::TempFolder folder;
    std::ostringstream lines;
    for (const std::string& text : texts)
        lines << encodeBase64(text) << '\n'; // wrapped, so line feeds in the cases survive
    tests::writeFileBytes(folder.path() / "cases.txt", lines.str());
    // The re-encoding comparison is needed because validate=True alone accepts stray bits before
    // the padding, as in "QR==". An empty text prints an empty line, which matches the empty hex
    // string built below.
    const std::string script = "import base64,binascii,sys\n"
                               "for line in open(sys.argv[1]):\n"
                               "    s = base64.b64decode(line.strip())\n"
                               "    try:\n"
                               "        d = base64.b64decode(s, validate=True)\n"
                               "        print(d.hex() if base64.b64encode(d) == s else 'bad')\n"
                               "    except (binascii.Error, ValueError):\n"
                               "        print('bad')\n";
    tests::writeFileBytes(folder.path() / "check.py", script);
    std::istringstream answers(tests::commandOutput("python3 " + (folder.path() / "check.py").string() + " "
                                                    + (folder.path() / "cases.txt").string()));
    int accepted = 0;
    for (const std::string& text : texts) {
        std::string answer;
        // Answers are paired with texts by position, so a missing line ends the test rather than
        // shifting the later pairs.
        ASSERT_TRUE(std::getline(answers, answer));
        std::string ours;
        try {
            // The generated texts have at most 12 characters, so this maximum cannot cause a
            // refusal that Python does not share.
            const std::uint64_t size = canonicalBase64Size(text, 1 << 20);
            const std::string bytes = decodeBase64(text);
            EXPECT_EQ(bytes.size(), size);
            static const char hex[] = "0123456789abcdef";
            for (char byte : bytes) {
                ours += hex[(static_cast<unsigned char>(byte) >> 4) & 15];
                ours += hex[static_cast<unsigned char>(byte) & 15];
            }
            ++accepted;
        } catch (const std::runtime_error&) {
            ours = "bad";
        }
        EXPECT_EQ(ours, answer) << "text '" << text << "'";
    }
    EXPECT_GT(accepted, 500); // the comparison exercised both outcomes
}
} // namespace
} // namespace velmora
