#include "desktop/shell/painting/editing_cursors.h"

#include <gtest/gtest.h>

#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

// The colour drawn at a logical point of a cursor (its pixel at twice the coordinates).
juce::Colour at(const juce::Image& image, float x, float y)
{
    return image.getPixelAt(static_cast<int>(x * 2.0f), static_cast<int>(y * 2.0f));
}

TEST(EditingCursors, EachKindIsDrawnOnceAtTwiceThePixels)
{
    tests::GuiSession gui;
    for (int kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        const auto cursor = static_cast<EditingCursor>(kind);
        const juce::Image image = editingCursorImage(cursor);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), 64);
        EXPECT_EQ(image.getHeight(), 64);
        EXPECT_EQ(image.getFormat(), juce::Image::ARGB);
        EXPECT_EQ(image.getPixelAt(63, 63).getAlpha(), 0); // transparent around the shape
        EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);

        const juce::MouseCursor& first = cachedEditingCursor(cursor);
        EXPECT_EQ(&first, &cachedEditingCursor(cursor));
        EXPECT_TRUE(first == cachedEditingCursor(cursor)); // the same cursor, not a copy drawn again
        EXPECT_FALSE(first == juce::MouseCursor::NormalCursor);
    }
    EXPECT_FALSE(cachedEditingCursor(EditingCursor::Draw) == cachedEditingCursor(EditingCursor::Paint));
}

TEST(EditingCursors, ShapesSitWhereTheirHotSpotsPoint)
{
    tests::GuiSession gui;
    struct Case {
        EditingCursor kind;
        juce::Point<int> hotSpot;
        juce::Point<float> inside; // a logical point well inside the filled shape
        juce::uint32 colour;
    };
    const Case cases[] = {
        {EditingCursor::Draw, {2, 21}, {12.0f, 11.0f}, 0xFFF4F0E6},
        {EditingCursor::Draw, {2, 21}, {5.0f, 17.5f}, 0xFFB32F48}, // the tip
        {EditingCursor::Erase, {4, 18}, {13.0f, 10.0f}, 0xFFF4F0E6},
        {EditingCursor::Erase, {4, 18}, {9.0f, 17.0f}, 0xFFEE8190}, // the rubber
        {EditingCursor::Fade, {3, 3}, {5.0f, 11.0f}, 0xFFFFFFFF},
        {EditingCursor::Velocity, {11, 11}, {11.0f, 11.0f}, 0xFFFFFFFF},
        {EditingCursor::Split, {11, 4}, {11.0f, 10.0f}, 0xFFFFFFFF},
        {EditingCursor::Paint, {2, 21}, {15.0f, 21.0f}, 0xFFFFFFFF}, // the cross below the pencil
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(editingCursorHotSpot(c.kind), c.hotSpot);
        const juce::Colour pixel = at(editingCursorImage(c.kind), c.inside.x, c.inside.y);
        EXPECT_EQ(pixel.getARGB(), c.colour) << pixel.toDisplayString(true);
    }
    // The halo: dark pixels just outside the fade arrow's left edge.
    const juce::Colour edge = at(editingCursorImage(EditingCursor::Fade), 2.0f, 9.0f);
    EXPECT_GT(edge.getAlpha(), 100);
    EXPECT_LT(edge.getBrightness(), 0.3f);
}

TEST(EditingCursors, ThePencilTipAndTheRubberLieOnTheirBodyWithoutAHalo)
{
    // The coloured part is only filled: its inner edge, which crosses the paper body,
    // shows no dark line. Each case is a point about 0.7 logical pixels from that edge on
    // the body's side (inside a 2.4 wide halo) and one as far on the coloured side.
    tests::GuiSession gui;
    struct Case {
        const char* name;
        EditingCursor kind;
        juce::Point<float> body, part;
        juce::uint32 colour;
    };
    const Case cases[] = {
        {"Draw tip", EditingCursor::Draw, {7.0f, 16.0f}, {6.0f, 17.0f}, 0xFFB32F48},
        {"Paint tip", EditingCursor::Paint, {7.0f, 16.0f}, {6.0f, 17.0f}, 0xFFB32F48},
        {"Erase rubber", EditingCursor::Erase, {11.0f, 14.0f}, {10.0f, 15.0f}, 0xFFEE8190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const juce::Image image = editingCursorImage(c.kind);
        const juce::Colour body = at(image, c.body.x, c.body.y);
        EXPECT_EQ(body.getARGB(), 0xFFF4F0E6u) << body.toDisplayString(true);
        const juce::Colour part = at(image, c.part.x, c.part.y);
        EXPECT_EQ(part.getARGB(), c.colour) << part.toDisplayString(true);
        // Across the edge every pixel lies between the two colours, never darker than the part.
        for (int step = 0; step <= 8; ++step) {
            const auto p = c.part + (c.body - c.part) * (static_cast<float>(step) / 8.0f);
            const juce::Colour pixel = at(image, p.x, p.y);
            EXPECT_GE(pixel.getBrightness(), juce::Colour(c.colour).getBrightness() - 0.01f)
                << step << ": " << pixel.toDisplayString(true);
        }
    }
}

TEST(EditingCursors, AnUnknownKindGivesTheArrow)
{
    tests::GuiSession gui;
    for (const int kind : {-1, 6, 42}) {
        const auto cursor = static_cast<EditingCursor>(kind);
        EXPECT_FALSE(editingCursorImage(cursor).isValid());
        EXPECT_TRUE(editingCursor(cursor) == juce::MouseCursor::NormalCursor);
        EXPECT_TRUE(cachedEditingCursor(cursor) == juce::MouseCursor::NormalCursor);
    }
}

} // namespace
} // namespace velmora::desktop
