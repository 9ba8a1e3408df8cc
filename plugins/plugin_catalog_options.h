#pragma once

// How the plug-in catalogue and the scanner runner are configured, and where
// the scanner program is found.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct PluginCatalogOptions {
    std::string catalogPath; // empty: "Velmora/PluginCatalog.json" in the user's data folder
    std::string scannerPath; // empty: findScannerProgram()
    std::vector<std::string> folders; // empty: the folders stored in the catalogue file
    std::int32_t scanTimeoutMs = 30000; // one scanner run; at least 10 is used
    bool includeDefaults = true; // scan the default VST3 folders and offer the built-ins
};

// The scanner program beside the running program ("velmora_plugin_scanner" in
// the same folder), or inside an application bundle's "Contents/Helpers". Not
// tested for existence: a missing scanner is reported when a scan starts.
std::string findScannerProgram();

} // namespace velmora
