#pragma once

// The self-checks that live with the application object: the launch-recovery
// check and the menu-bar check of the desktop smoke test, and the plug-in fixtures
// that turn the module paths of the integration check into slot states. Each
// failure is one std::runtime_error whose message names what went wrong.

#include <juce_core/juce_core.h>

#include "model/routing/plugin_state.h"
#include "plugins/plugin_catalog_entry.h"

namespace velmora {

class MainWindow;
struct PluginFormatHost;

// Runs the launch marker through a crash, an interrupted plug-in load and a clean
// end, on a private fixture folder, never the user's marker. Fault "launch-recovery"
// leaves the recovery copy empty.
void launchRecoverySelfCheck();

// The window's menu bar: eight menus, each with items, attached to the window.
void nativeMenuSelfCheck(MainWindow& window);

// The module named by tokens[index] (one pair of quotation marks removed), as an
// instrument or an effect slot.
PluginState buildPluginFixture(const juce::StringArray& tokens, PluginFormatHost& host, int index, bool instrument);

// A slot for the record: at once for built-in, described or refused records;
// otherwise after scanning its module out of process for a class of the wanted kind.
PluginState pluginFixtureState(PluginFormatHost& host, const PluginCatalogEntry& entry, bool instrument);

} // namespace velmora
