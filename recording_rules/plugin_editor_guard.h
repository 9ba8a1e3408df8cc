#pragma once

#include "engine/arrangement/arrangement_engine.h"

namespace velmora {

// Commands that edit run this first, so that an open plug-in editor's unsaved change is
// never lost behind their edit. Throws the user's sentence when a change cannot be written.
void requirePluginEditorsCommitted(ArrangementEngine& engine);

} // namespace velmora
