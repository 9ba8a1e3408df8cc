/*
 * Compares sinOfTurns, whose angle is counted in whole turns, with std::sin of the same angle in
 * radians, then checks the quarter points.
 */
#include "instruments/voices/sine_of_turns.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

TEST(SineOfTurns, MatchesTheLibrarySineAcrossManyTurns)
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    double largest = 0.0;
    for (int i = -200000; i <= 200000; ++i) {
        const double turns = i * 0.000037; // about -7.4 to 7.4 turns, off any grid
        largest = std::max(largest, std::abs(sinOfTurns(turns) - std::sin(twoPi * turns)));
    }
    EXPECT_LT(largest, 1e-14);
    // The quarter points.
    EXPECT_EQ(sinOfTurns(0.0), 0.0);
    EXPECT_NEAR(sinOfTurns(0.25), 1.0, 1e-15);
    EXPECT_NEAR(sinOfTurns(0.75), -1.0, 1e-15);
    // std::sin(pi) in doubles gives about 1.2e-16, so going through radians would miss this exact
    // zero.
    EXPECT_EQ(sinOfTurns(0.5), 0.0);
}

} // namespace
} // namespace velmora
