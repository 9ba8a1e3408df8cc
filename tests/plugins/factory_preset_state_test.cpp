/*
 * Checks how a built-in instrument's slot is made from a kind and a preset name: which pairs are
 * accepted, the sentence for each refused pair, the fields of the slot, and the numbering that
 * keeps slot ids apart.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "plugins/factory_sound_states.h"

namespace velmora {
namespace {

// An empty result means accepted. Exceptions of other types pass through and fail the test.
std::string refusal(const std::string& kind, const std::string& preset)
{
    try {
        factoryPresetState(kind, preset);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return {};
}

TEST(FactoryPresetState, KindsPresetsAndRefusals)
{
    struct Case {
        const char* kind;
        const char* preset;
        const char* refusal; // empty: accepted
    };
    // An empty preset is accepted for a known kind. A preset of another instrument and a number
    // that does not exist get different sentences.
    const Case cases[] = {
        {"polysynth", "", ""},
        {"fmkeys", "fmkeys-3", ""},
        {"drumsynth", "drumsynth-1", ""},
        {"aisynth", "aisynth-8", ""},
        {"808", "808-1", "Unknown Velmora instrument."}, // a sampler sound, not an instrument slot
        {"eq", "", "Unknown Velmora instrument."},
        {"polysynth", "drumsynth-2", "Factory preset belongs to a different instrument."},
        {"polysynth", "polysynth-13", "Unknown Velmora factory preset."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.kind, c.preset), c.refusal) << c.kind << " " << c.preset;

    const auto slot = factoryPresetState("polysynth", "");
    EXPECT_EQ(slot.name, "Velmora Poly Synth");
    EXPECT_EQ(slot.format, "Velmora");
    EXPECT_EQ(slot.identifier, "velmora.instrument.polysynth");
    EXPECT_EQ(slot.descriptionXml, "<VELMORA soundVersion=\"2\" instrument=\"polysynth\" preset=\"\"/>");
    EXPECT_TRUE(slot.state.empty());
    EXPECT_FALSE(slot.bypassed);
    EXPECT_TRUE(slot.instrument);
}

TEST(FactoryPresetState, EachSlotGetsANewInstanceName)
{
    const auto a = factoryPresetState("fmkeys", "");
    // Refused calls take no instance number.
    EXPECT_THROW(factoryPresetState("fmkeys", "polysynth-1"), std::invalid_argument);
    EXPECT_THROW(factoryPresetState("fmkeys", "fmkeys-99"), std::invalid_argument);
    const auto b = factoryPresetState("fmkeys", "");
    ASSERT_TRUE(a.id.starts_with("builtin-"));
    ASSERT_TRUE(b.id.starts_with("builtin-"));
    EXPECT_NE(a.id, b.id);
    // The number follows the last hyphen, so an id ending in "-41" gives 41.
    const auto counter = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
    // A step of exactly one proves that the two refused calls between took no number.
    EXPECT_EQ(counter(b.id), counter(a.id) + 1);
}

} // namespace
} // namespace velmora
