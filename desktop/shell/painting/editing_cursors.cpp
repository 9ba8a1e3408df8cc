/*
 * Turns an editing tool's kind into a mouse cursor built from vector shapes. cachedEditingCursor
 * asks editingCursor for a kind on first use; that pairs the picture from editingCursorImage with
 * its hot spot, and the picture comes from draw, which lays outlined shapes over a dark halo. The
 * public functions test the kind with isKnown before they draw or index an array, so an unknown
 * value ends in a fallback.
 */
#include "desktop/shell/painting/editing_cursors.h"

#include <array>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace velmora::desktop {

namespace {

constexpr int logicalSize = 32;
constexpr float scale = 2.0f;
const juce::Colour halo = juce::Colours::black.withAlpha(0.85f);
const juce::Colour paper(0xFFF4F0E6);

// An int-based enum can hold numbers without a name, so the range is tested before the kind
// indexes a six-slot array. A new kind needs this bound, the array sizes, a hot spot and a case in
// draw to grow together.
bool isKnown(EditingCursor kind)
{
    const int value = static_cast<int>(kind);
    return value >= 0 && value <= 5;
}

juce::Path polygon(std::initializer_list<juce::Point<float>> points, bool closed)
{
    juce::Path path;
    bool first = true;
    for (const auto& p : points) {
        if (first)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
        first = false;
    }
    if (closed)
        path.closeSubPath();
    return path;
}

// A dark halo first, so the cursor reads on light and dark backgrounds alike.
void outlinedShape(juce::Graphics& g, const juce::Path& shape, juce::Colour fill)
{
    // The stroke is centred on the edge, so 1.2 of its 2.4 units fall outside; the fill then
    // covers the inner half and leaves only the outer rim dark.
    g.setColour(halo);
    g.strokePath(shape, juce::PathStrokeType(2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(fill);
    g.fillPath(shape);
}

// A part laid on a shape already outlined: only filled, so no dark line crosses the shape.
void filledPart(juce::Graphics& g, const juce::Path& part, juce::Colour fill)
{
    g.setColour(fill);
    g.fillPath(part);
}

void outlinedLine(juce::Graphics& g, const juce::Path& line, float width)
{
    // One unit of dark shows on each side of the line: a 1.6 line lies on a 3.6 stroke.
    g.setColour(halo);
    g.strokePath(line, juce::PathStrokeType(width + 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(juce::Colours::white);
    g.strokePath(line, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void pencil(juce::Graphics& g)
{
    outlinedShape(g, polygon({{3, 20}, {5, 15}, {16, 4}, {20, 8}, {9, 19}}, true), paper);
    filledPart(g, polygon({{3, 20}, {5, 15}, {8, 18}}, true), juce::Colour(0xFFB32F48));
}

void draw(juce::Graphics& g, EditingCursor kind)
{
    switch (kind) {
    case EditingCursor::Draw:
        pencil(g);
        break;
    case EditingCursor::Erase:
        outlinedShape(g, polygon({{3, 15}, {12, 6}, {19, 13}, {12, 20}, {8, 20}}, true), paper);
        filledPart(g, polygon({{7, 11}, {14, 18}, {12, 20}, {8, 20}, {3, 15}}, true), juce::Colour(0xFFEE8190));
        break;
    case EditingCursor::Split: {
        outlinedLine(g, polygon({{11, 2}, {11, 20}}, false), 1.2f);
        juce::Path rings;
        rings.addEllipse(5.0f, 13.0f, 5.0f, 5.0f);
        rings.addEllipse(12.0f, 13.0f, 5.0f, 5.0f);
        outlinedLine(g, rings, 1.4f);
        outlinedLine(g, polygon({{9, 13}, {14, 5}}, false), 1.4f);
        outlinedLine(g, polygon({{13, 13}, {8, 5}}, false), 1.4f);
        break;
    }
    case EditingCursor::Fade: {
        outlinedShape(g, polygon({{3, 3}, {3, 15}, {6, 12}, {9, 17}, {11, 16}, {8, 11}, {12, 11}}, true),
                      juce::Colours::white);
        juce::Path curve;
        curve.startNewSubPath(12.0f, 22.0f);
        curve.quadraticTo(17.0f, 21.0f, 22.0f, 13.0f);
        outlinedLine(g, curve, 1.6f);
        break;
    }
    case EditingCursor::Paint:
        pencil(g);
        outlinedLine(g, polygon({{15, 15}, {15, 23}}, false), 1.8f);
        outlinedLine(g, polygon({{11, 19}, {19, 19}}, false), 1.8f);
        break;
    case EditingCursor::Velocity:
        outlinedLine(g, polygon({{11, 3}, {11, 19}}, false), 1.6f);
        outlinedLine(g, polygon({{7, 7}, {11, 3}, {15, 7}}, false), 1.6f);
        outlinedLine(g, polygon({{7, 15}, {11, 19}, {15, 15}}, false), 1.6f);
        break;
    }
}

} // namespace

juce::Image editingCursorImage(EditingCursor kind)
{
    if (!isKnown(kind))
        return {};
    const int pixels = static_cast<int>(logicalSize * scale);
    juce::Image image(juce::Image::ARGB, pixels, pixels, true);
    juce::Graphics g(image);
    // Must precede draw: the shapes use 32-unit coordinates, and without the scaling they would
    // fill only the top left quarter of the 64-pixel image.
    g.addTransform(juce::AffineTransform::scale(scale));
    draw(g, kind);
    return image;
}

juce::Point<int> editingCursorHotSpot(EditingCursor kind)
{
    // Indexed by the enum's value, so the order must match it. Fade's point is the arrow's tip at
    // (3, 3), and Velocity's (11, 11) is the middle of its line from y 3 to 19.
    constexpr std::array<juce::Point<int>, 6> spots{{{2, 21}, {4, 18}, {11, 4}, {3, 3}, {2, 21}, {11, 11}}};
    return isKnown(kind) ? spots[static_cast<std::size_t>(kind)] : juce::Point<int>();
}

juce::MouseCursor editingCursor(EditingCursor kind)
{
    if (!isKnown(kind))
        return juce::MouseCursor::NormalCursor;
    // The scale tells JUCE that 64 pixels stand for 32 logical ones, which is why the hot spot is
    // passed undoubled.
    return juce::MouseCursor(juce::ScaledImage(editingCursorImage(kind), scale), editingCursorHotSpot(kind));
}

const juce::MouseCursor& cachedEditingCursor(EditingCursor kind)
{
    // Made on first request, once even if two threads ask at once, and kept until the
    // process ends: never destroyed, so no cursor outlives the windowing system.
    struct Cache {
        std::array<std::optional<juce::MouseCursor>, 6> cursors;
        std::array<std::once_flag, 6> made;
        juce::MouseCursor normal{juce::MouseCursor::NormalCursor};
    };
    static Cache* cache = new Cache();
    if (!isKnown(kind))
        return cache->normal;
    const auto index = static_cast<std::size_t>(kind);
    // Returns only once the slot is filled, so the dereference below finds a cursor; if the
    // drawing throws, the flag stays unset and the next request tries again.
    std::call_once(cache->made[index], [&] { cache->cursors[index] = editingCursor(kind); });
    return *cache->cursors[index];
}

} // namespace velmora::desktop
