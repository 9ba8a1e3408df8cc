/*
 * Collects circles in an off-screen layer of physical pixels, then puts the touched part onto the
 * target in one image draw. Construction fixes the scale, visible area and layer size; addStyle
 * must come before the stamps that use its index. stamp rounds a centre to a quarter pixel, drops
 * what would not show, and composites one of the style's 16 images. Nothing reaches the target
 * until finish runs; the destructor only cleans up. The layer, its dirty rectangle and the ring of
 * recent stamps are the state these steps share.
 */
#include "desktop/shell/painting/point_stamps.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora::desktop {

namespace {

// Rounds down where plain division rounds towards zero, so positions left of or above the layer
// keep a phase from 0 to 3. For -3 quarters, -3 / 4 is 0 but this gives -1, leaving phase -3 + 4 =
// 1.
int floorDiv(int value, int by) noexcept
{
    const int q = value / by;
    return (value % by != 0 && value < 0) ? q - 1 : q;
}

} // namespace

PointStamps::PointStamps(juce::Graphics& g, juce::Rectangle<float> area) : target(g)
{
    // The lower limit keeps the division by the scale in finish finite.
    scale = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
    areaInUser = area.getSmallestIntegerContainer().getIntersection(g.getClipBounds());
    // The layer bounds stay empty here, which turns stamp and ensureLayer into no-ops.
    if (areaInUser.isEmpty())
        return;
    // Moves first, then scales: with the area at x 100 and a scale of 2, user x 110 lands on layer
    // x 20.
    toLayer = juce::AffineTransform::translation(static_cast<float>(-areaInUser.getX()),
                                                 static_cast<float>(-areaInUser.getY()))
                  .scaled(scale);
    // Rounded up so that a partly covered last pixel still has room: 101 units at 1.25 are 126.25,
    // so 127 pixels.
    layerBounds = {static_cast<int>(std::ceil(areaInUser.getWidth() * scale)),
                   static_cast<int>(std::ceil(areaInUser.getHeight() * scale))};
}

// One layer per thread, kept clear between paints: a large image made for every paint
// costs more in fresh pages than all its stamps.
struct PointStamps::SharedLayer {
    juce::Image image;
    // Set while one PointStamps holds the image; a second one alive on the same thread then makes
    // a private layer.
    bool inUse = false;
};

PointStamps::SharedLayer& PointStamps::sharedLayer()
{
    thread_local SharedLayer shared;
    return shared;
}

PointStamps::~PointStamps()
{
    if (!borrowed)
        return;
    if (!dirty.isEmpty())
        layer.clear(dirty); // a paint that stopped before its end leaves the layer clear too
    sharedLayer().inUse = false;
}

// Taken at the first thing drawn, so that a lane without points costs no layer.
bool PointStamps::ensureLayer()
{
    // An existing layer is reused as it is; an empty area never gets one.
    if (!layer.isNull() || layerBounds.isEmpty())
        return !layer.isNull();
    SharedLayer& shared = sharedLayer();
    if (shared.inUse) {
        layer = juce::Image(juce::Image::ARGB, layerBounds.getWidth(), layerBounds.getHeight(), true,
                            juce::SoftwareImageType());
        return true;
    }
    // Grows in each direction and never shrinks: 800 x 100 followed by 400 x 300 gives 800 x 300.
    // Drawing must therefore be cut to the layer bounds, not to the image.
    if (shared.image.isNull() || shared.image.getWidth() < layerBounds.getWidth()
        || shared.image.getHeight() < layerBounds.getHeight())
        shared.image =
            juce::Image(juce::Image::ARGB, std::max(layerBounds.getWidth(), shared.image.getWidth()),
                        std::max(layerBounds.getHeight(), shared.image.getHeight()), true, juce::SoftwareImageType());
    shared.inUse = true;
    borrowed = true;
    // An Image is a counted handle, so both names refer to the same pixels.
    layer = shared.image;
    return true;
}

int PointStamps::addStyle(juce::Colour fill, juce::Colour outline, float diameter, float thickness)
{
    Style style;
    style.fill = fill;
    style.outline = outline;
    style.diameter = diameter;
    style.thickness = thickness;
    // At scale 1, diameter 6 and thickness 1 give a radius of 4.5, rounded up to 5, so a size of
    // 12 and a centre of 6. The 2 extra pixels leave room for the shift of up to three quarters.
    const float radius = (diameter + thickness) * 0.5f * scale + 1.0f; // with the edge's smoothing
    style.size = 2 * static_cast<int>(std::ceil(radius)) + 2;
    style.centre = style.size / 2;
    largest = std::max(largest, style.size);
    styles.push_back(style);
    return static_cast<int>(styles.size()) - 1;
}

// Drawn at the style's first stamp: a lane with no point in view draws none.
void PointStamps::drawStyle(Style& style)
{
    const float d = style.diameter * scale;
    for (int py = 0; py < phases; ++py)
        for (int px = 0; px < phases; ++px) {
            juce::Image image(juce::Image::ARGB, style.size, style.size, true, juce::SoftwareImageType());
            juce::Graphics sg(image);
            const juce::Rectangle<float> dot(
                static_cast<float>(style.centre) + static_cast<float>(px) / phases - d * 0.5f,
                static_cast<float>(style.centre) + static_cast<float>(py) / phases - d * 0.5f, d, d);
            sg.setColour(style.fill);
            sg.fillEllipse(dot);
            sg.setColour(style.outline);
            sg.drawEllipse(dot, style.thickness * scale);
            // Rows of the array are vertical quarters, columns horizontal ones; stamp computes its
            // phase in the same order.
            style.images[static_cast<std::size_t>(py * phases + px)] = image;
        }
}

void PointStamps::stamp(int styleIndex, juce::Point<float> centre)
{
    if (layerBounds.isEmpty() || styleIndex < 0 || styleIndex >= static_cast<int>(styles.size()))
        return;
    Style& style = styles[static_cast<std::size_t>(styleIndex)];
    const auto at = centre.transformedBy(toLayer);
    // Converting a non-finite number to int is undefined, so this test precedes the casts.
    if (!std::isfinite(at.x) || !std::isfinite(at.y))
        return;
    // Far outside the layer: nothing shows (and the quarter-pixel count stays in range).
    const float margin = static_cast<float>(style.size);
    if (at.x < -margin || at.y < -margin || at.x > layerBounds.getWidth() + margin
        || at.y > layerBounds.getHeight() + margin)
        return;
    // Nearest quarter: x 10.3 becomes floor(41.7) = 41 quarters, that is whole pixel 10 and phase
    // 1, drawn at 10.25.
    const int qx = static_cast<int>(std::floor(at.x * phases + 0.5f));
    const int qy = static_cast<int>(std::floor(at.y * phases + 0.5f));
    const int x = floorDiv(qx, phases) - style.centre;
    const int y = floorDiv(qy, phases) - style.centre;
    const int phase = (qy - floorDiv(qy, phases) * phases) * phases + (qx - floorDiv(qx, phases) * phases);
    if (!juce::Rectangle<int>(x, y, style.size, style.size).intersects(layerBounds))
        return;
    const Recent made{x, y, phase, styleIndex};
    // The repeat test comes first, so a repeated stamp costs neither a layer nor a blend.
    if (alreadyOnTop(made) || !ensureLayer())
        return;
    // The 16 images are made together, so the first one answers for all.
    if (style.images.front().isNull())
        drawStyle(style);
    composite(style.images[static_cast<std::size_t>(phase)], x, y);
    // Must cover every changed pixel, because finish shows and clears nothing outside it.
    dirty = dirty.getUnion(juce::Rectangle<int>(x, y, style.size, style.size).getIntersection(layerBounds));
    recent[recentHead] = made;
    recentHead = (recentHead + 1) % recent.size();
    recentCount = std::min(recentCount + 1, recent.size());
}

// The newest stamp that overlaps this one decides: when it is this very stamp, drawing it
// again would change nothing one can see. Without one among the recent stamps, draw.
bool PointStamps::alreadyOnTop(const Recent& stamp) const noexcept
{
    for (std::size_t i = 1; i <= recentCount; ++i) {
        // The head is the next slot to write, so i = 1 is the newest stamp; adding the size first
        // keeps the unsigned subtraction from wrapping.
        const Recent& r = recent[(recentHead + recent.size() - i) % recent.size()];
        // No stamp is wider than the largest style, so a distance of that much on either axis
        // rules out an overlap. Small styles may count as overlapping when they don't, which costs
        // only a redraw.
        if (std::abs(r.x - stamp.x) < largest && std::abs(r.y - stamp.y) < largest)
            return r.x == stamp.x && r.y == stamp.y && r.phase == stamp.phase && r.style == stamp.style;
    }
    return false;
}

void PointStamps::composite(const juce::Image& image, int x, int y)
{
    const auto area = juce::Rectangle<int>(x, y, image.getWidth(), image.getHeight()).getIntersection(layerBounds);
    const juce::Image::BitmapData from(image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(layer, juce::Image::BitmapData::readWrite);
    for (int row = area.getY(); row < area.getBottom(); ++row) {
        // Both images are software ARGB, which makes the cast to PixelARGB valid. A stamp at x =
        // -3 starts from its own column 3.
        const auto* source = reinterpret_cast<const juce::PixelARGB*>(from.getPixelPointer(area.getX() - x, row - y));
        auto* dest = reinterpret_cast<juce::PixelARGB*>(to.getPixelPointer(area.getX(), row));
        for (int column = 0; column < area.getWidth(); ++column) {
            const juce::PixelARGB& s = source[column];
            const auto alpha = s.getAlpha();
            if (alpha == 255)
                dest[column] = s;
            else if (alpha != 0)
                dest[column].blend(s);
        }
    }
}

void PointStamps::finish()
{
    if (layer.isNull())
        return;
    if (!dirty.isEmpty()) {
        target.setOpacity(1.0f); // an image is drawn at the current colour's opacity
        // Undoes toLayer for the clipped image, whose origin is the dirty corner: dirty x 20 at
        // scale 2 with the area at 100 goes back to 110.
        target.drawImageTransformed(
            layer.getClippedImage(dirty),
            juce::AffineTransform::translation(dirty.getPosition().toFloat())
                .scaled(1.0f / scale)
                .translated(static_cast<float>(areaInUser.getX()), static_cast<float>(areaInUser.getY())));
        layer.clear(dirty); // clear again for the next paint
    }
    dirty = {};
    layer = {};
    // Giving up the loan here keeps the destructor from releasing a layer that another PointStamps
    // may have borrowed since.
    if (std::exchange(borrowed, false))
        sharedLayer().inUse = false;
}

} // namespace velmora::desktop
