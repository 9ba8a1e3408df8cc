/*
 * Pins the built-in drum kit and 808 sampler down to their settings, asset ids, lengths and
 * selected sample values. Settings are compared with literals, and audio is compared with rows
 * computed separately by a script, so a changed recipe shows up even if the kit still validates.
 * Repeated calls must also hand out the same asset objects, not equal duplicates. The pad order in
 * the settings test is the index used by the sample rows, so the two tables have to change
 * together.
 */
#include "instruments/sampler/starter_kits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "instruments/sampler/sampler_validation.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

// Runs the kit through the validator first, then checks exact values. The validator accepts a wide
// range of settings, so only the literal comparisons catch a change from one valid value to
// another.
TEST(StarterDrumRack, SettingsAndPads)
{
    const SamplerSettings kit = starterDrumKit();
    EXPECT_NO_THROW(validateSampler(kit));
    EXPECT_EQ(kit.type, 1);
    EXPECT_FALSE(kit.mono);
    EXPECT_FALSE(kit.legato);
    EXPECT_EQ(kit.portamento, 0.08f);
    EXPECT_EQ(kit.voices, 64);
    EXPECT_EQ(kit.source, SamplerSource{}); // empty main slot with the default envelope
    // The comparison above would follow any change to the SamplerSource defaults, so the root note
    // and release are also held to fixed numbers.
    EXPECT_EQ(kit.source.rootNote, 60);
    EXPECT_EQ(kit.source.release, 0.08f);

    struct Pad {
        const char* name;
        std::int32_t note;
        std::size_t samples;
    };
    // Lengths are exact sample counts at 44100 Hz: 13230 is 0.3 s, 26460 is 0.6 s and 39690 is 0.9
    // s. The open hat's 30869 and the crash's 61739 are each one sample short of 0.7 s and 1.4 s,
    // so rounding them to the full duration breaks both this test and the positions of the faded
    // rows in the sample test.
    const Pad pads[16] = {
        {"Kick", 36, 26460},     {"Snare", 38, 13230},   {"Clap", 39, 13230},       {"Closed hat", 42, 13230},
        {"Open hat", 46, 30869}, {"Low tom", 45, 13230}, {"Mid tom", 47, 13230},    {"High tom", 50, 13230},
        {"Rim", 37, 13230},      {"Cowbell", 56, 13230}, {"Crash", 49, 61739},      {"Ride", 51, 39690},
        {"Shaker", 70, 13230},   {"Claves", 75, 13230},  {"Tambourine", 54, 13230}, {"Woodblock", 76, 13230},
    };
    // Has to stop the test on a mismatch, because the loop below indexes 16 pads without checking
    // again.
    ASSERT_EQ(kit.pads.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        const SamplerPad& pad = kit.pads[i];
        const Pad& want = pads[i];
        // Adds the pad name to every failure inside the loop, which otherwise would report the
        // same line for any of the 16 pads.
        SCOPED_TRACE(want.name);
        EXPECT_EQ(pad.name, want.name);
        EXPECT_EQ(pad.note, want.note);
        EXPECT_TRUE(pad.oneShot);
        const SamplerSource& slot = pad.source;
        // A fatal check, since the lines after it dereference the pointer.
        ASSERT_TRUE(slot.asset);
        // The id ends in the pad's note, for example "velmora-starter-kit-v1-36" for the kick, so
        // moving a pad to another note changes its asset id too.
        EXPECT_EQ(slot.asset->id, "velmora-starter-kit-v1-" + std::to_string(want.note));
        EXPECT_EQ(slot.asset->name, want.name);
        EXPECT_EQ(slot.asset->sampleRate, 44100);
        EXPECT_EQ(slot.asset->channels, 1);
        EXPECT_EQ(slot.asset->pcmFloat.size(), want.samples);
        // The slot validator refuses an asset that holds both float and 16-bit samples, so this
        // one must stay empty.
        EXPECT_TRUE(slot.asset->pcm16.empty());
        EXPECT_EQ(slot.startFrame, 0u);
        // An end of 0 stands for the whole sample, so the pad needs no edit here when its length
        // changes.
        EXPECT_EQ(slot.endFrame, 0u);
        EXPECT_FALSE(slot.loop);
        EXPECT_FALSE(slot.reverse);
        EXPECT_EQ(slot.rootNote, want.note); // plays at its recorded pitch
        EXPECT_EQ(slot.gain, 1.0f);
        EXPECT_EQ(slot.pan, 0.0f);
        EXPECT_EQ(slot.tune, 0.0f);
        // Exact float equality works here because these are stored settings, not computed results.
        // The f suffix matters: the double 0.0002 differs from the float nearest to it, and the
        // comparison would fail.
        EXPECT_EQ(slot.attack, 0.0002f);
        EXPECT_EQ(slot.decay, 0.0f);
        EXPECT_EQ(slot.sustain, 1.0f);
        EXPECT_EQ(slot.release, 0.02f);
        // The closed hat (42) and open hat (46) share group 1, so that either can cut the other
        // off as on a real hi-hat. The remaining pads stay in group 0.
        EXPECT_EQ(slot.chokeGroup, (want.note == 42 || want.note == 46) ? 1 : 0);
        EXPECT_TRUE(slot.output.empty());
    }
}

// Equal settings alone would not rule out building the audio again on each call, so the asset
// pointers are compared as well. Both kits stay alive during the comparison, which means a
// matching address cannot be a freed one used again.
TEST(StarterDrumRack, CopiesShareTheirAssets)
{
    const SamplerSettings first = starterDrumKit();
    const SamplerSettings second = starterDrumKit();
    EXPECT_EQ(first, second);
    for (std::size_t i = 0; i < first.pads.size(); ++i)
        EXPECT_EQ(first.pads[i].source.asset.get(), second.pads[i].source.asset.get()) << i;
}

// Rows printed by tests/instruments/sampler/starter_kit_samples.py, which computes the
// recipe independently in double precision: pad, sample index, raw value, stored
// value (the raw value after the fade over the last 128 samples). For each pad: the
// first samples, two inside, the last unfaded sample (129 from the end), the first
// faded one (128 from the end, factor 1) and the last one (factor 1/128).
TEST(StarterDrumRack, SamplesFollowTheRecipeAndFadeOut)
{
    // The pad field is the position in kit.pads, not a MIDI note: pad 4 is the open hat, whose
    // note is 46.
    struct Row {
        std::size_t pad, sample;
        double raw, stored; // raw is kept for reading: stored = raw / 128 at the last sample
    };
    // The sample positions depend on each pad's length. The open hat has 30869 samples, so 30740
    // is the last before the fade, 30741 has factor 128/128 and 30868 has factor 1/128:
    // -0.00026652 becomes about -0.0000020822. A pad with a new length needs new positions as well
    // as new values, so the rows should come from the script again.
    const Row rows[] = {
        {0, 0, 0.13811373415412506, 0.13811373415412506},
        {0, 1, 0.15914104929255846, 0.15914104929255846},
        {0, 100, 0.66869643120326694, 0.66869643120326694},
        {0, 1000, -0.041807328218820917, -0.041807328218820917},
        {0, 26331, -0.00072647341105362793, -0.00072647341105362793},
        {0, 26332, -0.00071047495552376569, -0.00071047495552376569},
        {0, 26459, 0.0012731738614303804, 9.9466707924248471e-06},
        {1, 0, 0.40421334694139655, 0.40421334694139655},
        {1, 1, 0.36216192569084132, 0.36216192569084132},
        {1, 100, -0.18525720052455458, -0.18525720052455458},
        {1, 1000, 0.2403595730867597, 0.2403595730867597},
        {1, 13101, 0.0028346696933733723, 0.0028346696933733723},
        {1, 13102, -0.0015586808739902727, -0.0015586808739902727},
        {1, 13229, 0.00063235028619226645, 4.9402366108770816e-06},
        {2, 0, 0.43667921879328786, 0.43667921879328786},
        {2, 1, -0.23548590880904968, -0.23548590880904968},
        {2, 100, 0.16874974590056238, 0.16874974590056238},
        {2, 1000, 0.16513749286981416, 0.16513749286981416},
        {2, 13101, 0.00012684958115109372, 0.00012684958115109372},
        {2, 13102, -0.00050203092244602645, -0.00050203092244602645},
        {2, 13229, 0.00032078002074191443, 2.5060939120462065e-06},
        {3, 0, 0.01538090877700597, 0.01538090877700597},
        {3, 1, -0.027041904094409163, -0.027041904094409163},
        {3, 100, -0.10252366363048344, -0.10252366363048344},
        {3, 1000, 0.0083550446322603212, 0.0083550446322603212},
        {3, 13101, 2.5141290814827746e-10, 2.5141290814827746e-10},
        {3, 13102, 6.4251380575495563e-10, 6.4251380575495563e-10},
        {3, 13229, 2.2860548679143193e-10, 1.7859803655580619e-12},
        {4, 0, 0.20733587857801469, 0.20733587857801469},
        {4, 1, 0.0052320626117547935, 0.0052320626117547935},
        {4, 100, -0.31863837589485505, -0.31863837589485505},
        {4, 1000, -0.15660995886949805, -0.15660995886949805},
        {4, 30740, -0.00031110699219198337, -0.00031110699219198337},
        {4, 30741, 2.7079453639320396e-05, 2.7079453639320396e-05},
        {4, 30868, -0.00026652151041482947, -2.0821993001158552e-06},
        {5, 0, 0.02207562057194952, 0.02207562057194952},
        {5, 1, 0.04409535324815031, 0.04409535324815031},
        {5, 100, 0.062175053675319662, 0.062175053675319662},
        {5, 1000, -0.33931809911449329, -0.33931809911449329},
        {5, 13101, -0.0016807391449703191, -0.0016807391449703191},
        {5, 13102, -0.0016677434389319767, -0.0016677434389319767},
        {5, 13229, 0.0010391544203317215, 8.1183939088415742e-06},
        {6, 0, 0.028790382949808555, 0.028790382949808555},
        {6, 1, 0.057484494439634708, 0.057484494439634708},
        {6, 100, -0.29256253419220485, -0.29256253419220485},
        {6, 1000, -0.39295563852308352, -0.39295563852308352},
        {6, 13101, -0.0012610164602978977, -0.0012610164602978977},
        {6, 13102, -0.001289347291214097, -0.001289347291214097},
        {6, 13229, 0.0011700624696620084, 9.1411130442344408e-06},
        {7, 0, 0.037419002204789109, 0.037419002204789109},
        {7, 1, 0.074662023527869506, 0.074662023527869506},
        {7, 100, -0.3884208539229434, -0.3884208539229434},
        {7, 1000, 0.42404587834262364, 0.42404587834262364},
        {7, 13101, -0.00091810735692493019, -0.00091810735692493019},
        {7, 13102, -0.00092807135917622418, -0.00092807135917622418},
        {7, 13229, 0.0015187245007614164, 1.1865035162198566e-05},
        {8, 0, 0.31886386496394159, 0.31886386496394159},
        {8, 1, 0.55599069385973399, 0.55599069385973399},
        {8, 100, -0.43836268472010381, -0.43836268472010381},
        {8, 1000, -0.10270229208859515, -0.10270229208859515},
        {8, 13101, 5.3206452122241042e-07, 5.3206452122241042e-07},
        {8, 13102, 1.1174521832725178e-06, 1.1174521832725178e-06},
        {8, 13229, 1.2534874427746624e-06, 9.7928706466770497e-09},
        {9, 0, 0.10702731942770492, 0.10702731942770492},
        {9, 1, 0.21087363617901309, 0.21087363617901309},
        {9, 100, 0.41070437639463259, 0.41070437639463259},
        {9, 1000, 0.097165332843389227, 0.097165332843389227},
        {9, 13101, 1.6831230518828492e-06, 1.6831230518828492e-06},
        {9, 13102, 1.7659722829561864e-06, 1.7659722829561864e-06},
        {9, 13229, -1.5908033648452387e-06, -1.2428151287853428e-08},
        {10, 0, -0.16313952185213568, -0.16313952185213568},
        {10, 1, 0.19113195145707079, 0.19113195145707079},
        {10, 100, -0.192589504853416, -0.192589504853416},
        {10, 1000, -0.16497689527340509, -0.16497689527340509},
        {10, 61610, 0.0011399305084373061, 0.0011399305084373061},
        {10, 61611, -0.0012535804257086912, -0.0012535804257086912},
        {10, 61738, 0.00021782464530861929, 1.7017550414735882e-06},
        {11, 0, 0.13680308525916191, 0.13680308525916191},
        {11, 1, -0.24240860055587887, -0.24240860055587887},
        {11, 100, -0.073329745089281306, -0.073329745089281306},
        {11, 1000, 0.16816366908065927, 0.16816366908065927},
        {11, 39561, -0.00040156433978692595, -0.00040156433978692595},
        {11, 39562, 0.00011392513685817074, 0.00011392513685817074},
        {11, 39689, -0.0012510456341934698, -9.7737940171364825e-06},
        {12, 0, 0.099810962807387119, 0.099810962807387119},
        {12, 1, 0.1499201364027741, 0.1499201364027741},
        {12, 100, 0.16692785431316076, 0.16692785431316076},
        {12, 1000, 0.042851520153125586, 0.042851520153125586},
        {12, 13101, 2.1794709567148841e-06, 2.1794709567148841e-06},
        {12, 13102, 2.3622603180761128e-05, 2.3622603180761128e-05},
        {12, 13229, 6.1070574624135702e-06, 4.7711386425106017e-08},
        {13, 0, 0.37327281905937426, 0.37327281905937426},
        {13, 1, 0.61290996318158109, 0.61290996318158109},
        {13, 100, -0.4740095203129589, -0.4740095203129589},
        {13, 1000, -0.2299542108989483, -0.2299542108989483},
        {13, 13101, 2.0815881241287408e-06, 2.0815881241287408e-06},
        {13, 13102, 1.5383295773138035e-06, 1.5383295773138035e-06},
        {13, 13229, 2.2078522896812556e-06, 1.7248846013134809e-08},
        {14, 0, 0.009386493247002364, 0.009386493247002364},
        {14, 1, -0.097362837749651071, -0.097362837749651071},
        {14, 100, -0.33742422720504806, -0.33742422720504806},
        {14, 1000, -0.051203989475439131, -0.051203989475439131},
        {14, 13101, 3.8613332087914111e-07, 3.8613332087914111e-07},
        {14, 13102, 4.1077939555287135e-05, 4.1077939555287135e-05},
        {14, 13229, 3.0811186371880643e-05, 2.4071239353031752e-07},
        {15, 0, 0.39405203418723322, 0.39405203418723322},
        {15, 1, 0.6294567298481345, 0.6294567298481345},
        {15, 100, 0.24947360506146926, 0.24947360506146926},
        {15, 1000, -0.02455246011124711, -0.02455246011124711},
        {15, 13101, -4.1539553281807921e-07, -4.1539553281807921e-07},
        {15, 13102, 5.2006715579178213e-07, 5.2006715579178213e-07},
        {15, 13229, 1.7011368740485333e-06, 1.3290131828504167e-08},
    };
    // Held for the whole loop, so the references taken into its assets stay valid.
    const SamplerSettings kit = starterDrumKit();
    for (const Row& row : rows) {
        const auto& samples = kit.pads[row.pad].source.asset->pcmFloat;
        // The vector's index operator does no bounds check, so a pad that became shorter is
        // reported here before the read.
        ASSERT_LT(row.sample, samples.size());
        // The values were computed in double but are stored as float, hence a relative tolerance
        // of 2e-7, a few float rounding steps. For a stored 0.5 that allows about 1e-7. Below
        // roughly 5e-6 the fixed 1e-12 is the larger part, which keeps near-zero values such as
        // the closed hat's last sample from needing an almost exact match.
        EXPECT_NEAR(samples[row.sample], row.stored, 2e-7 * std::fabs(row.stored) + 1e-12)
            << kit.pads[row.pad].name << " sample " << row.sample;
    }
}

// Covers a one-voice bass patch with no pads: mono and legato are on while voices stays at 64, the
// same count the drum kit uses.
TEST(StarterSub808, SettingsAndSharedAsset)
{
    const SamplerSettings sampler = starterSub808Sampler();
    EXPECT_NO_THROW(validateSampler(sampler));
    EXPECT_EQ(sampler.type, 0);
    EXPECT_TRUE(sampler.pads.empty());
    EXPECT_TRUE(sampler.mono);
    EXPECT_TRUE(sampler.legato);
    EXPECT_EQ(sampler.portamento, 0.08f);
    EXPECT_EQ(sampler.voices, 64);
    const SamplerSource& slot = sampler.source;
    ASSERT_TRUE(slot.asset);
    EXPECT_EQ(slot.asset->id, "velmora-starter-808-v1");
    EXPECT_EQ(slot.asset->name, "Velmora sub808");
    EXPECT_EQ(slot.asset->sampleRate, 44100);
    EXPECT_EQ(slot.asset->channels, 1);
    // Two seconds at 44100 Hz. With startFrame and endFrame both 0 the window is the full length,
    // so the loop end of 44100 lies well inside it.
    EXPECT_EQ(slot.asset->pcmFloat.size(), 88200u);
    // MIDI note 33 is 55 Hz (440 / 8), the pitch of the recorded tone, so that key plays the
    // sample at its own speed.
    EXPECT_EQ(slot.rootNote, 33);
    EXPECT_TRUE(slot.loop);
    EXPECT_EQ(slot.loopStart, 0u);
    // The loop is exactly one second, which holds 55 whole cycles of the 55 Hz tone and a whole
    // number of cycles of its harmonics. The wave therefore returns to its starting point at the
    // jump; a length that cut a cycle short would click on every pass.
    EXPECT_EQ(slot.loopEnd, 44100u);
    EXPECT_EQ(slot.startFrame, 0u);
    EXPECT_EQ(slot.endFrame, 0u);
    EXPECT_FALSE(slot.reverse);
    EXPECT_EQ(slot.attack, 0.004f);
    EXPECT_EQ(slot.decay, 0.15f);
    EXPECT_EQ(slot.sustain, 0.82f);
    EXPECT_EQ(slot.release, 0.16f);
    EXPECT_EQ(slot.gain, 1.0f);
    EXPECT_EQ(slot.pan, 0.0f);
    EXPECT_EQ(slot.tune, 0.0f);
    EXPECT_EQ(slot.chokeGroup, 0);
    EXPECT_TRUE(slot.output.empty());

    const SamplerSettings again = starterSub808Sampler();
    EXPECT_EQ(again, sampler);
    // Equality of the settings does not by itself show sharing, so the addresses are compared too,
    // while both samplers are alive.
    EXPECT_EQ(again.source.asset.get(), slot.asset.get());
}

// From tests/instruments/sampler/starter_kit_samples.py: tanh of a 55 Hz tone with two
// harmonics, scaled by 0.75; sample 0 is exactly 0.
TEST(StarterSub808, SamplesFollowTheRecipe)
{
    struct Row {
        std::size_t sample;
        double value;
    };
    // One cycle lasts about 801.8 samples, so 200 is near a quarter cycle and 401 lies just past
    // the half-cycle zero crossing, hence the small negative value. Sample 44100 comes after 55
    // full cycles and is zero but for rounding, which confirms the loop point. Sample 88199 is one
    // step before the end of cycle 110 and so mirrors sample 1 with the opposite sign.
    const Row rows[] = {
        {0, 0},
        {1, 0.0083464879090017832},
        {200, 0.60617151840742145},
        {401, -0.00056220066909897621},
        {44100, 9.5822603435755392e-15},
        {88199, -0.0083464879090640667},
    };
    const auto& samples = starterSub808Sampler().source.asset->pcmFloat;
    // Stricter than the row for sample 0 below, which would also accept a value within 1e-12.
    EXPECT_EQ(samples[0], 0.0f);
    for (const Row& row : rows)
        EXPECT_NEAR(samples[row.sample], row.value, 2e-7 * std::fabs(row.value) + 1e-12) << row.sample;
}

} // namespace
} // namespace velmora
