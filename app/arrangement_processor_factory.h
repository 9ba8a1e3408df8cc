#pragma once

// The processor factory of the arrangement engine joined from the two folders the
// engine does not reach: built-in instruments and effects (instruments/) and the
// plug-in host's identity checks, layouts and load notices (plugins/). The program
// installs it once at start-up as every engine's default, so playback, offline
// renders, freezes and bounces all create slots the same way.

#include "engine/graph/plugin_slot.h"

namespace velmora {

arrangement_detail::EngineProcessorFactory makeArrangementProcessorFactory();

// Makes the factory above the default of every engine created from now on.
void installArrangementProcessorFactory();

} // namespace velmora
