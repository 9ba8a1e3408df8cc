#pragma once

// Where the take strip's audition, use and exact buttons and its label go along the
// bottom of a selected take's track: at most 600 pixels of the visible width, the
// buttons first, so a narrow view keeps the audition button.

#include <juce_graphics/juce_graphics.h>

namespace velmora::desktop {

struct TakeStripLayout {
    juce::Rectangle<int> audition, use, exact, label;
};

// x0: the view's horizontal scroll position; y: the strip's top.
TakeStripLayout takeStripLayout(int visibleWidth, int x0, int y);

} // namespace velmora::desktop
