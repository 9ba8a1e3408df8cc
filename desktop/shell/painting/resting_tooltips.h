#pragma once

// JUCE's tooltip window finds the component under the mouse by polling: its own timer
// eight times a second and the desktop's global mouse-listener timer ten times a second,
// which asks the X server where the pointer is. Both run for the life of the window, so a
// workstation at rest would wake 18 times a second for a mouse that does not move.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// From now on the tooltip window polls only while the mouse moves over `area` (its
// window's top component) and for a few seconds after, long enough to show a tip; a
// press or wheel turn that wakes it still dismisses the tip on show. The watcher belongs
// to the tooltip window and goes with it.
void pollTooltipsOnlyAfterMouseActivity(juce::TooltipWindow& tooltips, juce::Component& area);

// Whether the tooltip window polls now.
bool tooltipsPolling(juce::TooltipWindow& tooltips);

} // namespace velmora::desktop
