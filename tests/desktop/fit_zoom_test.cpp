/*
 * Checks fitZoom against a table of songs, scales and widths, with the expected pixels written as
 * the same arithmetic. The content is the song plus eight bars, scaled, rounded up and widened by
 * 24 pixels, and is never narrower than the viewport.
 */
#include "desktop/shell/rules/fit_zoom.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model/song.h"

namespace velmora::desktop {
namespace {

Song songOfBars(int bars)
{
    Song song;
    // Without tracks, only the explicit length decides where the song ends.
    song.tracks.clear();
    song.explicitLengthTicks = static_cast<std::int64_t>(bars) * 3840; // 4/4 throughout
    return song;
}

TEST(FitZoom, EndsEightEmptyBarsAfterTheSongWithinItsLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int bars;
        double scale;
        int width;
        int expected;
    };
    // Nine bars at 0.1 pixels per tick make 3456 + 24 = 3480. The 40000-bar song would have
    // 153,600,000 ticks, so it reaches the cap.
    const Case cases[] = {
        // A 4-bar song ends in bar 3; the content ends at bar 12: 46,080 ticks.
        {"song and eight bars", 4, 0.01, 100, static_cast<int>(std::ceil(46080 * 0.01)) + 24},
        {"the viewport when wider", 4, 0.01, 2000, 2000},
        {"one bar", 1, 0.1, 1, 9 * 3840 / 10 + 24},
        {"not finite", 4, nan, 640, 640},
        {"infinite", 4, inf, 640, 640},
        {"zero scale", 4, 0.0, 640, 640},
        {"negative scale", 4, -1.0, 640, 640},
        {"a width below 2 counts as 1", 4, 0.0, -5, 1},
        // 115,200,000 ticks at most, whatever the song's length.
        {"capped length", 40000, 0.001, 1, static_cast<int>(std::ceil(115'200'000 * 0.001)) + 24},
        {"clamped pixels", 40000, 100.0, 1, 1'073'741'823},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitZoom(songOfBars(c.bars), c.scale, c.width), c.expected) << c.name;
}

} // namespace
} // namespace velmora::desktop
