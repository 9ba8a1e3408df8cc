#include "instruments/editor/parameter_value_text.h"
#include "instruments/editor/parameter_vocabulary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora {
namespace {

const ParameterTextInfo pan{"Pan", "pad3.pan", -1.0, 1.0, 0.0};
const ParameterTextInfo gain{"Gain", "pad3.gain", 0.0, 2.0, 0.0};
const ParameterTextInfo hertz{"Cutoff (Hz)", "cutoff", 20.0, 20000.0, 0.0};
const ParameterTextInfo seconds{"Decay (s)", "decay", 0.01, 4.0, 0.0};
const ParameterTextInfo unit{"Wet mix", "mix", 0.0, 1.0, 0.0};
const ParameterTextInfo decibels{"Makeup (dB)", "makeup", 0.0, 24.0, 0.0};
const ParameterTextInfo ratio{"Ratio", "ratio", 1.0, 20.0, 0.0};
const ParameterTextInfo detector{"Detector highpass (Hz)", "sidechainHP", 0.0, 400.0, 0.0};
const ParameterTextInfo tune{"Tune", "pad1.tune", -24.0, 24.0, 0.0};
const ParameterTextInfo stepped{"Bit depth", "bits", 2.0, 24.0, 1.0};
const ParameterTextInfo continuous{"Bit depth", "bits", 2.0, 24.0, 0.0};

TEST(ParameterValueText, ShowsValuesInTheParametersUnits)
{
    struct Case {
        const ParameterTextInfo* parameter;
        double value;
        const char* text;
    };
    const Case cases[]{
        {&pan, -0.25, "25 L"},        {&pan, 0.004, "Center"},     {&pan, 0.5, "50 R"},
        {&gain, 0.0, "-inf dB"},      {&gain, 1.0, "0.0 dB"},      {&gain, 0.5, "-6.0 dB"},
        {&hertz, 1500.0, "1.50 kHz"}, {&hertz, 440.0, "440.0 Hz"}, {&seconds, 0.25, "250.0 ms"},
        {&seconds, 1.5, "1.50 s"},    {&unit, 0.5, "50.0 %"},      {&decibels, 6.0, "6.0 dB"},
        {&ratio, 4.0, "4.00 : 1"},    {&detector, 0.5, "Off"},     {&detector, 120.0, "120.0 Hz"},
        {&tune, 3.0, "+3.0 st"},      {&tune, -2.5, "-2.5 st"},    {&stepped, 12.0, "12"},
        {&continuous, 12.0, "12.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parameterValueText(*c.parameter, c.value), c.text) << c.parameter->id << " " << c.value;
}

TEST(ParameterValueText, ReadsTypedTextBack)
{
    struct Case {
        const ParameterTextInfo* parameter;
        const char* text;
        double value;
    };
    const Case cases[]{
        {&pan, "30 l", -0.3},
        {&pan, "30 L", -0.3},
        {&pan, "30", 0.3},
        {&pan, "center", 0.0},
        {&gain, "-inf", 0.0},
        {&gain, "-INF dB", 0.0},
        {&gain, "-6", std::pow(10.0, -0.3)},
        {&hertz, "2k", 2000.0},
        {&hertz, "250", 250.0},
        {&hertz, "1.5 kHz", 1500.0},
        {&seconds, "40 ms", 0.04},
        {&seconds, "2", 2.0},
        {&unit, "75", 0.75},
        {&decibels, "  12.5 dB", 12.5},
        {&decibels, "dB", 0.0}, // no number at the start
        {&ratio, "+3", 3.0},
        {&ratio, "nan", 0.0}, // never a non-finite value
        {&ratio, "inf", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(parameterValueFromText(*c.parameter, c.text), c.value, 1e-9) << c.parameter->id << " " << c.text;
}

TEST(ParameterVocabulary, HelpTextAndSectionFollowKindAndPadId)
{
    struct Case {
        const char* kind;
        const char* id;
        const char* help; // the sentence's start
        const char* section;
    };
    const Case cases[]{
        {"drumsynth", "pad12.noise", "Blend noise into the selected drum model", "DRUM VOICE"},
        {"polysynth", "noise", "Add noise to the oscillators", "OSCILLATORS"},
        {"drumsynth", "pad5.decay", "Set how quickly this drum's synthesized body", "AMPLITUDE"},
        {"drumsynth", "pad5.choke", "Pads with the same nonzero choke group", "PERFORMANCE"},
        {"drumsynth", "pad5.gain", "Set this pad's output level", "LEVEL"},
        {"drumsynth", "pad5.pan", "Place this pad between", "LEVEL"},
        {"compressor", "character", "Adjust this saved parameter", "DYNAMICS"},
        {"delay", "character", "Adjust this saved parameter", "TIMING"},
        {"fmkeys", "character", "Adjust this saved parameter", "FM TONE"},
        {"limiter", "release", "Set how quickly gain reduction recovers", "RECOVERY"},
        {"polysynth", "release", "Set how long the note fades", "AMPLITUDE"},
        {"fmkeys", "keytrack", "Make higher MIDI notes open", "FILTER"},
        {"polysynth", "filterSustain", "Set the Studio filter envelope's held level", "FILTER ENVELOPE"},
        {"polysynth", "lfoRate", "Set the speed of the low-frequency", "MODULATION"},
        {"reverb", "width", "Adjust the stereo spread", "BLEND"},
        {"polysynth", "width", "Spread Studio polyphonic voices", "BLEND"},
        {"compressor", "makeup", "Raise the compressed output", "LEVEL"},
        {"compressor", "sidechainHP", "Remove low frequencies", "DETECTOR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parameterHelpText(c.kind, c.id).rfind(c.help, 0), 0u) << c.kind << " " << c.id;
        EXPECT_EQ(parameterSectionName(c.kind, c.id), c.section) << c.kind << " " << c.id;
    }
    EXPECT_EQ(preferredControlOrder("limiter"), (std::vector<std::string>{"ceiling", "release"}));
    EXPECT_EQ(preferredControlOrder("compressor").front(), "threshold");
    EXPECT_TRUE(preferredControlOrder("saturation").empty());
}

} // namespace
} // namespace velmora
