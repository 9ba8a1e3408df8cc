// The limiter's running peak against a scan of its window, the way the limiter
// once found it: the same value at every sample, NaN and infinity included.

#include "instruments/effects/stock_effect_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace velmora {
namespace {

TEST(SlidingPeak, MatchesAScanOfTheLast65Samples)
{
    struct Case {
        const char* name;
        double nanEvery; // every nth sample of a channel is NaN (0: never)
        bool infinity;
    };
    for (const Case c :
         {Case{"plain", 0, false}, Case{"with NaN", 7, false}, Case{"with NaN and infinity", 11, true}}) {
        SCOPED_TRACE(c.name);
        SlidingPeak peak;
        std::vector<float> left(4000), right(4000);
        std::uint32_t noise = 99;
        for (std::size_t i = 0; i < left.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            // Falling runs, rising runs and plateaus, so that candidates come and go.
            const double envelope = (i / 300) % 2 == 0 ? 1.0 - (i % 300) / 300.0 : (i % 300) / 300.0;
            left[i] = static_cast<float>(envelope * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 3.0);
            right[i] = (i % 50 < 10) ? 0.5f : -left[i] * 0.7f;
            if (c.nanEvery > 0 && i % static_cast<std::size_t>(c.nanEvery) == 0)
                (i % 2 == 0 ? left[i] : right[i]) = std::numeric_limits<float>::quiet_NaN();
            if (c.infinity && i == 1500)
                left[i] = -std::numeric_limits<float>::infinity();
        }
        int mismatches = 0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            const double got =
                peak.push(static_cast<double>(std::abs(left[i])), static_cast<double>(std::abs(right[i])));
            double scanned = 0.0;
            for (std::size_t s = i >= 64 ? i - 64 : 0; s <= i; ++s)
                scanned = std::max(
                    {scanned, static_cast<double>(std::abs(left[s])), static_cast<double>(std::abs(right[s]))});
            if (std::memcmp(&got, &scanned, sizeof got) != 0)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

} // namespace
} // namespace velmora
