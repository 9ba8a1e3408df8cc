/*
 * Paints a message box in four steps: outline, background, icon with its mark cut out, then text.
 * Both look-and-feel classes here pass their own button height to one shared function and ignore
 * the text area they are given, because the text position follows from whether there is an icon.
 * The default look also registers itself with the framework for as long as it lives.
 */
#include "theme/alert_box.h"

#include "theme/studio_look_and_feel.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr int iconColumn = 80; // the width the framework's layout keeps left of the text
constexpr int textTop = 30; // where the framework's layout starts the text
// With the largest icon, 12 + 56 = 68 of the 80 column is used, which leaves 12 between icon and
// text.
constexpr int iconLeft = 12;
constexpr int iconTop = 22;
constexpr int largestIcon = 56;
constexpr int smallestIcon = 24;

juce::Rectangle<int> alertIconBounds(juce::Rectangle<int> box, int buttonHeight)
{
    // Above the row of buttons, whose top lies near 95 % of the box's height.
    const int room = box.getHeight() - iconTop - buttonHeight - box.getHeight() / 20 - 4;
    // With buttons 28 high, a box 150 high has room for 89 and gets 56, while one 100 high gets
    // 41. In a very low box the size stays at 24, even where the room is negative.
    const int size = std::clamp(room, smallestIcon, largestIcon);
    return {box.getX() + iconLeft, box.getY() + iconTop, size, size};
}

} // namespace

void drawAlertBoxWithWholeIcon(juce::Graphics& g, juce::AlertWindow& alert, juce::TextLayout& textLayout,
                               int buttonHeight)
{
    constexpr float cornerSize = 4.0f;
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle(alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    // The outline is 2 wide and centred on the edge, so its outer half falls outside the
    // component. The background starts 1 in, which leaves one pixel of line showing.
    const auto bounds = alert.getLocalBounds().reduced(1);
    g.reduceClipRegion(bounds);
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds.toFloat(), cornerSize);

    int iconSpace = 0;
    if (const auto type = alert.getAlertType(); type != juce::MessageBoxIconType::NoIcon) {
        const auto icon = alertIconBounds(bounds, buttonHeight).toFloat();
        juce::Path shape;
        juce::Rectangle<float> glyphArea;
        char glyph = '!';
        juce::Colour colour;
        if (type == juce::MessageBoxIconType::WarningIcon) {
            shape.addTriangle(icon.getCentreX(), icon.getY(), icon.getRight(), icon.getBottom(), icon.getX(),
                              icon.getBottom());
            // Rounded before the mark is added, otherwise the mark's own corners would be rounded
            // too.
            shape = shape.createPathWithRoundedCorners(5.0f);
            // The mark sits in the triangle's wide lower part.
            glyphArea = icon.withTrimmedTop(icon.getHeight() * 0.3f).withTrimmedBottom(icon.getHeight() * 0.08f);
            // Alpha 0x66 is 0.4, the same strength as the round icons have.
            colour = juce::Colour(0x66ff2a00);
        } else {
            shape.addEllipse(icon);
            // Any type other than warning and information is drawn as a question.
            glyph = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            glyphArea = icon.reduced(icon.getWidth() * 0.15f);
            colour = juce::Colour(0xff00b0b9).withAlpha(0.4f);
        }
        // The mark is cut out of the shape, as the framework draws it.
        juce::GlyphArrangement marks;
        marks.addFittedText(juce::Font(glyphArea.getHeight(), juce::Font::bold), juce::String::charToString(glyph),
                            glyphArea.getX(), glyphArea.getY(), glyphArea.getWidth(), glyphArea.getHeight(),
                            juce::Justification::centred, 1);
        // Adds the mark's outline to the same path. With non-zero winding off, an area covered by
        // both shape and mark counts twice and stays empty, so the background shows through.
        marks.createPath(shape);
        shape.setUsingNonZeroWinding(false);
        g.setColour(colour);
        g.fillPath(shape);
        iconSpace = iconColumn;
    }

    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    textLayout.draw(g,
                    juce::Rectangle<int>(bounds.getX() + iconSpace, textTop, bounds.getWidth(),
                                         bounds.getHeight() - buttonHeight - 20)
                        .toFloat());
}

void StudioLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                     juce::TextLayout& textLayout)
{
    drawAlertBoxWithWholeIcon(g, alert, textLayout, getAlertWindowButtonHeight());
}

DefaultLookAndFeel::DefaultLookAndFeel()
{
    juce::LookAndFeel::setDefaultLookAndFeel(this);
}

DefaultLookAndFeel::~DefaultLookAndFeel()
{
    // Another look may have become the default since, and that one must stay. Null brings back the
    // framework's built-in default, so no pointer to this object is left behind.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void DefaultLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    drawAlertBoxWithWholeIcon(g, alert, textLayout, getAlertWindowButtonHeight());
}

} // namespace velmora
