// Factory sound states: the eight built-in 808 samplers with their generated
// waveforms and envelopes, and the slot states of instrument and effect presets.

#include "instruments/presets/factory_preset_catalog.h"
#include "plugins/factory_sound_states.h"
#include "plugins/limiter_input_gain.h"
#include "storage/media/audio_asset.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace velmora {
namespace {

// Returns the largest absolute sample, so a negative half-wave counts as much as a positive one; a
// waveform without samples gives 0. The asset pointer is dereferenced unchecked, so the sampler
// must already carry its asset.
float peak(const SamplerSettings& sampler)
{
    float most = 0.0f;
    for (const float sample : sampler.source.asset->pcmFloat)
        most = std::max(most, std::fabs(sample));
    return most;
}

TEST(FactorySoundStates, The808SamplersCarryTheirEnvelopesAndWaveforms)
{
    // Expected values for one sound. A peak of 0 means the level is not compared for that sound,
    // not that the waveform is silent.
    struct Case {
        int n;
        float attack, decay, sustain, release, glide, peak;
    };
    // The peak of 808-2 is worked out in double and then narrowed: tanh(1.78) is about 0.945, so
    // 0.64 times it gives roughly 0.605.
    const Case cases[] = {
        {1, 0.002f, 0.22f, 0.8f, 0.12f, 0.04f, 0.64f},
        {2, 0.002f, 0.22f, 0.8f, 0.12f, 0.05f, static_cast<float>(0.64 * std::tanh(1.78))},
        {3, 0.002f, 0.22f, 0.8f, 0.42f, 0.22f, 0.64f},
        {4, 0.002f, 0.08f, 0.12f, 0.12f, 0.07f, 0.0f},
        {8, 0.012f, 0.22f, 0.8f, 0.12f, 0.11f, 0.64f},
    };
    for (const auto& c : cases) {
        const auto id = "808-" + std::to_string(c.n);
        const auto sampler = builtin808Preset(id);
        // The four envelope values are compared bit for bit, so each must come from the same float
        // value as the table's; the glide below may differ by a few rounding steps.
        EXPECT_EQ(sampler.source.attack, c.attack) << id;
        EXPECT_EQ(sampler.source.decay, c.decay) << id;
        EXPECT_EQ(sampler.source.sustain, c.sustain) << id;
        EXPECT_EQ(sampler.source.release, c.release) << id;
        EXPECT_FLOAT_EQ(sampler.portamento, c.glide) << id;
        const auto& asset = *sampler.source.asset;
        EXPECT_EQ(asset.id, "velmora-beat-808-" + std::to_string(c.n) + "-v1");
        EXPECT_EQ(asset.name, findFactoryPreset(id).name);
        // The first sample must be exactly zero, so a note starts without a step. Using at() makes
        // an empty waveform fail by exception instead of reading past its end.
        EXPECT_EQ(asset.pcmFloat.at(0), 0.0f);
        // Two seconds of mono at 44.1 kHz, like the starter sub-bass they are made from.
        EXPECT_EQ(asset.sampleRate, 44100) << id;
        EXPECT_EQ(asset.channels, 1) << id;
        // 2 s x 44100 frames x 1 channel = 88200 samples.
        EXPECT_EQ(asset.pcmFloat.size(), 88200u) << id;
        EXPECT_TRUE(asset.pcm16.empty()) << id;
        // Skips 808-4, whose table entry has no expected level.
        if (c.peak > 0.0f)
            EXPECT_NEAR(peak(sampler), c.peak, 1e-4) << id;
        // A 55 Hz tone: a quarter period after the start the sine is at its crest.
        const auto quarter = static_cast<std::size_t>(std::lround(asset.sampleRate / 220.0));
        // 44100 / 220 is 200.45, so sample 200 is read. The signed value is compared with half the
        // peak, which means an inverted waveform fails as well as one at the wrong pitch.
        EXPECT_GT(asset.pcmFloat.at(quarter), 0.5f * peak(sampler)) << id;
    }
    // Every copy shares the one asset of its sound.
    EXPECT_EQ(builtin808Preset("808-2").source.asset, builtin808Preset("808-2").source.asset);
    // polysynth-1 is a real preset of another instrument, while 808-9 does not exist at all; the
    // two refusals have to stay distinct.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] { builtin808Preset("polysynth-1"); }),
              "Choose a Velmora 808 preset.");
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] { builtin808Preset("808-9"); }),
              "Unknown Velmora factory preset.");
}

TEST(FactorySoundStates, PresetSlotsNameTheirSound)
{
    const auto keys = factoryPresetPluginState("polysynth-2");
    EXPECT_TRUE(keys.instrument);
    // The escaped bytes are an em dash in UTF-8. The space after them ends the hex escape, which
    // would otherwise swallow following hex digits.
    EXPECT_EQ(keys.name, "Velmora Poly Synth \xE2\x80\x94 Velvet Chords");
    EXPECT_EQ(keys.identifier, "velmora.instrument.polysynth");
    // The whole text is compared, so attribute order and the self-closing tag are part of what is
    // fixed here.
    EXPECT_EQ(keys.descriptionXml, "<VELMORA soundVersion=\"2\" instrument=\"polysynth\" preset=\"polysynth-2\"/>");

    const auto eq = factoryPresetPluginState("eq-2");
    EXPECT_FALSE(eq.instrument);
    EXPECT_EQ(eq.descriptionXml, "<VELMORA soundVersion=\"2\" effect=\"eq\" preset=\"eq-2\"/>");
    EXPECT_TRUE(eq.name.ends_with(" \xE2\x80\x94 Warm Keys"));

    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] { factoryPresetPluginState("808-1"); }),
              "Use builtin808Preset for a sampler sound.");
    // Both names are valid on their own; the refusal comes from the preset not belonging to the
    // requested instrument.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] { factoryPresetState("fmkeys", "polysynth-1"); }),
              "Factory preset belongs to a different instrument.");
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] { factoryPresetState("organ", ""); }),
              "Unknown Velmora instrument.");
    EXPECT_TRUE(isDrumPreset(findFactoryPreset("drumsynth-3")));
    EXPECT_TRUE(isBassPreset(findFactoryPreset("808-5")));
    EXPECT_FALSE(isBassPreset(findFactoryPreset("polysynth-5")));
}

TEST(FactorySoundStates, StockEffectTextListsItsParametersInKeyOrder)
{
    // Without parameters the element still has separate opening and closing tags, unlike the
    // self-closing preset states.
    EXPECT_EQ(stockEffectPresetText("reverb", {}).descriptionXml,
              "<VELMORA soundVersion=\"2\" effect=\"reverb\"></VELMORA>");
    // The parameters are given as mix, feedback and come out as feedback, mix, each value with six
    // decimals: -1.25 becomes -1.250000.
    EXPECT_EQ(stockEffectPresetText("delay", {{"mix", 0.5}, {"feedback", -1.25}}).descriptionXml,
              "<VELMORA soundVersion=\"2\" effect=\"delay\"><PARAM id=\"feedback\" value=\"-1.250000\"/>"
              "<PARAM id=\"mix\" value=\"0.500000\"/></VELMORA>");
    // An unknown kind is refused before the parameters are looked at.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] {
                  // Both the kind and the parameter id are bad here, so the message shows which
                  // check runs first.
                  stockEffectPresetText("flanger", {{"bad id", 1.0}});
              }),
              "Unknown Velmora stock effect.");
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] {
                  // A hyphen is enough to make a parameter id invalid.
                  stockEffectPresetText("delay", {{"a-b", 1.0}});
              }),
              "Invalid stock effect initial parameter.");
}

} // namespace
} // namespace velmora
