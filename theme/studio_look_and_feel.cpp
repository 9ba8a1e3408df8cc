/*
 * Paints buttons, text fields, combo boxes, labels and sliders from palette entries and the
 * colours set on the components. The free functions at the top turn palette indices into colours
 * and are shared by the paint methods, as are the file-local helpers for disabled ink, focus and
 * rounded outlines. Paint methods work in layers: the face first, then the outline, then marks or
 * text, so later steps cover earlier ones. Button background and button text are painted by
 * separate calls that each work out the fill, so their state rules must agree.
 */
#include "theme/studio_look_and_feel.h"

#include "theme/field_caret.h"
#include "theme/theme_state.h"
#include "theme/wrapped_label_text.h"

#include <algorithm>
#include <cmath>

namespace velmora {

juce::Colour themeColour(std::size_t paletteIndex)
{
    // The OR forces the alpha byte to 255, so a palette value of 0x102030 becomes 0xff102030
    // rather than a fully transparent colour.
    return juce::Colour(0xff000000u | themePaletteColour(paletteIndex));
}

juce::Colour faintOutlineColour()
{
    return isHighContrastTheme() ? themeColour(4) : themeColour(4).withAlpha(0.42f);
}

juce::Colour gridOutlineColour()
{
    return isHighContrastTheme() ? themeColour(4) : themeColour(20);
}

float themeFontSizeForHeight(int height) noexcept
{
    if (height <= 20)
        return 11.0f;
    if (height <= 26)
        return 12.0f;
    return 13.0f;
}

juce::Colour adjustThemeColour(juce::Colour colour, float amount)
{
    const auto channel = [amount](juce::uint8 c) {
        // Scales the distance from white, so 255 stays 255 for an amount such as 0.5 or -0.2. A
        // channel of 100 with amount 0.5 gives 255 - 155 / 1.5, rounded to 152; with -0.2 it gives
        // 61. Black with -0.2 would come to about -64, which the clamp turns into 0.
        const double value = 255.0 - (255.0 - c) / (1.0 + amount);
        return static_cast<juce::uint8>(std::clamp(std::lround(value), 0L, 255L));
    };
    return juce::Colour(channel(colour.getRed()), channel(colour.getGreen()), channel(colour.getBlue()),
                        colour.getAlpha());
}

bool isSelectedButton(const juce::Button& button)
{
    // A button without the property yields a void value, which converts to false, so unmarked
    // buttons depend on their toggle state alone.
    return button.getToggleState() || static_cast<bool>(button.getProperties()["velmora.selected"]);
}

namespace {

juce::Colour textOrDisabled(const juce::Component& component, std::size_t index)
{
    // Index applies to the enabled state only; a disabled component gets palette 19 whatever the
    // caller asked for.
    return themeColour(component.isEnabled() ? index : 19);
}

bool hasFocusWithin(const juce::Component& component)
{
    // Passing true counts focus held by a child, so a slider whose text box is being edited still
    // shows its focus outline.
    return component.isEnabled() && component.hasKeyboardFocus(true);
}

void outlineRounded(juce::Graphics& g, juce::Rectangle<float> area, float radius, bool focused)
{
    g.setColour(focused ? themeColour(11) : gridOutlineColour());
    g.drawRoundedRectangle(area, radius, focused ? 2.0f : 1.0f);
}

bool isSliderTextBox(const juce::Label& label)
{
    // Looks at the direct parent only: a slider's value box is a child label of the slider, while
    // a label nested deeper is treated as an ordinary one.
    return dynamic_cast<const juce::Slider*>(label.getParentComponent()) != nullptr;
}

} // namespace

StudioLookAndFeel::StudioLookAndFeel()
{
    applyThemeColours(*this);
}

void StudioLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                             bool highlighted, bool down)
{
    const bool selected = isSelectedButton(button);
    auto fill = button.isEnabled() ? background : themeColour(3);
    // Hover and press recolour only enabled, unselected buttons, and a press wins over a hover. A
    // selected button keeps the background it was given. drawButtonText repeats this choice, so
    // change both together.
    if (button.isEnabled() && !selected && (highlighted || down))
        fill = themeColour(down ? 18 : 17);
    // The stroke is centred on this edge, so one pixel of inset leaves room for the outer half of
    // the 2 px focus outline.
    const auto area = button.getLocalBounds().toFloat().reduced(1.0f);
    g.setColour(fill);
    g.fillRoundedRectangle(area, 6.0f);
    outlineRounded(g, area, 6.0f, hasFocusWithin(button));
    if (selected) {
        g.setColour(textOrDisabled(button, 9));
        const auto bounds = button.getLocalBounds().toFloat();
        // Selection bar, 2 px high, ending 5 px above the bottom: in a button 80 wide and 30 high
        // it spans x 9 to 71 and y 23 to 25. The maximum keeps the width from going negative in
        // buttons narrower than 18 px.
        g.fillRoundedRectangle(9.0f, bounds.getBottom() - 5.0f - 2.0f, std::max(bounds.getWidth() - 18.0f, 0.0f), 2.0f,
                               1.0f);
    }
}

juce::Font StudioLookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return juce::Font(12.0f);
}

void StudioLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    // Rebuilds the fill that lies under the text, since this call is not handed the background.
    // The text colour is then chosen against the face as currently painted, including its hover or
    // pressed state.
    auto fill = button.findColour(on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (!button.isEnabled())
        fill = themeColour(3);
    else if (!isSelectedButton(button) && (highlighted || down))
        fill = themeColour(down ? 18 : 17);
    const auto wanted = button.findColour(on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    // The masks strip alpha because the contrast helper is given 24-bit RGB values; the OR makes
    // its result opaque again. Disabled buttons skip the contrast step and use palette 19.
    const auto ink = button.isEnabled()
        ? juce::Colour(0xff000000u | contrastingTextColour(wanted.getARGB() & 0xffffffu, fill.getARGB() & 0xffffffu))
        : themeColour(19);
    // Goes through the virtual getter, so a subclass that overrides the font changes the text
    // drawn here too.
    g.setFont(getTextButtonFont(button, button.getHeight()));
    g.setColour(ink);
    g.drawFittedText(button.getButtonText(), button.getLocalBounds().reduced(6, 4), juce::Justification::centred, 2);
}

juce::CaretComponent* StudioLookAndFeel::createCaretComponent(juce::Component* keyFocusOwner)
{
    // Returned as a raw owning pointer: the text editor that asked for the caret takes it over and
    // deletes it.
    return new FieldCaret(keyFocusOwner);
}

void StudioLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f, 5.0f);
}

void StudioLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A read-only editor can hold the focus for selecting and copying, yet keeps the plain outline
    // because it accepts no typing.
    const bool focused = editor.isEnabled() && !editor.isReadOnly() && editor.hasKeyboardFocus(true);
    outlineRounded(g, {1.0f, 1.0f, static_cast<float>(width) - 2.0f, static_cast<float>(height) - 2.0f}, 5.0f, focused);
}

juce::Font StudioLookAndFeel::getPopupMenuFont()
{
    return juce::Font(12.0f);
}

void StudioLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool buttonDown, int, int, int, int,
                                     juce::ComboBox& box)
{
    auto face = themeColour(3);
    // A pressed box wins over a hovered one. Passing true to isMouseOver includes children, so the
    // hover face stays while the pointer is over the box's text label.
    if (box.isEnabled())
        face = themeColour(buttonDown ? 18 : (box.isMouseOver(true) ? 17 : 3));
    const juce::Rectangle<float> area{0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f};
    g.setColour(face);
    g.fillRoundedRectangle(area, 6.0f);
    outlineRounded(g, area, 6.0f, hasFocusWithin(box));
    const float w = static_cast<float>(width);
    const float middle = static_cast<float>(height) / 2.0f;
    juce::Path chevron;
    // The arrow is placed from the right edge and the vertical middle, not from the button
    // rectangle passed in. A box 100 wide and 24 high gets the points (80, 10), (84, 14) and (88,
    // 10).
    chevron.startNewSubPath(w - 20.0f, middle - 2.0f);
    chevron.lineTo(w - 16.0f, middle + 2.0f);
    chevron.lineTo(w - 12.0f, middle - 2.0f);
    g.setColour(textOrDisabled(box, 6));
    g.strokePath(chevron, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font StudioLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(12.0f);
}

void StudioLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    const auto area = label.getLocalBounds().toFloat().reduced(0.5f);
    const bool textBox = isSliderTextBox(label);
    g.setColour(label.findColour(juce::Label::backgroundColourId));
    if (textBox)
        g.fillRoundedRectangle(area, 5.0f);
    else
        g.fillAll();
    // During editing the label's text editor shows the text, so drawing it here as well would put
    // a second copy beneath it.
    if (!label.isBeingEdited()) {
        const auto font = getLabelFont(label);
        g.setFont(font);
        g.setColour(label.isEnabled() ? label.findColour(juce::Label::textColourId) : themeColour(19));
        const auto textArea = label.getBorderSize().subtractedFrom(label.getLocalBounds());
        // Labels opt in to wrapping by property. An absent property reads as false and leads to
        // the fitted text below.
        if (static_cast<bool>(label.getProperties()[wrapTextProperty])) {
            arrangeWrappedLabelText(label, font).glyphs.draw(g);
        } else {
            // Counts whole lines that fit: a text area 40 px high with a 14 px font gives 2. The
            // minimum of 1 still draws text in an area shorter than one line.
            const int lines =
                std::max(1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight()));
            g.drawFittedText(label.getText(), textArea, label.getJustificationType(), lines,
                             label.getMinimumHorizontalScale());
        }
    }
    if (textBox) {
        outlineRounded(g, area, 5.0f, hasFocusWithin(label));
    } else {
        g.setColour(label.findColour(juce::Label::outlineColourId));
        g.drawRect(label.getLocalBounds());
    }
}

juce::Font StudioLookAndFeel::getLabelFont(juce::Label& label)
{
    // Value boxes of sliders get a fixed size; other labels keep the font set on them.
    if (isSliderTextBox(label))
        return juce::Font(12.0f);
    return label.getFont();
}

void StudioLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    // Only the two single-thumb styles are painted here. Bars and sliders with two or three values
    // go to the base class, which also uses the minimum and maximum positions.
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical) {
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    const auto track = horizontal ? juce::Rectangle<float>(fx, fy + fh / 2.0f - 2.0f, fw, 4.0f)
                                  : juce::Rectangle<float>(fx + fw / 2.0f - 2.0f, fy, 4.0f, fh);
    g.setColour(gridOutlineColour());
    g.fillRoundedRectangle(track, 2.0f);
    // The position is a pixel coordinate, not a proportion; clamping it keeps the thumb's centre
    // on the track.
    const float thumb = horizontal ? std::clamp(sliderPos, track.getX(), track.getRight())
                                   : std::clamp(sliderPos, track.getY(), track.getBottom());
    // Fills from the low end to the thumb: from the left when horizontal, from the bottom when
    // vertical, where smaller y means a higher value. A horizontal track from 10 to 110 with its
    // thumb at 60 is filled from 10 to 60.
    const auto value = horizontal ? track.withRight(thumb) : track.withTop(thumb);
    g.setColour(textOrDisabled(slider, 8));
    g.fillRoundedRectangle(value, 2.0f);
    const auto centre =
        horizontal ? juce::Point<float>(thumb, track.getCentreY()) : juce::Point<float>(track.getCentreX(), thumb);
    // The knob's long side lies across the track, so its width and height swap with the
    // orientation.
    const auto knob = juce::Rectangle<float>(horizontal ? 10.0f : 18.0f, horizontal ? 18.0f : 10.0f).withCentre(centre);
    g.setColour(textOrDisabled(slider, 5));
    g.fillRoundedRectangle(knob, 4.0f);
    outlineRounded(g, knob, 4.0f, hasFocusWithin(slider));
}

void StudioLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    const auto inner = juce::Rectangle<int>(x, y, width, height).toFloat().reduced(6.0f);
    const float radius = std::max(std::min(inner.getWidth(), inner.getHeight()) / 2.0f, 1.0f);
    const auto centre = inner.getCentre();
    // Position is a proportion from 0 to 1, mapped linearly onto the angles: start 4, end 8 and
    // position 0.25 give 5 radians. Both the value arc and the pointer use this angle, so they end
    // in the same direction.
    const float angle = startAngle + position * (endAngle - startAngle);
    const juce::PathStrokeType stroke(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    // The arc radius is reduced by half the 4 px stroke, which keeps the outer edge of the ring at
    // the full radius.
    background.addCentredArc(centre.x, centre.y, radius - 2.0f, radius - 2.0f, 0.0f, startAngle, endAngle, true);
    g.setColour(gridOutlineColour());
    g.strokePath(background, stroke);
    juce::Path value;
    value.addCentredArc(centre.x, centre.y, radius - 2.0f, radius - 2.0f, 0.0f, startAngle, angle, true);
    g.setColour(textOrDisabled(slider, 8));
    g.strokePath(value, stroke);

    // Sized to sit inside the ring. In a 60 px square the radius is 24, the ring covers 20 to 24
    // from the centre, and the knob reaches 17.76.
    const float diameter = 1.48f * radius;
    const auto knob = juce::Rectangle<float>(diameter, diameter).withCentre(centre);
    const auto top = themeColour(slider.isEnabled() && slider.isMouseOverOrDragging() ? 17 : 3);
    g.setGradientFill(
        juce::ColourGradient(top, centre.x, knob.getY(), themeColour(2), centre.x, knob.getBottom(), false));
    g.fillEllipse(knob);
    const bool focused = hasFocusWithin(slider);
    g.setColour(focused ? themeColour(11) : gridOutlineColour());
    g.drawEllipse(knob, focused ? 2.0f : 1.0f);

    // Measures outwards from the centre along the current angle, so the pointer is a radial line
    // from 0.25 to 0.59 of the radius, ending inside the knob's edge at 0.74.
    const auto along = [&](float distance) { return centre.getPointOnCircumference(distance, angle); };
    g.setColour(textOrDisabled(slider, 5));
    g.drawLine(juce::Line<float>(along(0.25f * radius), along(0.59f * radius)), 2.5f);
}

} // namespace velmora
