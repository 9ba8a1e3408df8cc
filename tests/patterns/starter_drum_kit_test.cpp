/*
 * Checks the built-in drum kit at three levels: the pad table, the general shape of the sound, and
 * single sample values computed independently. Audio assets are compared by pointer, since
 * separate kits are expected to share the same buffers. The last test confirms that a blank song
 * uses those same buffers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "instruments/sampler/starter_kits.h"
#include "patterns/legacy_migration.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

TEST(StarterDrumKit, SixteenOneShotPadsSharedBetweenCopies)
{
    const SamplerSettings kit = starterDrumKit();
    const SamplerSettings again = starterDrumKit();
    EXPECT_EQ(kit.type, 1);
    ASSERT_EQ(kit.pads.size(), 16u);
    EXPECT_FALSE(kit.source.asset);
    struct Case {
        std::size_t pad;
        const char* name;
        std::int32_t note;
        std::size_t samples;
        std::int32_t choke;
    };
    // Pad index and note are unrelated: index 3 plays 42 and index 10 plays 49. Closed and open
    // hat share choke group 1, while 0 stands for no group.
    const Case cases[] = {
        {0, "Kick", 36, 26460, 0},   {3, "Closed hat", 42, 13230, 1}, {4, "Open hat", 46, 30869, 1},
        {10, "Crash", 49, 61739, 0}, {11, "Ride", 51, 39690, 0},      {15, "Woodblock", 76, 13230, 0},
    };
    for (const auto& c : cases) {
        const SamplerPad& pad = kit.pads[c.pad];
        EXPECT_EQ(pad.name, c.name);
        EXPECT_EQ(pad.note, c.note);
        EXPECT_TRUE(pad.oneShot);
        EXPECT_EQ(pad.source.rootNote, c.note);
        EXPECT_EQ(pad.source.chokeGroup, c.choke);
        ASSERT_TRUE(pad.source.asset);
        // The asset id is formed from the note, not the pad index, so the kick at index 0 ends in
        // "-36".
        EXPECT_EQ(pad.source.asset->id, "velmora-starter-kit-v1-" + std::to_string(c.note));
        EXPECT_EQ(pad.source.asset->channels, 1);
        EXPECT_EQ(pad.source.asset->pcmFloat.size(), c.samples);
        // Comparing addresses proves that the buffer is shared; equal contents would also be found
        // in two separate copies.
        EXPECT_EQ(pad.source.asset.get(), again.pads[c.pad].source.asset.get()) << c.name;
    }
}

TEST(StarterDrumKit, PadsFadeOutOverTheirLast128Samples)
{
    const SamplerSettings kit = starterDrumKit();
    for (const auto& pad : kit.pads) {
        // Samples may exceed 1.0 but must stay within 1.5 and be finite. A raw value of 1.5
        // divided by 128 is about 0.012, which fits under the 0.02 limit for the last sample.
        const auto& samples = pad.source.asset->pcmFloat;
        for (const float sample : samples)
            ASSERT_TRUE(std::isfinite(sample) && std::fabs(sample) <= 1.5f) << pad.name;
        // The last sample carries 1/128 of its raw value, so it is very small.
        EXPECT_LT(std::fabs(samples.back()), 0.02f) << pad.name;
    }
    // A silent kit would pass all the limits above, so one early kick sample must be nonzero.
    EXPECT_GT(std::fabs(kit.pads[0].source.asset->pcmFloat[100]), 0.0f);
}

// Samples recomputed in Python from the synthesis recipe alone (double precision, then
// rounded to float), one or two per kind of sound.
TEST(StarterDrumKit, SamplesFollowTheSynthesisRecipe)
{
    struct Case {
        std::size_t pad, sample;
        float expected;
    };
    const Case cases[] = {
        {0, 0, 0.138113737f},  {0, 100, 0.668696404f},   {1, 7, 0.299650341f},  {2, 300, -0.0185390469f},
        {3, 0, 0.0153809087f}, {4, 1000, -0.156609952f}, {8, 50, 0.409960181f}, {15, 4000, -0.0052683996f},
    };
    const SamplerSettings kit = starterDrumKit();
    // The tolerance of 2e-6 leaves room for rounding to float but not for a changed formula, so an
    // edit to the synthesis shows up here.
    for (const auto& c : cases)
        EXPECT_NEAR(kit.pads[c.pad].source.asset->pcmFloat[c.sample], c.expected, 2e-6f)
            << kit.pads[c.pad].name << " sample " << c.sample;
}

TEST(StarterDrumKit, TheBlankSongPlaysIt)
{
    const Song song = makeBlankSong("Drums", SongSettings{});
    ASSERT_TRUE(song.tracks[0].sampler.has_value());
    EXPECT_EQ(song.tracks[0].sampler->pads.size(), 16u);
    EXPECT_EQ(song.tracks[0].sampler->pads[0].source.asset.get(), starterDrumKit().pads[0].source.asset.get());
}

} // namespace
} // namespace velmora
