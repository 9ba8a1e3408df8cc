/*
 * Checks how a stored plugin slot turns into a built-in processor and which parameter values it
 * starts with. Apart from the test on applyFactoryParameters, the tests build a PluginState with
 * slot(), hand it to parseBuiltinIdentity, and compare either the refusal text or the values read
 * back from the processor. Those values come in layers: soundVersion picks the engine generation,
 * a preset fills in values, and the PARAM entries win over both. The applyFactoryParameters test
 * works on a processor directly, to show that a refused map leaves it untouched. No state is
 * shared between tests.
 */
#include "instruments/builtin_processor_factory.h"

#include "instruments/builtin_instrument_processor.h"
#include "instruments/presets/factory_preset_values.h"
#include "instruments/sound_lab/sound_lab_processor.h"
#include "instruments/sound_lab/sound_lab_state_text.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

using tests::refusalOf;

// Fills in a slot whose id, name and format are fixed, so a case differs from a valid slot only in
// what it passes. A test that needs another format has to change the field afterwards.
PluginState slot(std::string identifier, std::string description, bool instrument = true)
{
    PluginState state;
    state.id = "slot-1";
    state.name = "Velmora";
    state.format = "Velmora";
    state.identifier = std::move(identifier);
    state.descriptionXml = std::move(description);
    state.instrument = instrument;
    return state;
}

// A successful parse would return a processor, which is dropped here; only the text of a
// std::invalid_argument matters to the callers.
std::string parseRefusal(const PluginState& state)
{
    return refusalOf<std::invalid_argument>([&] { parseBuiltinIdentity(state); });
}

// Throws instead of dereferencing a null cast, so a wrong processor type fails the test with a
// message. The reference is valid only while the caller's unique_ptr keeps the processor.
BuiltinInstrumentProcessor& asInstrument(const std::unique_ptr<juce::AudioPluginInstance>& processor)
{
    auto* instrument = dynamic_cast<BuiltinInstrumentProcessor*>(processor.get());
    if (instrument == nullptr)
        throw std::runtime_error("not a built-in instrument");
    return *instrument;
}

// Reads the plain value in the parameter's own range, not the normalised 0 to 1 one. The id must
// exist on that instrument, because the result of the lookup is dereferenced at once.
float valueOf(const std::unique_ptr<juce::AudioPluginInstance>& processor, const std::string& id)
{
    return asInstrument(processor).parameter(id)->get();
}

TEST(BuiltinProcessorFactory, RefusesEveryFaultWithItsSentence)
{
    const std::string drums = "velmora.instrument.drumsynth";
    // Left without its closing bracket so that a case can go on with more attributes, with "/>",
    // or with ">", child entries and the end tag.
    const std::string v2 = "<VELMORA soundVersion=\"2\" instrument=\"drumsynth\"";
    struct Case {
        const char* name;
        PluginState state;
        const char* message;
    };
    // The slot is valid but for its format, so the refusal can only come from that. The second one
    // shows that the format is compared with regard to case.
    auto vst3 = slot(drums, v2 + "/>");
    vst3.format = "VST3";
    auto lowercaseFormat = slot(drums, v2 + "/>");
    lowercaseFormat.format = "velmora";
    // Some rows carry two faults and so pin the order of the checks. The polysynth slot with the
    // effect flag also has a drumsynth description, yet the identity sentence is expected, so
    // identity is judged before the description. The "Drumsynth" row does the same for the
    // instrument kind. In the duplicate row the second entry is written "param", which shows that
    // the tag's case does not matter, while an identifier's does.
    const std::vector<Case> cases{
        {"another format", vst3, "Invalid Velmora built-in identity."},
        {"format spelled otherwise", lowercaseFormat, "Invalid Velmora built-in identity."},
        {"instrument flag on an effect identity", slot("velmora.stock.eq", "<VELMORA effect=\"eq\"/>"),
         "Invalid Velmora instrument/effect identity."},
        {"effect flag on an instrument identity", slot("velmora.instrument.polysynth", v2 + "/>", false),
         "Invalid Velmora instrument/effect identity."},
        {"foreign identity", slot("com.example.synth", v2 + "/>"), "Invalid Velmora instrument/effect identity."},
        {"unknown instrument", slot("velmora.instrument.organ", "<VELMORA instrument=\"organ\"/>"),
         "Unknown Velmora instrument."},
        {"instrument kind in capitals", slot("velmora.instrument.Drumsynth", v2 + "/>"), "Unknown Velmora instrument."},
        {"unknown effect", slot("velmora.stock.flanger", "<VELMORA effect=\"flanger\"/>", false),
         "Unknown Velmora effect."},
        {"empty description", slot(drums, ""), "Invalid Velmora built-in description."},
        {"not XML", slot(drums, "VELMORA soundVersion=2"), "Invalid Velmora built-in description."},
        {"another root", slot(drums, "<PRESET instrument=\"drumsynth\"/>"), "Invalid Velmora built-in description."},
        {"mismatched instrument", slot(drums, "<VELMORA soundVersion=\"2\" instrument=\"polysynth\"/>"),
         "Mismatched Velmora built-in description."},
        {"missing instrument attribute", slot(drums, "<VELMORA soundVersion=\"2\"/>"),
         "Mismatched Velmora built-in description."},
        {"effect attribute on an instrument", slot(drums, "<VELMORA soundVersion=\"2\" effect=\"drumsynth\"/>"),
         "Mismatched Velmora built-in description."},
        {"unknown preset", slot(drums, v2 + " preset=\"drumsynth-9\"/>"), "Unknown Velmora factory preset."},
        {"preset of another kind", slot(drums, v2 + " preset=\"fmkeys-1\"/>"), "Mismatched factory preset identity."},
        {"unknown child", slot(drums, v2 + "><PARAMS id=\"master\" value=\"0.5\"/></VELMORA>"),
         "Unknown Velmora initial parameter entry."},
        {"text between entries", slot(drums, v2 + ">loud<PARAM id=\"master\" value=\"0.5\"/></VELMORA>"),
         "Unknown Velmora initial parameter entry."},
        {"duplicate id",
         slot(drums, v2 + "><PARAM id=\"master\" value=\"0.5\"/><param id=\"master\" value=\"0.6\"/></VELMORA>"),
         "Duplicate Velmora initial parameter."},
        {"unknown parameter", slot(drums, v2 + "><PARAM id=\"cutoff\" value=\"100\"/></VELMORA>"),
         "Unresolved factory parameter: cutoff"},
        {"parameter without id", slot(drums, v2 + "><PARAM value=\"1\"/></VELMORA>"), "Unresolved factory parameter: "},
        {"parameter without value", slot(drums, v2 + "><PARAM id=\"master\"/></VELMORA>"),
         "Invalid factory parameter: master"},
        {"value out of range", slot(drums, v2 + "><PARAM id=\"pad3.tune\" value=\"25\"/></VELMORA>"),
         "Invalid factory parameter: pad3.tune"},
        {"value not a number", slot(drums, v2 + "><PARAM id=\"master\" value=\"loud\"/></VELMORA>"),
         "Invalid factory parameter: master"},
        {"value with trailing text", slot(drums, v2 + "><PARAM id=\"master\" value=\"0.5dB\"/></VELMORA>"),
         "Invalid factory parameter: master"},
        {"infinite value", slot(drums, v2 + "><PARAM id=\"master\" value=\"1e999\"/></VELMORA>"),
         "Invalid factory parameter: master"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(parseRefusal(c.state), c.message) << c.name;
}

TEST(BuiltinProcessorFactory, BuildsEachInstrumentWithItsDefaultPreset)
{
    struct Case {
        const char* kind;
        const char* defaultPreset;
        const char* name;
    };
    // The default preset is not simply number 1 of each kind: the poly synth starts from
    // polysynth-2.
    const Case cases[]{{"drumsynth", "drumsynth-1", "Velmora Drum Synth"},
                       {"polysynth", "polysynth-2", "Velmora Poly Synth"},
                       {"fmkeys", "fmkeys-1", "Velmora FM Keys"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The XML declaration, the line break after it and the lowercase root must all be
        // accepted, and with no preset attribute the default one has to be applied.
        const auto processor = parseBuiltinIdentity(
            slot(std::string("velmora.instrument.") + c.kind,
                 std::string("<?xml version=\"1.0\"?>\n<velmora soundVersion=\"2\" instrument=\"") + c.kind + "\"/>"));
        EXPECT_EQ(processor->getName(), c.name);
        // Walks the preset's own table, so a value that is changed there needs no edit here.
        // Parameters the preset does not list are not compared in this loop.
        for (const auto& [id, value] : factoryPresetValues(c.defaultPreset))
            EXPECT_NEAR(valueOf(processor, id), value, 1e-3f) << id;
        EXPECT_EQ(valueOf(processor, "character"), 1.0f);
    }
}

TEST(BuiltinProcessorFactory, FirstGenerationDescriptionsPlayTheClassicEngine)
{
    // Without soundVersion: generation 1, no default preset, "character" 0.
    const auto plain =
        parseBuiltinIdentity(slot("velmora.instrument.polysynth", "<VELMORA instrument=\"polysynth\"/>"));
    // A freshly constructed processor of the same kind supplies the expected values, so a default
    // preset applied by mistake would show up as a difference. Comparing by index works because
    // both have the same parameter list.
    BuiltinInstrumentProcessor defaults("polysynth");
    for (std::size_t i = 0; i < defaults.floatParameters().size(); ++i) {
        const auto* parameter = defaults.floatParameters()[i];
        // "character" is the one exception: the missing soundVersion sets it to 0, whatever the
        // constructor left there.
        const float expected = parameter->getParameterID() == "character" ? 0.0f : parameter->get();
        EXPECT_EQ(asInstrument(plain).floatParameters()[i]->get(), expected) << parameter->getParameterID();
    }

    // A first-generation preset takes the legacy values; text without digits reads as 0.
    for (const char* version : {"1", "0", "old", "-3"}) {
        // Each of these versions counts as below 2: "old" reads as 0 and "-3" stays negative, so
        // neither is refused.
        const auto legacy = parseBuiltinIdentity(slot("velmora.instrument.drumsynth",
                                                      std::string("<VELMORA soundVersion=\"") + version
                                                          + "\" instrument=\"drumsynth\" preset=\"drumsynth-1\"/>"));
        EXPECT_EQ(valueOf(legacy, "pad0.decay"), 0.7f) << version;
        EXPECT_EQ(valueOf(legacy, "pad1.tune"), -2.0f) << version;
        EXPECT_EQ(valueOf(legacy, "character"), 0.0f) << version;
        EXPECT_EQ(valueOf(legacy, "pad0.engine"), 0.0f) << version; // untouched by the legacy map
    }

    // soundVersion 2 and above with a preset: the current values, current engine.
    for (const char* version : {"2", "7", "2.9"}) {
        // "2.9" must count as generation 2 and "7" must not be refused, so descriptions with a
        // higher number still load on the current engine.
        const auto current = parseBuiltinIdentity(slot("velmora.instrument.drumsynth",
                                                       std::string("<VELMORA soundVersion=\"") + version
                                                           + "\" instrument=\"drumsynth\" preset=\"drumsynth-3\"/>"));
        EXPECT_EQ(valueOf(current, "pad0.tune"), -5.0f) << version;
        EXPECT_EQ(valueOf(current, "character"), 1.0f) << version;
    }
}

TEST(BuiltinProcessorFactory, InitialValuesComeLastAndMayChooseTheEngine)
{
    // The entries also test the reading of numbers and tags: " 0 " has spaces around it, "+1.25e0"
    // has a sign and an exponent and gives 1.25, and "Param" is in mixed case. The line breaks and
    // indentation between entries must not count as stray text, unlike the word "loud" in the
    // refusal table.
    const auto processor =
        parseBuiltinIdentity(slot("velmora.instrument.fmkeys",
                                  "<VELMORA soundVersion=\"2\" instrument=\"fmkeys\" preset=\"fmkeys-3\">\n"
                                  "  <PARAM id=\"ratio\" value=\"7.5\"/>\n"
                                  "  <Param id=\"character\" value=\" 0 \"/>\n"
                                  "  <PARAM id=\"index\" value=\"+1.25e0\"/>\n"
                                  "</VELMORA>"));
    EXPECT_EQ(valueOf(processor, "ratio"), 7.5f);
    EXPECT_EQ(valueOf(processor, "index"), 1.25f);
    // Version 2 alone would give 1 here, so the 0 proves that the entry was applied after the
    // engine was chosen.
    EXPECT_EQ(valueOf(processor, "character"), 0.0f);
    EXPECT_NEAR(valueOf(processor, "tone"), 0.62f, 1e-6f); // from the preset
    EXPECT_NEAR(valueOf(processor, "decay"), 1.5f, 1e-5f);

    // A first-generation description can still ask for the studio engine.
    const auto studio =
        parseBuiltinIdentity(slot("velmora.instrument.drumsynth",
                                  "<VELMORA instrument=\"drumsynth\"><PARAM id=\"character\" value=\"1\"/></VELMORA>"));
    EXPECT_EQ(valueOf(studio, "character"), 1.0f);
}

TEST(BuiltinProcessorFactory, ApplyFactoryParametersIsAllOrNothing)
{
    BuiltinInstrumentProcessor processor("polysynth");
    // Snapshot of the values before any attempt, in the order of floatParameters(), so that the
    // loop below can compare by index.
    const auto before = [&] {
        std::vector<float> values;
        for (const auto* parameter : processor.floatParameters())
            values.push_back(parameter->get());
        return values;
    }();
    struct Case {
        ParameterValueMap values;
        const char* message;
    };
    // A valid "attack" beside a faulty entry shows whether values are checked before the first one
    // is set. NaN needs its own row, because it compares false against both range ends and would
    // slip past a test for "below start or above end".
    const std::vector<Case> cases{
        // "attack" sorts before "resonance" and would be valid alone.
        {{{"attack", 1.0f}, {"resonance", 0.95f}}, "Invalid factory parameter: resonance"},
        {{{"attack", 1.0f}, {"zzz", 0.5f}}, "Unresolved factory parameter: zzz"},
        {{{"attack", std::numeric_limits<float>::quiet_NaN()}}, "Invalid factory parameter: attack"},
        {{{"cutoff", 29.9f}}, "Invalid factory parameter: cutoff"},
        {{{"cutoff", std::numeric_limits<float>::infinity()}}, "Invalid factory parameter: cutoff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { applyFactoryParameters(processor, c.values); }), c.message);
        // Compared after each refusal and exactly, so a value that leaked through is reported
        // under the case that caused it.
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(processor.floatParameters()[i]->get(), before[i]);
    }
    // Range ends are inside; stepped values snap to their grid.
    applyFactoryParameters(processor, {{"cutoff", 20000.0f}, {"resonance", 0.0f}, {"wave1", 2.4f}});
    EXPECT_EQ(processor.parameter("cutoff")->get(), 20000.0f);
    EXPECT_EQ(processor.parameter("resonance")->get(), 0.0f);
    EXPECT_EQ(processor.parameter("wave1")->get(), 2.0f);
    // The empty map passes if nothing is thrown.
    applyFactoryParameters(processor, {}); // nothing to do
}

TEST(BuiltinProcessorFactory, SoundLabSlotsBecomeSoundLabProcessors)
{
    // The Sound Lab slot's patch is read first, so a damaged one says what is wrong.
    auto damaged = slot("velmora.instrument.aisynth", "<VELMORA instrument=\"drumsynth\"/>");
    // The expected text comes from readSoundLabState itself, so its wording is not repeated here.
    // The fault is a drumsynth description under an aisynth identifier.
    EXPECT_EQ(parseRefusal(damaged), refusalOf<std::invalid_argument>([&] { readSoundLabState(damaged); }));

    // A factory sound named by the description arrives applied.
    const auto preset = slot("velmora.instrument.aisynth", "<VELMORA instrument=\"aisynth\" preset=\"aisynth-6\"/>");
    auto processor = parseBuiltinIdentity(preset);
    auto* soundLab = dynamic_cast<AISynthProcessor*>(processor.get());
    // Must be an ASSERT, since the pointer is dereferenced just below.
    ASSERT_NE(soundLab, nullptr);
    const SoundLabPatch expected = readSoundLabState(preset);
    const SoundLabPatch actual = soundLab->currentPatch();
    // Goes through the expected ids; at() throws if the processor's patch lacks one, so a missing
    // parameter fails the test too.
    for (const auto& [id, value] : expected.parameters)
        EXPECT_NEAR(actual.parameters.at(id), value, 1e-5f) << id;
    EXPECT_EQ(actual.name, expected.name);
}

} // namespace
} // namespace velmora
