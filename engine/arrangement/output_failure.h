#pragma once

// Why the engine has no live output: kept apart from the engine's main header, which
// much of the program includes, since only the device summaries ask.

#include <string>

namespace velmora {

class ArrangementEngine;

// Message thread: the sentence the last load on a live device threw before its output
// opened (no device, the device busy or refusing the format), or empty when none failed
// since an output last opened.
std::string liveOutputFailure(ArrangementEngine& engine);

} // namespace velmora
