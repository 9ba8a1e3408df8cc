#pragma once

// Where the piano panel puts its toolbar rows, sliders, ruler band, key column, canvas
// and velocity lane, in four layouts: narrow or wide, compact or tall. Free of
// components; a rectangle without area means the control is hidden.

#include <array>
#include <cstdint>

#include <juce_graphics/juce_graphics.h>

namespace velmora::desktop {

struct PianoToolbarLayout {
    bool compact = false;
    bool wide = false;
    std::array<juce::Rectangle<int>, 6> tools; // Select, Draw, Erase, Length, Velocity, Paint
    juce::Rectangle<int> toolsMenu, duplicate, snap, drawLength, snapToScale, randomVelocity, noteStatus;
    juce::Rectangle<int> key, scale, quantize, scaleGuide, instrument, addEffect, effects;
    juce::Rectangle<int> velocity, timeLabel, timeZoom, heightLabel, rowHeight;
    juce::Rectangle<int> ruler, keyColumn, canvas, velocityLane;
};

PianoToolbarLayout layoutPianoToolbarRects(juce::Rectangle<int> panel);

// The draw-length choice (1-6) of a length, 0 when no entry has it.
int drawLengthChoice(std::int64_t length);
// "Length 3/8" for a fraction of a 4/4 bar with a denominator up to 128, else
// "Length 100 ticks".
juce::String drawLengthText(std::int64_t length);

} // namespace velmora::desktop
