#pragma once

// The processor factory of the arrangement engine joined from the two folders the
// engine does not reach: built-in instruments and effects (instruments/) and the
// plug-in host's identity checks, layouts, load notices and catalogue approval
// (plugins/). The program installs it once at start-up as every engine's default, so
// playback, offline renders, freezes and bounces all create slots the same way; each
// workspace also gives it to its own engine, with its own catalogue.

#include <functional>
#include <vector>

#include "engine/graph/plugin_slot.h"
#include "plugins/plugin_catalog_entry.h"

namespace velmora {

// The plug-in catalogue's records as they are now; asked each time a song's hosted
// slots are checked, from the message thread. Empty: an empty catalogue.
using CatalogRecords = std::function<std::vector<PluginCatalogEntry>()>;

// A saved outside slot loads only when approveHostedSlot approves it against `catalog`.
arrangement_detail::EngineProcessorFactory makeArrangementProcessorFactory(CatalogRecords catalog = {});

// Makes the factory above the default of every engine created from now on.
void installArrangementProcessorFactory(CatalogRecords catalog = {});

} // namespace velmora
