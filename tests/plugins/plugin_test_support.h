#pragma once

// Shared pieces of the plug-in tests: one format host for the whole program
// (so that loaded test modules stay loaded between tests), the test VST3
// plug-ins built by cmake/VelmoraTestPlugins.cmake, and catalogue records made
// from them as a scan would make them.

#include "plugins/plugin_catalog_entry.h"
#include "plugins/plugin_format_host.h"
#include "tests/support/waits.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora::tests {

// The time limit of one scanner run in the tests that scan the test modules: a good or
// a crashing module ends within it on a loaded machine too (where, or under
// AddressSanitizer, one run may take seconds).
inline constexpr std::int32_t testScanTimeoutMs = static_cast<std::int32_t>(eventDeadline.count());
// The limit of a run that must time out, the hanging module's: nothing ends it sooner,
// so it is short.
inline constexpr std::int32_t hangScanTimeoutMs = 2000;

// The program-wide host, made on the test's main thread (the message thread).
PluginFormatHost& testHost();

// "<build>/test_plugins/<name>.vst3", for a name such as "Velmora Test Synth".
std::filesystem::path testPluginBundle(const std::string& name);

// The ready record of the bundle's one class, as a scan of it would give: the
// framework's description, its identifier string, kind, and the bundle path as
// identifier and location.
PluginCatalogEntry scannedRecord(const std::string& name);

// scannedRecord with the module fingerprint a catalogue scan stores beside it,
// as the module's files are now.
PluginCatalogEntry cataloguedRecord(const std::string& name);

// The framework's description of the bundle's class.
juce::PluginDescription testPluginDescription(const std::string& name);

// The record without its description text, whose times of the last file change
// and information update differ from one description to the next.
PluginCatalogEntry withoutDescriptionTimes(PluginCatalogEntry record);

} // namespace velmora::tests
