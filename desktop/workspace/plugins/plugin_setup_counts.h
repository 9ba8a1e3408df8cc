#pragma once

// What the setup summary says of the plug-in catalogue: the scan's progress and how
// many "VST3" classes are ready or could not load (failed scans and the wrong
// architecture alike).

#include <vector>

#include "desktop/shell/texts/device_status_texts.h"
#include "plugins/plugin_catalog.h"

namespace velmora::desktop {

PluginSetupCounts pluginSetupCounts(const PluginScanStatus& scan, const std::vector<PluginCatalogEntry>& entries);

} // namespace velmora::desktop
