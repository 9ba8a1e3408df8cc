/*
 * Draws a shape through a cache of images keyed by style, size, sub-pixel offset and margin, and
 * calls the shape's own painter only when no image fits or the size is outside the cached range.
 */
#include "desktop/piano_roll/shape_sprites.h"

#include <cmath>

namespace velmora::desktop {

void ShapeSprites::draw(juce::Graphics& g, juce::Point<float> at, juce::Point<float> size, std::uint64_t style,
                        const std::function<void(juce::Graphics&, juce::Rectangle<float>)>& shape, int margin)
{
    // The limit applies to the height as well, and sizes of zero or less also go straight to the
    // painter, so neither enters the cache.
    if (size.x > widest || size.y > widest || size.x <= 0.0f || size.y <= 0.0f) {
        shape(g, {at.x, at.y, size.x, size.y});
        return;
    }
    const float left = std::floor(at.x);
    const float top = std::floor(at.y);
    // An x of 10.3 gives 1 quarter. 10.9 gives 4, a whole pixel, which the image width below
    // allows for.
    const int fx = static_cast<int>(std::lround((at.x - left) * 4.0f));
    const int fy = static_cast<int>(std::lround((at.y - top) * 4.0f));
    const int w4 = static_cast<int>(std::lround(size.x * 4.0f));
    const int h4 = static_cast<int>(std::lround(size.y * 4.0f));
    const Key key{style, w4, h4, fx, fy, margin};
    auto found = sprites.find(key);
    if (found == sprites.end()) {
        // Clearing comes before the insertion, so the sprite made now survives it.
        if (sprites.size() > 8192)
            sprites.clear(); // a bound on memory; the next frames draw them again
        // A margin on each side for the anti-aliased edges and outlines.
        const int width = static_cast<int>(std::ceil(w4 / 4.0f + fx / 4.0f)) + 2 * margin;
        const int height = static_cast<int>(std::ceil(h4 / 4.0f + fy / 4.0f)) + 2 * margin;
        juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        {
            juce::Graphics sprite(image);
            const auto m = static_cast<float>(margin);
            shape(sprite, {m + fx / 4.0f, m + fy / 4.0f, w4 / 4.0f, h4 / 4.0f});
        }
        found = sprites.emplace(key, std::move(image)).first;
    }
    // The image is drawn with the context's opacity, so a translucent colour set earlier would
    // fade the sprite.
    g.setOpacity(1.0f);
    g.drawImageAt(found->second, static_cast<int>(left) - margin, static_cast<int>(top) - margin);
}

} // namespace velmora::desktop
