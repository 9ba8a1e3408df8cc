#include "theme/wrapped_label_text.h"

#include <algorithm>

namespace velmora {

namespace {

// Wrapped lines shrink no further than this, so they stay readable.
constexpr float smallestWrappedFont = 9.0f;

// Word-wrapped at the area's width from its left edge, centred vertically as a label
// places one line.
juce::GlyphArrangement arranged(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText(font, text, static_cast<float>(area.getX()), 0.0f, static_cast<float>(area.getWidth()),
                            juce::Justification::left);
    const auto box = glyphs.getBoundingBox(0, -1, true);
    const float top = static_cast<float>(area.getY()) + (static_cast<float>(area.getHeight()) - box.getHeight()) / 2.0f;
    glyphs.moveRangeOfGlyphs(0, -1, 0.0f, top - box.getY());
    return glyphs;
}

} // namespace

WrappedLabelText arrangeWrappedLabelText(const juce::Label& label, const juce::Font& font)
{
    return arrangeWrappedText(label.getText(), font, label.getBorderSize().subtractedFrom(label.getLocalBounds()),
                              label.getJustificationType());
}

WrappedLabelText arrangeWrappedText(const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                                    juce::Justification justification)
{
    WrappedLabelText result;
    if (area.isEmpty() || text.isEmpty())
        return result;
    const float width = static_cast<float>(area.getWidth());
    const float height = static_cast<float>(area.getHeight());
    if (font.getStringWidthFloat(text) <= width) {
        result.glyphs = arranged(text, font, area);
        result.fontHeight = font.getHeight();
        return result;
    }
    for (float size = std::min(font.getHeight(), height / 2.0f); size >= smallestWrappedFont; size -= 0.5f) {
        auto glyphs = arranged(text, font.withHeight(size), area);
        const auto box = glyphs.getBoundingBox(0, -1, true);
        // A space that ends a line may reach past the edge; it paints nothing there.
        const auto ink = glyphs.getBoundingBox(0, -1, false);
        if (box.getHeight() <= height + 0.5f && ink.getRight() <= static_cast<float>(area.getRight()) + 0.5f) {
            result.glyphs = std::move(glyphs);
            result.fontHeight = size;
            return result;
        }
    }
    // Longer still: the tooltip and a click on the line show the rest.
    const juce::Font smallest = font.withHeight(smallestWrappedFont);
    result.glyphs.addFittedText(smallest, text, static_cast<float>(area.getX()), static_cast<float>(area.getY()), width,
                                height, justification, std::max(1, static_cast<int>(height / smallest.getHeight())),
                                1.0f);
    result.fontHeight = smallestWrappedFont;
    result.whole = false;
    return result;
}

} // namespace velmora
