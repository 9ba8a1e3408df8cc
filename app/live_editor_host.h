#pragma once

// Joins the arrangement engine and the plug-in host's editor windows: the engine owns
// its live editor windows, and this installs the factory that makes them as the
// plug-in host's LivePluginEditorWindow. Message thread only.

namespace velmora {

class ArrangementEngine;

void hostLiveEditorWindows(ArrangementEngine& engine);

} // namespace velmora
