/*
 * Checks the table of scales and the functions that read it. A scale ID is the row index, from 0
 * to 9, and the lookups throw std::invalid_argument for others. Song settings hold an ID or -1, in
 * which case effectiveScale falls back on the minor flag, while setScale writes both together. The
 * pitch cases include degrees, roots and pitches below zero, where a plain remainder would come
 * out negative.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/arrangement.h"
#include "patterns/scales.h"

namespace velmora {
namespace {

TEST(Scales, TableHoldsTenRowsInIdOrder)
{
    const auto rows = supportedScales();
    ASSERT_EQ(rows.size(), 10u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, static_cast<std::int32_t>(i));
        // Asserted, because front() on an empty list is undefined.
        ASSERT_FALSE(rows[i].intervals.empty());
        EXPECT_EQ(rows[i].intervals.front(), 0);
    }
    EXPECT_STREQ(supportedScaleRow(7).identifier, "major-pentatonic");
    EXPECT_STREQ(supportedScaleRow(9).displayName, "Minor blues");
    EXPECT_EQ(scaleIntervals(9), (std::vector<std::int32_t>{0, 3, 5, 6, 7, 10}));
}

TEST(Scales, MinorScalesAreThoseWithAMinorThird)
{
    for (std::int32_t id = 0; id < 10; ++id) {
        const bool expected = id == 1 || id == 2 || id == 3 || id == 4 || id == 5 || id == 8 || id == 9;
        EXPECT_EQ(scaleIsMinor(id), expected) << id;
    }
}

TEST(Scales, UnsupportedIdsAreRefused)
{
    for (std::int32_t id : {-1, 10, 1000}) {
        EXPECT_THROW(supportedScaleRow(id), std::invalid_argument);
        EXPECT_THROW(scaleContainsPitch(60, 0, id), std::invalid_argument);
        EXPECT_THROW(scaleDegreePitch(0, 4, 0, id), std::invalid_argument);
        EXPECT_THROW(nearestScalePitch(60, 0, id), std::invalid_argument);
        EXPECT_THROW(scaleName(0, id), std::invalid_argument);
    }
    try {
        scaleIsMinor(10);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Choose a supported scale.");
    }
}

TEST(Scales, EffectiveScaleFollowsStoredIdThenMinorFlag)
{
    SongSettings settings;
    // -1 stands for no stored ID here, yet the lookups and setScale refuse it, so a setting has to
    // go through effectiveScale before it is used as an ID.
    settings.scale = -1;
    settings.minor = true;
    EXPECT_EQ(effectiveScale(settings), 1);
    settings.minor = false;
    EXPECT_EQ(effectiveScale(settings), 0);
    settings.scale = 9;
    EXPECT_EQ(effectiveScale(settings), 9);
    settings.minor = true;
    EXPECT_EQ(effectiveScale(settings), 9);
    settings.scale = 10;
    EXPECT_THROW(effectiveScale(settings), std::invalid_argument);
}

TEST(Scales, SetScaleStoresIdAndMinorFlagOrChangesNothing)
{
    SongSettings settings;
    settings.minor = false;
    EXPECT_TRUE(setScale(settings, 8));
    EXPECT_EQ(settings.scale, 8);
    EXPECT_TRUE(settings.minor);
    // The scale does change here, so the false returned is the new minor flag and not a sign of
    // failure.
    EXPECT_FALSE(setScale(settings, 6));
    EXPECT_EQ(settings.scale, 6);
    EXPECT_FALSE(settings.minor);
    const SongSettings before = settings;
    EXPECT_THROW(setScale(settings, -1), std::invalid_argument);
    EXPECT_EQ(settings, before);
}

TEST(Scales, NamesUseThePitchClassOfTheRoot)
{
    EXPECT_EQ(scaleName(9, 1), "A Natural minor");
    // Roots wrap to a pitch class: -1 becomes 11, which is B, and 14 becomes 2, which is D.
    EXPECT_EQ(scaleName(-1, 0), "B Major");
    EXPECT_EQ(scaleName(14, 4), "D Dorian");
    EXPECT_EQ(scaleName(3, 7), "Eb Major pentatonic");
}

TEST(Scales, PitchArithmetic)
{
    struct Case {
        const char* what;
        std::int32_t got;
        std::int32_t expected;
    };
    // Degrees wrap by the number of notes in the scale: -8 = -2 × 7 + 6, so B at 71 drops two
    // octaves to 47. Pitch 61 lies equally near 60 and 62 and takes the lower. For 0 in B major,
    // -1 is out of range, so it goes up to 1.
    const Case cases[] = {
        {"degree 0 octave 4 root C", scaleDegreePitch(0, 4, 0, 0), 60},
        {"degree -1 is B below", scaleDegreePitch(-1, 4, 0, 0), 59},
        {"degree 7 is the next root", scaleDegreePitch(7, 4, 0, 0), 72},
        {"degree -8 two octaves down", scaleDegreePitch(-8, 4, 0, 0), 47},
        {"pentatonic degree 5", scaleDegreePitch(5, 4, 0, 8), 72},
        {"root -3 is A", scaleDegreePitch(0, 4, -3, 1), 69},
        {"no range limit", scaleDegreePitch(0, 20, 0, 0), 252},
        {"61 in C major snaps down", nearestScalePitch(61, 0, 0), 60},
        {"200 clamps to 127 (G)", nearestScalePitch(200, 0, 0), 127},
        {"-5 clamps to 0", nearestScalePitch(-5, 0, 0), 0},
        {"127 in C# major", nearestScalePitch(127, 1, 0), 126},
        {"0 in B major goes up", nearestScalePitch(0, 11, 0), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;

    EXPECT_FALSE(scaleContainsPitch(61, 0, 0));
    EXPECT_TRUE(scaleContainsPitch(62, 0, 0));
    EXPECT_TRUE(scaleContainsPitch(1, 13, 0));
    EXPECT_TRUE(scaleContainsPitch(-12, 0, 0));
    EXPECT_FALSE(scaleContainsPitch(-11, 0, 0));
}

} // namespace
} // namespace velmora
