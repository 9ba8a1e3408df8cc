#pragma once

// Small anti-aliased shapes drawn once and then copied: a screen of the piano roll
// holds thousands of notes and velocity heads that share a handful of sizes and
// colours, and filling each as a path every frame costs more than a frame allows.
// A sprite is drawn at the shape's sub-pixel offset (quantised to a quarter pixel) on
// a transparent image and composited at the whole-pixel position, which gives the
// same pixels as drawing the shape in place.

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class ShapeSprites {
public:
    // Draws `shape` (in its own coordinates, top left at 0, 0, `size` big) at `at`.
    // `style` names everything the shape's look depends on besides its size.
    // `margin` pixels around the size are kept for strokes that reach outside it.
    void draw(juce::Graphics& g, juce::Point<float> at, juce::Point<float> size, std::uint64_t style,
              const std::function<void(juce::Graphics&, juce::Rectangle<float>)>& shape, int margin = 1);

    // Shapes wider than this are drawn in place.
    static constexpr float widest = 96.0f;

private:
    using Key = std::tuple<std::uint64_t, int, int, int, int, int>; // style, width, height, fractions, margin
    std::map<Key, juce::Image> sprites;
};

} // namespace velmora::desktop
