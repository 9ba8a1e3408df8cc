#pragma once

// What the Rack check's phases share: the deferred refresh wait, clicks on buttons and
// on step cells, and the layout phase. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {
class TrackRack;
class Workspace;
} // namespace velmora::desktop

namespace velmora::selfchecks::rack {

// Posts a marker and runs the message loop in 10 ms slices until it has run, so that
// every click and refresh posted before it has run too; fails after 2,000 ms.
void waitForDeferredRefresh();
// A button's own click, posted as a user's would be, then the deferred refresh wait.
void click(juce::Button& button);
// Every row control inside its row and every step cell wide enough, at 1,400 and then
// 900 pixels of rack width.
void checkRowsFit(desktop::TrackRack& rack);

} // namespace velmora::selfchecks::rack
