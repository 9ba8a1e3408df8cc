#pragma once

// The fixed list of factory presets that ship with the built-in instruments and
// stock effects. A preset is named by its identity, the processor kind, "-" and
// its 1-based position within the kind ("drumsynth-1", "polysynth-12",
// "aisynth-8"); songs, descriptions and the user interface store that identity.
// It lives beside the processors, below every folder that names presets, so
// that the built-in factory can resolve identities. Any thread may call these.

#include <initializer_list>
#include <string>
#include <vector>

namespace velmora {

struct FactoryPreset {
    std::string identity;
    std::string name;
    std::string category;
    std::string kind;
    bool instrument = false;

    bool operator==(const FactoryPreset&) const = default;
};

// Appends one kind's presets: entry i of names gets the identity kind + "-" + (i + 1).
void addFactoryPresetGroup(std::vector<FactoryPreset>& catalog, const char* kind, const char* category, bool instrument,
                           std::initializer_list<const char*> names);

// A fresh list of the 74 entries in catalogue order.
std::vector<FactoryPreset> buildFactoryPresetCatalog();

// The catalogue, built once on first use (thread-safe) and never changed.
const std::vector<FactoryPreset>& factoryPresetCatalog();

// The entry whose identity equals the text exactly; throws std::invalid_argument
// "Unknown Velmora factory preset." otherwise.
const FactoryPreset& findFactoryPreset(const std::string& identity);

} // namespace velmora
