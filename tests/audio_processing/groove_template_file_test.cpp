/*
 * Checks the text form of a groove template in both directions: the exact characters written, the
 * values read back, and the sentence given for each kind of malformed text. Valid templates go
 * through the writer and then the reader, and must come back equal. Malformed texts go straight to
 * the reader, and refusalOf turns the refusal into a string to compare, so a change of wording
 * fails here too.
 */
#include "audio_processing/groove/groove_template_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::refusalOf;

constexpr const char* unsupported = "This is not a supported Velmora groove template.";
constexpr const char* badHeader = "The groove template has an invalid header.";
constexpr const char* badStep = "The groove template contains an invalid step.";
constexpr const char* trailing = "The groove template contains unexpected trailing data.";

GrooveTemplate sample()
{
    // The four steps cover the four combinations of the timing and velocity flags. Their values
    // cover the hard cases for text: a third needs 17 digits, 1e-5 is written with an exponent,
    // and 127 and 1 are the ends of the velocity range. The name holds the two characters that
    // need a backslash.
    GrooveTemplate groove = GrooveTemplate::makeStraight(960, 240);
    groove.name = "Late \"pocket\" \\ feel";
    groove.steps[0] = GrooveStep{0.0, 90.0, true, false};
    groove.steps[1] = GrooveStep{-12.5, 127.0, true, true};
    groove.steps[2] = GrooveStep{1.0 / 3.0, 1.0, false, true};
    groove.steps[3] = GrooveStep{1e-5, 64.25, false, false};
    return groove;
}

TEST(GrooveTemplateFile, WritesTheExactTextAndReadsItBack)
{
    const std::string text = writeGrooveTemplate(sample());
    EXPECT_EQ(text,
              "VELMORA_GROOVE 1\n"
              "\"Late \\\"pocket\\\" \\\\ feel\"\n"
              "960 240 4\n"
              "0 90 1 0\n"
              "-12.5 127 1 1\n"
              "0.33333333333333331 1 0 1\n"
              "1.0000000000000001e-05 64.25 0 0\n");
    EXPECT_EQ(readGrooveTemplate(text), sample());
    EXPECT_EQ(writeGrooveTemplate(readGrooveTemplate(text)), text) << "byte for byte";
}

TEST(GrooveTemplateFile, EveryDoubleRoundTripsAndTheLargestTemplateFits)
{
    // This is the largest shape allowed: 61440 / 60 = 1024 steps, with a name of 128 bytes.
    GrooveTemplate groove = GrooveTemplate::makeStraight(61440, 60);
    groove.name = std::string(128, 'x');
    // The values must stay valid to the last step, since the writer refuses bad templates. At i =
    // 1023 the offset is about 29.94, under half the grid of 60, and the velocity about 126.88,
    // under 127.
    for (std::size_t i = 0; i < groove.steps.size(); ++i) {
        // Values that need all 17 digits.
        groove.steps[i].offset = -29.999999999999993 + static_cast<double>(i) * 0.058593750000000007;
        groove.steps[i].velocity = 1.0000000000000002 + static_cast<double>(i) * 0.12304687500000001;
        groove.steps[i].hasVelocity = i % 3 == 0;
    }
    const std::string text = writeGrooveTemplate(groove);
    EXPECT_LE(text.size(), grooveTemplateTextLimit);
    const GrooveTemplate back = readGrooveTemplate(text);
    ASSERT_EQ(back.steps.size(), 1024u);
    for (std::size_t i = 0; i < back.steps.size(); ++i) {
        // Comparing bytes is stricter than ==, which would let 0.0 match -0.0.
        EXPECT_EQ(std::memcmp(&back.steps[i].offset, &groove.steps[i].offset, sizeof(double)), 0) << i;
        EXPECT_EQ(std::memcmp(&back.steps[i].velocity, &groove.steps[i].velocity, sizeof(double)), 0) << i;
    }
    EXPECT_EQ(back, groove);
}

TEST(GrooveTemplateFile, TokensMayBeSeparatedByAnyWhitespace)
{
    // Reading the writer's own text gives the reference, so the shorter spellings 1e-5 and 0.00001
    // below must parse to the same double as the 17-digit form.
    const GrooveTemplate expected = readGrooveTemplate(writeGrooveTemplate(sample()));
    EXPECT_EQ(readGrooveTemplate("VELMORA_GROOVE 1 \"Late \\\"pocket\\\" \\\\ feel\" 960 240 4 0 90 1 0 -12.5 127 1 "
                                 "1 0.33333333333333331 1 0 1 1e-5 64.25 0 0"),
              expected);
    EXPECT_EQ(readGrooveTemplate("\r\n\tVELMORA_GROOVE\t1\r\n\"Late \\\"pocket\\\" \\\\ feel\"\t960\r240 4\n0 90 1 0 "
                                 "-12.5 127 1 1 0.33333333333333331 1 0 1 0.00001 64.25 0 0 \r\n\t "),
              expected);
    // A name of one word needs no quotes, and numbers may carry a leading plus, in the version as
    // well as in an offset.
    const GrooveTemplate word = readGrooveTemplate("VELMORA_GROOVE +1 Shuffle 480 240 2 0 90 1 0 +10 90 1 0\n");
    EXPECT_EQ(word.name, "Shuffle");
    EXPECT_EQ(word.steps[1].offset, 10.0);
}

TEST(GrooveTemplateFile, MalformedTextsAreRefusedWithTheirSentences)
{
    const std::string steps2 = " 0 90 1 0 10 90 1 0";
    struct Case {
        std::string text;
        const char* expected;
    };
    // Most rows break one thing in an otherwise valid text, so the sentence shows which check
    // fired. The explicit length 29 keeps the NUL, which a plain C string would drop. Counts 0,
    // 1025 and -1 have no steps after them yet give the header sentence, so the count is judged
    // before steps are read. Three steps parse, but 480 / 240 is 2, so the shape check refuses
    // them. Offset 121 is one past half of 240.
    const std::vector<Case> cases{
        {"", unsupported},
        {"VELMORA_GROOVE 2 x 480 240 2" + steps2, unsupported},
        {"velmora_groove 1 x 480 240 2" + steps2, unsupported},
        {"\xef\xbb\xbfVELMORA_GROOVE 1 x 480 240 2" + steps2, unsupported},
        {"VELMORA_GROOVE one x 480 240 2" + steps2, unsupported},
        {std::string("VELMORA_GROOVE 1 x 480 240 2\0", 29) + steps2,
         "The groove template is oversized or contains NUL bytes."},
        {"VELMORA_GROOVE 1 x 480 240 2" + steps2 + std::string(65536, ' '),
         "The groove template is oversized or contains NUL bytes."},
        {"VELMORA_GROOVE 1", badHeader},
        {"VELMORA_GROOVE 1 \"open 480 240 2" + steps2, badHeader},
        {"VELMORA_GROOVE 1 x 480 240 0", badHeader},
        {"VELMORA_GROOVE 1 x 480 240 1025", badHeader},
        {"VELMORA_GROOVE 1 x 480 240 -1", badHeader},
        {"VELMORA_GROOVE 1 x 480.0 240 2" + steps2, badHeader},
        {"VELMORA_GROOVE 1 x 480 240 3" + steps2 + " 0 90 1 0",
         "Use a repeating groove of at most 64 beats and 1024 evenly spaced positions."},
        {"VELMORA_GROOVE 1 x 480 240 2 0 90 2 0 10 90 1 0", badStep},
        {"VELMORA_GROOVE 1 x 480 240 2 0 90 1 -1 10 90 1 0", badStep},
        {"VELMORA_GROOVE 1 x 480 240 2 0 90 1 0 10 90 1", badStep},
        {"VELMORA_GROOVE 1 x 480 240 2 0 ninety 1 0 10 90 1 0", badStep},
        // A number read as a stream reads it: no infinities, NaNs or values beyond a double.
        {"VELMORA_GROOVE 1 x 480 240 2 inf 90 1 0 10 90 1 0", badStep},
        {"VELMORA_GROOVE 1 x 480 240 2 0 nan 1 0 10 90 1 0", badStep},
        {"VELMORA_GROOVE 1 x 480 240 2 -infinity 90 1 0 10 90 1 0", badStep},
        {"VELMORA_GROOVE 1 x 480 240 2 1e400 90 1 0 10 90 1 0", badStep},
        {"VELMORA_GROOVE 1 x 480 240 2" + steps2 + " extra", trailing},
        {"VELMORA_GROOVE 1 x 480 240 2 0 90 1 0 121 90 1 0",
         "Each groove offset must fit half its grid step; velocities must be 1–127."},
        {"VELMORA_GROOVE 1 \"tab\there\" 480 240 2" + steps2, "Groove names must be readable UTF-8 text."},
    };
    // The label is cut to 60 characters because one text holds over 65536.
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf([&] { readGrooveTemplate(c.text); }), c.expected) << c.text.substr(0, 60);

    // The writer validates too: three steps no longer fill 960 / 240 = 4 slots, so no text is
    // produced.
    GrooveTemplate invalid = sample();
    invalid.steps.pop_back();
    EXPECT_EQ(refusalOf([&] { writeGrooveTemplate(invalid); }),
              "Use a repeating groove of at most 64 beats and 1024 evenly spaced positions.");
}

} // namespace
} // namespace velmora
