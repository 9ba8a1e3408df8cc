#pragma once

// Many small outlined circles drawn one after the other, each over the ones before it,
// at a cost that does not depend on how the framework fills shapes. Each circle is a
// pre-drawn stamp (one per quarter-pixel offset), composited into a layer the size of
// the visible area (one kept per thread); what the stamps covered is drawn once at the end. A stamp identical to the
// last one made at its place, with nothing drawn over that one since, is not composited again: dense lanes then cost
// what their width allows. Message thread (painting).

#include <array>
#include <cstddef>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class PointStamps {
public:
    // `area`: where stamps may show, in the graphics' coordinates (cut to its clip).
    PointStamps(juce::Graphics& g, juce::Rectangle<float> area);
    ~PointStamps();
    PointStamps(const PointStamps&) = delete;
    PointStamps& operator=(const PointStamps&) = delete;

    // A circle of the diameter, filled, then outlined with the thickness; its index.
    int addStyle(juce::Colour fill, juce::Colour outline, float diameter, float thickness);
    // A circle of the style centred at the point, over everything drawn before it.
    void stamp(int style, juce::Point<float> centre);
    // Draws over everything before it (the crosshair of a chosen point); the graphics
    // work in the same coordinates as the ones given at construction.
    template <typename Draw>
    void drawOver(Draw&& draw)
    {
        if (!ensureLayer())
            return;
        {
            juce::Graphics lg(layer);
            lg.reduceClipRegion(layerBounds);
            lg.addTransform(toLayer);
            draw(lg);
        }
        dirty = layerBounds;
        recentCount = 0; // what was drawn may cover any stamp
    }
    // Puts the layer onto the graphics given at construction.
    void finish();

private:
    static constexpr int phases = 4; // quarter pixels
    struct Style {
        juce::Colour fill, outline;
        float diameter = 0.0f, thickness = 0.0f;
        std::array<juce::Image, phases * phases> images; // made at the first stamp
        int size = 0;
        int centre = 0;
    };
    struct Recent {
        int x = 0, y = 0, phase = 0, style = 0;
    };
    struct SharedLayer;
    static SharedLayer& sharedLayer();
    bool ensureLayer();
    void drawStyle(Style& style);
    bool alreadyOnTop(const Recent& stamp) const noexcept;
    void composite(const juce::Image& image, int x, int y);

    juce::Graphics& target;
    float scale = 1.0f;
    juce::Rectangle<int> areaInUser;
    juce::AffineTransform toLayer;
    juce::Rectangle<int> layerBounds; // in physical pixels, from 0, 0
    juce::Image layer; // clear outside `dirty`; larger than the layer's bounds when shared
    bool borrowed = false;
    juce::Rectangle<int> dirty;
    std::vector<Style> styles;
    int largest = 0;
    std::array<Recent, 32> recent{};
    std::size_t recentCount = 0;
    std::size_t recentHead = 0;
};

} // namespace velmora::desktop
