/*
 * Resetting for a song takes effect only when the project differs from the stored one, and then
 * sets punch-out to the end of the first bar or of a shorter song.
 */
#include <gtest/gtest.h>

#include "model/song.h"
#include "recording_store/recording_settings.h"

namespace velmora {
namespace {

TEST(RecordingSettings, AnotherProjectsSettingsResetToTheFirstBarOrTheShorterSong)
{
    // One 4/4 bar is 4 * 960 = 3,840 ticks; a song of 1,920 ticks ends before that and caps the
    // range.
    const struct {
        std::int64_t explicitLength; // 0: eight 4/4 bars
        std::int64_t punchOut;
    } cases[] = {{0, 3840}, {1920, 1920}};
    for (const auto& c : cases) {
        Song song;
        song.arrangementBars = 8;
        song.explicitLengthTicks = c.explicitLength;
        RecordingSettings settings{3, true, true, 100, 200, 4};
        EXPECT_TRUE(settings.resetForSong(song, 9));
        EXPECT_EQ(settings, (RecordingSettings{9, false, false, 0, c.punchOut, 256}));
        settings.passLimit = 5;
        EXPECT_FALSE(settings.resetForSong(song, 9)); // the same project keeps its settings
        EXPECT_EQ(settings.passLimit, 5u);
    }
}

} // namespace
} // namespace velmora
