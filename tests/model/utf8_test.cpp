#include <gtest/gtest.h>

#include <string>

#include "model/utf8.h"

namespace velmora {
namespace {

TEST(Utf8, AcceptsOnlyWellFormedShortestSequences)
{
    struct Case {
        std::string text;
        bool wellFormed;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9", true}, // é
        {"\xE2\x80\x93", true}, // en dash
        {"\xF0\x9F\x8E\xB9", true}, // U+1F3B9
        {"\xF4\x8F\xBF\xBF", true}, // U+10FFFF, the last code point
        {"\xED\x9F\xBF", true}, // U+D7FF, just below the surrogates
        {"\xC0\x80", false}, // overlong NUL
        {"\xC1\xBF", false}, // overlong
        {"\xE0\x9F\xBF", false}, // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", false}, // overlong four-byte form
        {"\xED\xA0\x80", false}, // U+D800, a surrogate
        {"\xF4\x90\x80\x80", false}, // U+110000
        {"\xF5\x80\x80\x80", false}, // lead byte past F4
        {"\x80", false}, // lone continuation
        {"\xE2\x80", false}, // cut short at the end
        {std::string("a\xC3", 2), false}, // cut short after text
        {"\xE2\x28\xA1", false}, // bad continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWellFormedUtf8(c.text), c.wellFormed) << "case: " << testing::PrintToString(c.text);
}

TEST(Utf8, SequenceLengthsAtEachPosition)
{
    const std::string text = "a\xC3\xA9\xE2\x80\x93\xF0\x9F\x8E\xB9";
    EXPECT_EQ(utf8SequenceLength(text, 0), 1u);
    EXPECT_EQ(utf8SequenceLength(text, 1), 2u);
    EXPECT_EQ(utf8SequenceLength(text, 3), 3u);
    EXPECT_EQ(utf8SequenceLength(text, 6), 4u);
    EXPECT_EQ(utf8SequenceLength(text, 2), 0u); // a continuation byte starts nothing
}

} // namespace
} // namespace velmora
