// Factory presets: the catalogue, and every preset's values against the preset
// tables written out once below.

#include "instruments/builtin_instrument_processor.h"
#include "instruments/builtin_processor_factory.h"
#include "instruments/presets/factory_preset_catalog.h"
#include "instruments/presets/factory_preset_values.h"
#include "instruments/sound_lab/sound_lab_patch.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace velmora {
namespace {

using tests::refusalOf;

TEST(FactoryPresetCatalog, HoldsSeventyFourPresetsInCatalogueOrder)
{
    const auto& catalog = factoryPresetCatalog();
    // Fatal because front() and back() on an empty catalogue would be undefined.
    ASSERT_EQ(catalog.size(), 74u);
    EXPECT_EQ(catalog.front(), (FactoryPreset{"drumsynth-1", "Trap Steel", "Drums", "drumsynth", true}));
    // The escape is the UTF-8 form of a middle dot, two bytes. The space after it also ends the
    // hex escape, which would otherwise take in any hex digit that followed.
    EXPECT_EQ(catalog.back(),
              (FactoryPreset{"aisynth-8", "Sound Lab \xC2\xB7 Glass Skyline", "Sound Lab / Synth", "aisynth", true}));
    struct Case {
        const char* identity;
        const char* name;
        const char* category;
        const char* kind;
        bool instrument;
    };
    // Samples from the inside of the catalogue. The last field is true for kinds that play notes,
    // "808" and "aisynth" included, and false for effects.
    const Case cases[]{
        {"polysynth-12", "Sub Motion", "Synth", "polysynth", true},
        {"fmkeys-3", "Crystal Bell", "Keys", "fmkeys", true},
        {"808-1", "Pure Sub 808", "Bass / 808", "808", true},
        {"chorus-1", "Wide Chords", "Effects", "chorus", false},
        {"gate-3", "Offbeat Stutter", "Effects", "gate", false},
        {"limiter-3", "Quiet Ceiling", "Effects", "limiter", false},
        {"aisynth-1", "Sound Lab \xC2\xB7 Trap Blueprint Kit", "Sound Lab / Drums", "aisynth", true},
        {"aisynth-3", "Sound Lab \xC2\xB7 Midnight Sub", "Sound Lab / Bass & 808", "aisynth", true},
        {"aisynth-6", "Sound Lab \xC2\xB7 Acid Current", "Sound Lab / Bass & 808", "aisynth", true},
        {"aisynth-7", "Sound Lab \xC2\xB7 Velvet Poly", "Sound Lab / Synth", "aisynth", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findFactoryPreset(c.identity), (FactoryPreset{c.identity, c.name, c.category, c.kind, c.instrument}));
    // Identities are unique, and every kind numbers its presets from 1.
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        // Compares addresses, not contents, so the lookup must return a reference into the
        // catalogue itself. It also proves that identities are unique: with a duplicate, one
        // lookup result could not equal two different elements.
        EXPECT_EQ(&findFactoryPreset(catalog[i].identity), &catalog[i]);
        // rfind with position 0 tests only the start of the string, so this asks that the identity
        // begin with its kind and a hyphen.
        EXPECT_EQ(catalog[i].identity.rfind(catalog[i].kind + "-", 0), 0u);
    }
    // Lookup goes by the exact text, not by a parsed number: "drumsynth-01" is refused although
    // drumsynth-1 exists, and so is a change of case. The others are the empty string and numbers
    // just outside a kind's range, such as 0, 9 and 13.
    for (const char* unknown : {"polysynth-13", "drumsynth-0", "DrumSynth-1", "", "drumsynth-01", "aisynth-9"})
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { findFactoryPreset(unknown); }),
                  "Unknown Velmora factory preset.")
            << unknown;
}

using Values = std::vector<std::pair<const char*, float>>;

// Checks that the expected ids are present and close in value. Ids in the map that the caller did
// not list go unnoticed, which is why several tests also compare the size of the map.
void expectValues(const ParameterValueMap& actual, const Values& expected)
{
    for (const auto& [id, value] : expected) {
        const auto found = actual.find(id);
        // Leaves the helper when the id is missing, before the end iterator would be dereferenced.
        // The calling test goes on with its next check.
        ASSERT_NE(found, actual.end()) << id;
        // Rule values are computed in float; table values are the floats as written.
        EXPECT_NEAR(found->second, value, 1e-6f * std::max(1.0f, std::abs(value))) << id;
    }
}

// The poly synth table: 22 values a preset in this column order.
const char* const polyColumns[22]{"wave1",     "wave2",      "oscMix",      "detune",        "sub",      "cutoff",
                                  "resonance", "attack",     "decay",       "sustain",       "release",  "mono",
                                  "glide",     "filterEnv",  "filterDecay", "filterSustain", "keytrack", "velocityTone",
                                  "width",     "pulseWidth", "octave2",     "master"};
// Row n - 1 belongs to preset n. Each row is wrapped after "release", so its second line starts
// with "mono"; preset 1 thus has cutoff 1850, mono 0 and master 0.25. When editing, count the
// values: C++ fills a row that is too short with zeros without an error, and one dropped in the
// middle shifts all those after it to the wrong column.
const float polyRows[12][22]{
    {1, 1,     0.42f, 6, 0.08f, 1850,  0.13f, 0.32f, 0.9f, 0.72f, 1.6f,
     0, 0.02f, 1200,  1, 0.3f,  0.45f, 0.22f, 0.6f,  0.5f, 0,     0.25f},
    {3, 2,     0.22f, -4,    0.12f, 1500,  0.18f, 0.012f, 0.65f, 0.5f, 0.65f,
     0, 0.02f, 2100,  0.38f, 0.1f,  0.55f, 0.45f, 0.32f,  0.42f, 0,    0.3f},
    {0, 0, 0.35f, 0,    0.08f, 9000, 0.05f, 0.004f, 0.15f, 0.85f, 0.09f,
     0, 0, 0,     0.2f, 0,     0.4f, 0.15f, 0.12f,  0.5f,  1,     0.34f},
    {3, 2,     0.2f, 2,    0.04f, 1050,  0.2f, 0.002f, 0.4f,  0.07f, 0.32f,
     0, 0.01f, 6500, 0.2f, 0.02f, 0.65f, 0.6f, 0.3f,   0.32f, 0,     0.34f},
    {1, 2,     0.12f, 0,     0.18f, 330,   0.62f, 0.003f, 0.3f, 0.42f, 0.14f,
     1, 0.06f, 4800,  0.19f, 0.04f, 0.65f, 0.4f,  0,      0.5f, 0,     0.31f},
    {3, 0,      0.15f, 0,     0.35f, 850,   0.12f, 0.005f, 0.22f, 0.82f, 0.13f,
     1, 0.055f, 800,   0.18f, 0.12f, 0.65f, 0.22f, 0,      0.5f,  0,     0.38f},
    {1, 2,      0.24f, 4,     0.06f, 2800, 0.2f,  0.008f, 0.28f, 0.7f, 0.25f,
     1, 0.085f, 2200,  0.25f, 0.35f, 0.5f, 0.28f, 0.12f,  0.38f, 0,    0.27f},
    {2, 2,     0.45f, -7,   0.06f, 3400,  0.1f, 0.06f, 0.5f,  0.68f, 0.8f,
     0, 0.02f, 800,   0.6f, 0.25f, 0.45f, 0.2f, 0.65f, 0.36f, 0,     0.22f},
    {3, 0,     0.25f, 1,     0.05f, 4200, 0.08f, 0.014f, 0.75f, 0.24f, 0.55f,
     0, 0.01f, 600,   0.45f, 0.15f, 0.5f, 0.45f, 0.2f,   0.5f,  0,     0.38f},
    {1, 3,     0.35f, 3,    0.18f, 480,   0.3f,  0.9f,  1.8f, 0.8f, 2.6f,
     0, 0.02f, 380,   0.9f, 0.4f,  0.25f, 0.15f, 0.55f, 0.5f, -1,   0.27f},
    {1, 1,     0.4f, -3,   0.08f, 1600, 0.2f, 0.045f, 0.25f, 0.65f, 0.27f,
     0, 0.02f, 3800, 0.3f, 0.2f,  0.5f, 0.5f, 0.28f,  0.5f,  0,     0.26f},
    {0, 3,     0.18f, 0,     0.4f, 620,   0.14f, 0.008f, 0.4f, 0.75f, 0.23f,
     1, 0.12f, 700,   0.55f, 0.2f, 0.55f, 0.25f, 0,      0.5f, 0,     0.4f},
};

const char* const fmColumns[14]{"ratio",   "index", "tone",   "velocity", "attack",     "decay",    "sustain",
                                "release", "drive", "master", "modDecay", "modSustain", "keytrack", "width"};
// Laid out like the poly synth rows, in the order of fmColumns: the third preset has ratio 3.5,
// index 1.4 and drive 0.
const float fmRows[8][14]{
    {1, 1.35f, 0.38f, 0.72f, 0.004f, 1.1f, 0.2f, 0.48f, 0.025f, 0.4f, 0.22f, 0.1f, 0.5f, 0.2f},
    {1, 2.1f, 0.23f, 0.8f, 0.006f, 0.8f, 0.12f, 0.36f, 0.07f, 0.37f, 0.15f, 0.06f, 0.4f, 0.3f},
    {3.5f, 1.4f, 0.62f, 0.6f, 0.002f, 1.5f, 0.02f, 1.1f, 0, 0.34f, 0.65f, 0.08f, 0.7f, 0.3f},
    {1, 2.8f, 0.5f, 0.85f, 0.003f, 0.7f, 0.18f, 0.24f, 0.035f, 0.36f, 0.17f, 0.16f, 0.55f, 0.15f},
    {2, 1.55f, 0.44f, 0.7f, 0.002f, 0.4f, 0.03f, 0.18f, 0.015f, 0.42f, 0.12f, 0.04f, 0.6f, 0.22f},
    {2.414f, 2.6f, 0.48f, 0.65f, 0.002f, 0.85f, 0.04f, 0.55f, 0.02f, 0.32f, 0.4f, 0.2f, 0.6f, 0.3f},
    {1, 1.1f, 0.28f, 0.9f, 0.005f, 0.6f, 0.015f, 0.32f, 0.015f, 0.45f, 0.095f, 0.03f, 0.4f, 0.1f},
    {5.01f, 0.75f, 0.7f, 0.5f, 0.008f, 2, 0.025f, 1.8f, 0, 0.3f, 0.9f, 0.05f, 0.65f, 0.45f},
};

// Drum kit rows: kick tune, decay, tone, drive; snare tune, decay, tone, noise;
// hat decay, tone, noise; clap decay.
const float drumRows[8][12]{
    {-2, 0.5f, 0.3f, 2, -1, 0.19f, 0.52f, 0.78f, 0.065f, 0.62f, 0.9f, 0.15f},
    {-4, 0.3f, 0.2f, 4, -3, 0.22f, 0.34f, 0.88f, 0.08f, 0.38f, 0.86f, 0.17f},
    {-5, 0.28f, 0.12f, 2, -4, 0.2f, 0.23f, 0.92f, 0.07f, 0.24f, 0.94f, 0.19f},
    {0, 0.42f, 0.42f, 3, 1, 0.17f, 0.65f, 0.72f, 0.055f, 0.76f, 0.68f, 0.16f},
    {-3, 0.55f, 0.32f, 7, -2, 0.2f, 0.5f, 0.65f, 0.085f, 0.55f, 0.58f, 0.18f},
    {1, 0.19f, 0.5f, 1, 2, 0.11f, 0.64f, 0.6f, 0.04f, 0.66f, 0.8f, 0.1f},
    {0, 0.36f, 0.36f, 3, 1, 0.2f, 0.6f, 0.62f, 0.07f, 0.7f, 0.4f, 0.2f},
    {-6, 0.45f, 0.18f, 2, -5, 0.24f, 0.28f, 0.84f, 0.1f, 0.32f, 0.82f, 0.22f},
};

TEST(FactoryPresetValues, PolySynthPresetsFollowTheTable)
{
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        // Identities count from 1 and table rows from 0, hence n here and n - 1 below.
        const auto values = factoryPresetValues("polysynth-" + std::to_string(n));
        // The 22 table columns plus "character", "noise", "lfoRate" and "lfoDepth". With all 26
        // ids checked below, the size shows that there are no others.
        EXPECT_EQ(values.size(), 26u);
        // One pair at a time, so that a failure names the column while the trace gives the preset.
        for (int column = 0; column < 22; ++column)
            expectValues(values, {{polyColumns[column], polyRows[n - 1][column]}});
        // These four are not in the table. Preset 10 differs from the rest in three of them, with
        // noise 0.008, rate 0.11 and depth 0.12. Preset 1 differs in depth alone, 0.025 against
        // the usual 0.008.
        expectValues(values,
                     {{"character", 1.0f},
                      {"noise", n == 10 ? 0.008f : 0.0f},
                      {"lfoRate", n == 10 ? 0.11f : 0.28f},
                      {"lfoDepth",
                       n == 10      ? 0.12f
                           : n == 1 ? 0.025f
                                    : 0.008f}});
    }
}

TEST(FactoryPresetValues, FmKeysPresetsFollowTheTable)
{
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const auto values = factoryPresetValues("fmkeys-" + std::to_string(n));
        // 14 table columns plus "character", which is 1 in each of these presets.
        EXPECT_EQ(values.size(), 15u);
        for (int column = 0; column < 14; ++column)
            expectValues(values, {{fmColumns[column], fmRows[n - 1][column]}});
        expectValues(values, {{"character", 1.0f}});
    }
}

// Works in two passes: the first kit is compared pad by pad with a full table, then all eight kits
// are checked for the values that come from their row, including two pads whose decay is a
// multiple of a row value.
TEST(FactoryPresetValues, DrumKitsFollowTheTableAndThePadRules)
{
    // Trap Steel in full: every pad's ten values.
    const float trapSteel[16][10]{
        // engine, tune, decay, tone, noise, transient, drive, gain, pan, choke
        {0, -2, 0.5f, 0.3f, 0.03f, 0.22f, 2, 0.85f, 0, 0}, // Kick
        {5, -3, 0.11f, 0.38f, 0.25f, 0.18f, 0.5f, 0.6f, 0, 0}, // Rim
        {1, -1, 0.19f, 0.52f, 0.78f, 0.32f, 2, 0.66f, 0, 0}, // Snare
        {2, 0, 0.15f, 0.38f, 0.94f, 0.18f, 0.5f, 0.48f, 0, 0}, // Clap
        {4, -5, 0.34f, 0.38f, 0.25f, 0.18f, 0.5f, 0.6f, -0.18f, 0}, // Low Tom
        {4, 0, 0.34f, 0.38f, 0.25f, 0.18f, 0.5f, 0.6f, 0, 0}, // Mid Tom
        {3, 0, 0.065f, 0.62f, 0.9f, 0.08f, 0.5f, 0.48f, 0.08f, 1}, // Closed Hat
        {6, 0, 0.11f, 0.38f, 0.25f, 0.18f, 0.5f, 0.6f, 0, 0}, // Percussion
        {4, 5, 0.34f, 0.38f, 0.25f, 0.18f, 0.5f, 0.6f, 0.18f, 0}, // High Tom
        {5, 4, 0.11f, 0.38f, 0.25f, 0.18f, 0.5f, 0.6f, 0, 0}, // Rim 2
        {3, 0, 0.325f, 0.62f, 0.9f, 0.08f, 0.5f, 0.4f, -0.12f, 1}, // Open Hat
        {7, 0, 1.2f, 0.62f, 0.9f, 0.18f, 0.5f, 0.35f, 0, 0}, // Cymbal
        {2, 0, 0.15f, 0.38f, 0.94f, 0.18f, 0.5f, 0.48f, 0, 0}, // Clap 2
        {3, 0, 0.0455f, 0.62f, 0.9f, 0.08f, 0.5f, 0.48f, 0.2f, 0}, // Shaker
        {6, 0, 0.11f, 0.38f, 0.25f, 0.18f, 0.5f, 0.6f, 0, 0}, // Metal Perc
        {7, 0, 0.7f, 0.62f, 0.9f, 0.18f, 0.5f, 0.35f, 0, 0}, // Ride
    };
    // Must stay in the order of the columns above, since column k is looked up under suffix k.
    const char* const suffixes[10]{"engine",    "tune",  "decay", "tone", "noise",
                                   "transient", "drive", "gain",  "pan",  "choke"};
    const auto one = factoryPresetValues("drumsynth-1");
    // 16 pads with 10 values each, plus "master" and "character".
    EXPECT_EQ(one.size(), 162u);
    expectValues(one, {{"master", 0.72f}, {"character", 1.0f}});
    for (int pad = 0; pad < 16; ++pad)
        for (int k = 0; k < 10; ++k) {
            // Builds ids such as "pad10.decay", with pads counted from 0 and no leading zero.
            const std::string id = "pad" + std::to_string(pad) + "." + suffixes[k];
            const auto found = one.find(id);
            // Fatal in the test body itself, so a missing id also ends the test before the kits
            // below are looked at.
            ASSERT_NE(found, one.end()) << id;
            EXPECT_NEAR(found->second, trapSteel[pad][k], 1e-6f) << id;
        }

    // Every kit: the table's values land on the pads that use them.
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const float* row = drumRows[n - 1];
        const auto values = factoryPresetValues("drumsynth-" + std::to_string(n));
        // Columns 0 to 3 go to pad 0, 4 to 7 to pad 2 and 8 to 10 to pad 6. Some values are
        // shared: the hat's tone and noise also appear on pad 15, and the clap's decay on pads 3
        // and 12. Changing one of these columns therefore changes more than one pad.
        expectValues(values,
                     {{"pad0.tune", row[0]},
                      {"pad0.decay", row[1]},
                      {"pad0.tone", row[2]},
                      {"pad0.drive", row[3]},
                      {"pad2.tune", row[4]},
                      {"pad2.decay", row[5]},
                      {"pad2.tone", row[6]},
                      {"pad2.noise", row[7]},
                      {"pad6.decay", row[8]},
                      {"pad6.tone", row[9]},
                      {"pad6.noise", row[10]},
                      {"pad15.tone", row[9]},
                      {"pad15.noise", row[10]},
                      {"pad3.decay", row[11]},
                      {"pad12.decay", row[11]}});
        // The open hat and the shaker take their decay from the closed hat's. In kit 1, 0.065
        // gives 0.325 and 0.0455; in kit 8, 0.1 gives 0.5 and 0.07. A missing id makes at() throw,
        // which fails the test.
        EXPECT_NEAR(values.at("pad10.decay"), row[8] * 5.0f, 1e-6f);
        EXPECT_NEAR(values.at("pad13.decay"), row[8] * 0.7f, 1e-6f);
    }
}

TEST(FactoryPresetValues, EffectPresetsFollowTheirRules)
{
    struct Case {
        const char* identity;
        Values values;
    };
    // Values are in plain units, not normalised. Most rows list just part of a preset:
    // compressor-3 is checked for threshold and ratio alone, so a change to its attack would pass
    // here. Add the id to the row when a value has to be pinned down.
    const std::vector<Case> cases{
        {"eq-1", {{"low", -2}, {"mid", 1.5f}, {"high", 1}, {"frequency", 450}, {"character", 1}}},
        {"eq-2", {{"low", 1}, {"mid", -1.5f}, {"high", -2}, {"frequency", 450}}},
        {"eq-3", {{"low", -1}, {"mid", 1.5f}, {"high", 1}, {"frequency", 2600}}},
        {"compressor-1",
         {{"threshold", -22},
          {"ratio", 2.5f},
          {"attack", 25},
          {"release", 130},
          {"makeup", 1.5f},
          {"knee", 6},
          {"mix", 1},
          {"sidechainHP", 70}}},
        {"compressor-2", {{"ratio", 4}, {"attack", 12}, {"release", 180}, {"sidechainHP", 30}}},
        {"compressor-3", {{"threshold", -16}, {"ratio", 1.8f}}},
        {"saturation-3", {{"drive", 14}, {"mix", 0.5f}, {"output", -2}}},
        {"delay-1", {{"time", 95}, {"sync", 1}, {"division", 6}, {"feedback", 0.32f}, {"mix", 0.2f}}},
        {"delay-2", {{"sync", 0}, {"division", 2}, {"feedback", 0.14f}, {"mix", 0.16f}}},
        {"reverb-1", {{"size", 0.24f}, {"damping", 0.62f}, {"mix", 0.12f}, {"width", 0.65f}}},
        {"reverb-3", {{"size", 0.82f}, {"damping", 0.38f}, {"mix", 0.2f}, {"width", 1}}},
        {"limiter-2", {{"ceiling", -1}, {"release", 55}}},
        {"limiter-3", {{"ceiling", -3}, {"release", 140}}},
        {"gate-2", {{"division", 4}, {"depth", 0.9f}, {"duty", 0.5f}, {"offset", 0}, {"character", 1}}},
        {"chorus-3", {{"rate", 0.75f}, {"depth", 0.8f}, {"mix", 0.3f}}},
        {"chorus-1", {{"mix", 0.18f}}},
        {"bitcrusher-2", {{"bits", 8}, {"downsample", 7}, {"mix", 0.35f}}},
        {"filter-2", {{"mode", 2}, {"cutoff", 1400}, {"resonance", 0.2f}, {"mix", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity);
        expectValues(factoryPresetValues(c.identity), c.values);
    }
    // The row above lists five values for this preset, so together with the size it is covered
    // completely.
    EXPECT_EQ(factoryPresetValues("gate-2").size(), 5u);
    // The whole map is compared, so this preset may hold nothing besides "character".
    EXPECT_EQ(factoryPresetValues("808-3"), (ParameterValueMap{{"character", 1.0f}}));
}

TEST(FactoryPresetValues, SoundLabPresetsAreTheFactoryPatches)
{
    for (int n = 1; n <= 8; ++n) {
        const auto values = factoryPresetValues("aisynth-" + std::to_string(n));
        // Presets count from 1 and patches from 0, so aisynth-3 is patch 2. The maps are compared
        // exactly, ids and floats alike, without the tolerance used for the tables.
        EXPECT_EQ(values, makeSoundLabFactoryPatch(n - 1).parameters) << n;
        // Unlike the presets of the drum, poly and FM synths, these carry no "character" value.
        EXPECT_EQ(values.count("character"), 0u);
    }
    EXPECT_EQ(factoryPresetValues("aisynth-3"), makeSoundLabFactoryPatch(2).parameters); // "Midnight Sub"
}

// These older values come from a separate function and differ from the current tables under the
// same identity. drumsynth-1, for example, has a kick decay of 0.7 here and 0.5 in the current
// table, so neither function can stand in for the other.
TEST(FactoryPresetValues, FirstGenerationValuesFollowTheirRules)
{
    const auto drums1 = legacyFactoryPresetValues("drumsynth-1");
    EXPECT_EQ(drums1.count("character"), 0u);
    // The sums are worked out in double and then rounded to float: pad 5 decays in 0.105 and pad 4
    // has a gain of 0.61.
    expectValues(drums1,
                 {{"pad0.decay", 0.7f},
                  {"pad1.tune", -2},
                  {"pad0.tune", -3},
                  {"pad5.decay", static_cast<float>(0.025 + 0.08)},
                  {"pad10.decay", 0.5f},
                  {"pad10.choke", 1},
                  {"pad6.choke", 1},
                  {"master", 0.75f},
                  {"pad4.gain", static_cast<float>(0.03 + 0.58)}});
    // 99 values against 162 for the current kit: six for each pad and three more.
    EXPECT_EQ(drums1.size(), 16u * 6u + 3u);
    const auto drums5 = legacyFactoryPresetValues("drumsynth-5");
    // In this kit the drive is the same on all pads, while the current kit 5 has 7 on its kick.
    // Exact equality is fine, as 10 is exact in float.
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ(drums5.at("pad" + std::to_string(pad) + ".drive"), 10.0f);
    // The tone works out at 0.41, again computed in double before it is rounded.
    expectValues(legacyFactoryPresetValues("drumsynth-3"),
                 {{"pad0.decay", 0.3f}, {"pad7.drive", 4}, {"pad7.tone", static_cast<float>(2 * 0.08 + 0.25)}});

    expectValues(legacyFactoryPresetValues("polysynth-1"),
                 {{"wave1", 1}, {"wave2", 1}, {"attack", 0.25f}, {"release", 1.2f}, {"mono", 0}, {"glide", 0.025f}});
    // Far from the current preset 5, which has cutoff 330 and sub 0.18 where this one has 5800 and
    // 0.6. Both are mono.
    expectValues(legacyFactoryPresetValues("polysynth-5"),
                 {{"wave1", 1},
                  {"wave2", 1},
                  {"resonance", 0.65f},
                  {"mono", 1},
                  {"glide", 0.12f},
                  {"sub", 0.6f},
                  {"cutoff", 5800},
                  {"filterEnv", 500}});
    // The second oscillator uses wave 0 here and wave 3 in the current table.
    expectValues(legacyFactoryPresetValues("polysynth-12"),
                 {{"wave1", 0}, {"wave2", 0}, {"mono", 1}, {"sub", 0.6f}, {"detune", 12}});
    // The index works out at 2.1, against 2.8 in the current table, and the ratio is 4 instead of
    // 1.
    expectValues(legacyFactoryPresetValues("fmkeys-4"),
                 {{"ratio", 4}, {"sustain", 0.35f}, {"attack", 0.002f}, {"index", 3.0f * 0.5f + 0.6f}});
    expectValues(legacyFactoryPresetValues("gate-1"),
                 {{"division", 3}, {"depth", 0.8f}, {"duty", 0.5f}, {"offset", 0}});
    expectValues(legacyFactoryPresetValues("bitcrusher-1"), {{"bits", 12}, {"downsample", 2}, {"mix", 0.3f}});
    // A known preset without first-generation values gives an empty map. That differs from an
    // unknown identity, which throws, so callers have to handle both outcomes.
    EXPECT_TRUE(legacyFactoryPresetValues("eq-1").empty());
    EXPECT_TRUE(legacyFactoryPresetValues("aisynth-1").empty());
    EXPECT_EQ(refusalOf<std::invalid_argument>([] { legacyFactoryPresetValues("polysynth-13"); }),
              "Unknown Velmora factory preset.");
    // Both functions refuse an unknown identity with the message that the catalogue lookup gives.
    EXPECT_EQ(refusalOf<std::invalid_argument>([] { factoryPresetValues("polysynth-13"); }),
              "Unknown Velmora factory preset.");
}

TEST(FactoryPresetValues, EveryInstrumentPresetFitsItsInstrumentInBothGenerations)
{
    for (const auto& preset : factoryPresetCatalog()) {
        // Limited to the three kinds that the tests create as a BuiltinInstrumentProcessor;
        // effects, "808" and "aisynth" presets are passed over.
        if (preset.kind != "drumsynth" && preset.kind != "polysynth" && preset.kind != "fmkeys")
            continue;
        SCOPED_TRACE(preset.identity);
        for (const bool current : {false, true}) {
            // A new processor for each generation, so that values applied from one cannot hide
            // what the other leaves unset.
            BuiltinInstrumentProcessor processor(preset.kind);
            const auto values =
                current ? factoryPresetValues(preset.identity) : legacyFactoryPresetValues(preset.identity);
            // Non-fatal: if applying the values throws, the comparison below still runs and shows
            // which parameters were not set.
            EXPECT_NO_THROW(applyFactoryParameters(processor, values));
            for (const auto& [id, value] : values) {
                const auto* parameter = processor.parameter(id);
                // The tolerance follows the width of the range, so a parameter spanning 10 units
                // may be off by 2e-5. A value outside its parameter's range would miss by far
                // more, so this also catches presets that do not fit.
                const float span = parameter->range.end - parameter->range.start;
                EXPECT_NEAR(parameter->get(), value, span * 2e-6f) << id; // through the normalised form
            }
        }
    }
}

} // namespace
} // namespace velmora
