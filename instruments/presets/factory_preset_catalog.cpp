/*
 * Assembles the ordered preset list by appending one group of names per processor kind, followed
 * by a Sound Lab group generated from its patches, and serves lookups over it. The number in each
 * identity comes purely from a name's position in its group, so inserting, removing or reordering
 * names renumbers the later ones and shifts which table rows or formulas they select. The list is
 * built on the first lookup and then shared by reference.
 */
#include "instruments/presets/factory_preset_catalog.h"

#include "instruments/sound_lab/sound_lab_patch.h"

#include <stdexcept>

namespace velmora {

// Numbering restarts at 1 on every call, so a kind has to be added in a single call. A second call
// for the same kind would repeat identities, and findFactoryPreset would only ever return the
// earlier entry.
void addFactoryPresetGroup(std::vector<FactoryPreset>& catalog, const char* kind, const char* category, bool instrument,
                           std::initializer_list<const char*> names)
{
    int number = 0;
    for (const char* name : names)
        catalog.push_back({std::string(kind) + "-" + std::to_string(++number), name, category, kind, instrument});
}

std::vector<FactoryPreset> buildFactoryPresetCatalog()
{
    std::vector<FactoryPreset> catalog;
    // The fixed groups give 36 instrument and 30 effect presets, 66 together; the Sound Lab
    // patches make up the rest. The figure only avoids reallocations, so a wrong one would cost
    // time but no entries.
    catalog.reserve(74);
    addFactoryPresetGroup(catalog, "drumsynth", "Drums", true,
                          {"Trap Steel", "Boom-Bap Dust", "Lo-Fi Room", "House Machine", "Techno Pressure",
                           "Minimal Click", "Electro Chrome", "Deep Percussion"});
    addFactoryPresetGroup(catalog, "polysynth", "Synth", true,
                          {"Warm Saw Pad", "Velvet Chords", "House Organ", "Glass Pluck", "Acid Bass",
                           "Round Mono Bass", "Neon Lead", "Wide Pulse", "Soft Triangle", "Dark Drone", "Analog Brass",
                           "Sub Motion"});
    addFactoryPresetGroup(catalog, "fmkeys", "Keys", true,
                          {"Velvet Electric", "Lo-Fi Tines", "Crystal Bell", "House FM Piano", "Digital Pluck",
                           "Metal Keys", "Warm Mallet", "Air Chimes"});
    addFactoryPresetGroup(catalog, "808", "Bass / 808", true,
                          {"Pure Sub 808", "Driven 808", "Long Glide 808", "Short Punch 808", "Hollow 808",
                           "Warm Tape 808", "Bright Buzz 808", "Soft Round 808"});
    addFactoryPresetGroup(catalog, "chorus", "Effects", false, {"Wide Chords", "Slow Ensemble", "Shimmer"});
    addFactoryPresetGroup(catalog, "filter", "Effects", false, {"Lo-Fi Lowpass", "Telephone", "Rising Resonance"});
    addFactoryPresetGroup(catalog, "bitcrusher", "Effects", false, {"Dusty 12-bit", "Arcade 8-bit", "Broken Radio"});
    addFactoryPresetGroup(catalog, "gate", "Effects", false, {"Eighth Pulse", "Sixteenth Chop", "Offbeat Stutter"});
    addFactoryPresetGroup(catalog, "eq", "Effects", false, {"Low-End Cleanup", "Warm Keys", "Drum Presence"});
    addFactoryPresetGroup(catalog, "compressor", "Effects", false, {"Drum Glue", "Bass Control", "Gentle Bus"});
    addFactoryPresetGroup(catalog, "saturation", "Effects", false, {"Sub Harmonics", "Soft Console", "Drum Crunch"});
    addFactoryPresetGroup(catalog, "delay", "Effects", false, {"Dotted Space", "Slap Texture", "Quarter Throw"});
    addFactoryPresetGroup(catalog, "reverb", "Effects", false, {"Small Drum Room", "Keys Chamber", "Airy Hall"});
    addFactoryPresetGroup(catalog, "limiter", "Effects", false, {"Mix Safety", "Drum Peaks", "Quiet Ceiling"});
    // The index is zero-based while the identity is one-based: index 0 becomes "aisynth-1", and
    // factoryPresetValues subtracts the 1 again. Indices 0 and 1 are filed under drums, 2 to 5
    // under bass, and from 6 on under synth, so reordering the patches moves them between
    // categories.
    for (int index = 0; index < static_cast<int>(soundLabFactoryPatchCount); ++index) {
        const char* category = index < 2 ? "Sound Lab / Drums"
            : index < 6                  ? "Sound Lab / Bass & 808"
                                         : "Sound Lab / Synth";
        catalog.push_back({"aisynth-" + std::to_string(index + 1),
                           "Sound Lab \xC2\xB7 " + makeSoundLabFactoryPatch(index).name, category, "aisynth", true});
    }
    return catalog;
}

const std::vector<FactoryPreset>& factoryPresetCatalog()
{
    // Since the list is never modified after this, references returned here and by
    // findFactoryPreset stay valid until the program shuts down.
    static const std::vector<FactoryPreset> catalog = buildFactoryPresetCatalog();
    return catalog;
}

const FactoryPreset& findFactoryPreset(const std::string& identity)
{
    // The comparison is exact, so "drumsynth-01" is not found although "drumsynth-1" is. Code that
    // parses the number out of an identity relies on this check having passed first.
    for (const auto& preset : factoryPresetCatalog())
        if (preset.identity == identity)
            return preset;
    throw std::invalid_argument("Unknown Velmora factory preset.");
}

} // namespace velmora
