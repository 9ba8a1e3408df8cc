#pragma once

// What the plug-in identity of a slot means: built-in instruments and stock
// effects ("Velmora" format), the samplers, the maker's collection plug-ins that
// ship in the "plugins" folder beside the program ("velmora-bundled:" followed
// by the module file name), and outside VST3 modules (the module path). Also the
// list of built-in and collection plug-ins offered without scanning, the stock
// effect slot maker and the checks of collection slots.

#include "model/routing/plugin_state.h"
#include "plugins/plugin_catalog_entry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace juce {
class File;
class PluginDescription;
} // namespace juce

namespace velmora {

struct PluginFormatHost;

inline constexpr const char* collectionIdentityPrefix = "velmora-bundled:";

// One collection plug-in: display name, module file name inside the collection
// folder (also the key of its identity), version, and the unique id that its
// class reports to the framework.
struct CollectionPlugin {
    const char* name;
    const char* moduleFile;
    const char* version;
    std::uint32_t uniqueId;
};

// The unique id that the framework's VST3 host reports for a class built with
// the framework from these manufacturer and plug-in codes.
constexpr std::uint32_t frameworkVst3UniqueId(std::uint32_t manufacturerCode, std::uint32_t pluginCode)
{
    std::uint32_t value = 0;
    for (const std::uint32_t part : {0xABCDEF01u, 0x9182FAEBu, manufacturerCode, pluginCode})
        value = value * 31u + part;
    return value;
}

// The three rows of the collection table, in order.
const std::vector<CollectionPlugin>& collectionPlugins();

// Throws std::logic_error "Plug-in controls must run on the application main
// thread." unless called on the framework's message thread (the message manager
// is created if needed).
void requirePluginMainThread();

// The sixteen built-in plug-ins and the collection plug-ins whose module folder
// is present, in catalogue order; empty when includeBuiltins is false. Message
// thread only. The host only ties the call to a live hosting context.
std::vector<PluginCandidate> builtinPluginDescriptions(PluginFormatHost& host, bool includeBuiltins);

// The display word of a stock effect kind ("Rhythmic Gate" for "gate"); throws
// std::invalid_argument "Unknown Velmora stock effect." for another kind.
std::string stockEffectDisplayWord(const std::string& kind);

// A new stock effect slot of the kind, with slot id "stock-<ticks>-<n>".
PluginState makeStockEffectSlot(const std::string& kind);

// The collection row an identity names: a "velmora-bundled:" identity (whose
// unknown key throws std::runtime_error "Unknown Velmora collection plug-in
// identity."), or a path inside a program's "plugins" folder; null otherwise.
const CollectionPlugin* findBundledPlugin(const std::string& identity);

// The folder "plugins" beside the program file.
juce::File bundledPluginFolder();

// Throws std::runtime_error "The saved Velmora collection preset does not match
// its bundled instrument/effect class." unless the description belongs to the row.
void checkCollectionDescription(const CollectionPlugin& row, const juce::PluginDescription& description);

// The module location to load for a slot: the module inside the collection
// folder for a collection slot (after checking its description), the identity
// unchanged for every other slot.
std::string builtinCollectionDescription(const PluginState& slot);

// A copy whose VST3 module path has passed the path validator (relative paths
// resolved against the current working folder); the validator's
// std::invalid_argument propagates. A path that names, without following a
// final link, anything but a file, a folder or nothing is refused with
// std::invalid_argument "The VST3 path must name a module file or a bundle
// folder.". Other formats are copied unchanged.
juce::PluginDescription withNormalisedVst3Path(const juce::PluginDescription& description);

} // namespace velmora
