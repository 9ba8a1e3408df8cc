#pragma once

// What the side panels share when they paint: the accent colour of a track's or
// strip's position, and their one-line captions.

#include <array>
#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// ARGB, indexed by position modulo 8.
const std::array<std::uint32_t, 8>& trackAccentColours();

// One line in palette colour 5, left-aligned and vertically centred, shortened with an
// ellipsis when it does not fit.
void drawPanelText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontHeight);

} // namespace velmora::desktop
