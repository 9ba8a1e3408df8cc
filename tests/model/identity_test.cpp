#include <gtest/gtest.h>

#include <set>

#include "model/identity.h"

namespace velmora {
namespace {

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

TEST(Identity, IsThePrefixFollowedByThirtyTwoLowercaseHexDigits)
{
    for (const std::string prefix : {"clip-", "audio-track-", "audio-", "warp-", "beat-", ""}) {
        const auto id = makeIdentity(prefix);
        ASSERT_EQ(id.size(), prefix.size() + 32) << prefix;
        EXPECT_EQ(id.substr(0, prefix.size()), prefix);
        for (char c : id.substr(prefix.size()))
            EXPECT_TRUE(isLowerHex(c)) << id;
    }
}

TEST(Identity, EveryCallDrawsNewDigits)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
        seen.insert(makeIdentity("clip-"));
    EXPECT_EQ(seen.size(), 1000u);

    // Leading zeros are kept within each eight-digit word, so over many draws
    // a zero appears first in some word; a lost pad would shorten the text.
    bool sawLeadingZero = false;
    for (int i = 0; i < 200 && !sawLeadingZero; ++i) {
        const auto digits = makeIdentity("");
        ASSERT_EQ(digits.size(), 32u);
        for (int word = 0; word < 4; ++word)
            sawLeadingZero = sawLeadingZero || digits[static_cast<std::size_t>(word) * 8] == '0';
    }
    EXPECT_TRUE(sawLeadingZero);
}

} // namespace
} // namespace velmora
