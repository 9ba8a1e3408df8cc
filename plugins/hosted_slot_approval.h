#pragma once

// A project file must not choose native code to run. A saved outside plug-in
// slot is loaded only when its module is in the catalogue as scanned and ready,
// with the same identity and class identifier, and its files are unchanged since
// that scan (the record's module fingerprint); otherwise it stays unloaded with
// a warning that names the module. No path is trusted for where it lives
// (network mounts included). Built-in slots run the program's own code, and
// collection slots load only from the program's own "plugins" folder.

#include "model/routing/plugin_state.h"
#include "plugins/plugin_catalog_entry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace juce {
class AudioPluginFormatManager;
class AudioPluginInstance;
} // namespace juce

namespace velmora {

struct HostedSlotApproval {
    bool approved = false;
    std::string warning; // why the slot stays unloaded; empty when approved
    std::optional<PluginCatalogEntry> record; // the catalogue record of an approved outside slot
};

// Decides whether the saved slot may be loaded, against the catalogue's records.
HostedSlotApproval approveHostedSlot(const PluginState& slot, const std::vector<PluginCatalogEntry>& catalog);

// Creates the live instance of an outside or collection plug-in slot that
// approveHostedSlot allows, from the catalogue's own description of the class,
// inside a PluginLoadNotice; the slot's preset is not restored here. Throws
// std::runtime_error with the approval's warning, without loading anything,
// when the slot is not approved, and "Could not load <name>: <reason>" when the
// host cannot create it.
std::unique_ptr<juce::AudioPluginInstance> createApprovedPluginInstance(juce::AudioPluginFormatManager& formats,
                                                                        const PluginState& slot,
                                                                        const std::vector<PluginCatalogEntry>& catalog,
                                                                        double sampleRate, int blockSize);

} // namespace velmora
