/*
 * Paints the desktop's buttons, combo boxes and sliders from numbered palette colours, which are
 * read at each paint. For buttons one function turns state and properties into a style of fill and
 * text colour; the background pass paints the face from it, and the text pass works out the same
 * style again so that its ink suits the fill beneath. Components steer the result through
 * "velmora." properties, their name or their text. A disabled record-arm button that is still on
 * leaves this path early in both passes.
 */
#include "theme/desktop_theme.h"

#include "theme/theme_state.h"

#include <algorithm>

namespace velmora {

namespace {

// Keeps the wanted colour if it is legible on the background, or else takes the substitute that
// contrastingTextColour picks. Alpha is dropped on the way in and the result is opaque.
juce::Colour readable(juce::Colour wanted, juce::Colour background)
{
    return juce::Colour(0xff000000u
                        | contrastingTextColour(wanted.getARGB() & 0xffffffu, background.getARGB() & 0xffffffu));
}

// Alpha counts too, so a translucent version of a palette colour is a different colour.
bool sameColour(juce::Colour a, juce::Colour b)
{
    return a.getARGB() == b.getARGB();
}

// A property that was never set reads as false.
bool property(const juce::Component& component, const char* name)
{
    return static_cast<bool>(component.getProperties()[name]);
}

float cornerRadius(juce::Rectangle<float> bounds)
{
    // A third of the shorter side, at most 6: a face 12 high gets 4, and from 18 up it stays at 6.
    return std::min(std::min(bounds.getWidth(), bounds.getHeight()) / 3.0f, 6.0f);
}

bool hasFocusWithin(const juce::Component& component)
{
    // Focus in a child counts as well, such as the text box inside a slider. A disabled component
    // never shows the ring.
    return component.isEnabled() && component.hasKeyboardFocus(true);
}

juce::Font boldFont(float size)
{
    return juce::Font(size, juce::Font::bold);
}

const juce::Slider* owningSlider(const juce::Label& label)
{
    // Looks at the direct parent only, and gives null for a label that is not inside a slider.
    return dynamic_cast<const juce::Slider*>(label.getParentComponent());
}

// A triangle 6 wide and 8 high whose tip lies 3 from x in the arrow's direction.
void fillArrow(juce::Graphics& g, float x, float cy, bool pointsLeft)
{
    const float tip = pointsLeft ? x - 3.0f : x + 3.0f;
    const float base = pointsLeft ? x + 3.0f : x - 3.0f;
    juce::Path arrow;
    arrow.addTriangle(tip, cy, base, cy - 4.0f, base, cy + 4.0f);
    g.fillPath(arrow);
}

// The transport's symbol buttons; false when the button shows its text.
bool drawTransportSymbol(juce::Graphics& g, const juce::Button& button)
{
    const auto text = button.getButtonText();
    const auto centre = button.getLocalBounds().toFloat().getCentre();
    const float cx = centre.x, cy = centre.y;
    // Set even if the button turns out to have no symbol, so a caller that gets false must set its
    // own colour before drawing.
    g.setColour(themeColour(button.isEnabled() ? 5 : 19));
    // A wider Stop button matches no symbol below either, and so shows its word.
    if (text == "Stop" && button.getWidth() <= 44) {
        g.fillRoundedRectangle(juce::Rectangle<float>(9.0f, 9.0f).withCentre(centre), 1.0f);
        return true;
    }
    if (text != "|<" && text != "<<" && text != ">>" && text != ">|")
        return false;
    const bool left = text.contains("<");
    // For "|<" the arrow runs from cx - 1 to cx + 5 and the bar from cx - 6 to cx - 4. For ">|"
    // the same figure is mirrored.
    if (text.contains("|")) {
        fillArrow(g, left ? cx + 2.0f : cx - 2.0f, cy, left);
        g.fillRect(left ? cx - 6.0f : cx + 4.0f, cy - 5.0f, 2.0f, 10.0f);
    } else {
        // Each arrow is 6 wide and their centres are 8 apart, which leaves a gap of 2.
        fillArrow(g, cx - 4.0f, cy, left);
        fillArrow(g, cx + 4.0f, cy, left);
    }
    return true;
}

void drawScissors(juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    // Used only to choose a legible ink, as the background has been painted by now. Being on
    // outranks being pressed, and pressed outranks hovered.
    const auto face = themeColour(button.getToggleState() ? 8 : (down ? 18 : (highlighted ? 17 : 3)));
    const auto ink = readable(themeColour(button.isEnabled() ? 5 : 19), face);
    const auto box = button.getLocalBounds().toFloat().reduced(4.0f, 2.0f);
    const float w = std::max(box.getWidth(), 0.0f), h = std::max(box.getHeight(), 0.0f);
    const float ix = box.getX() + 6.0f; // 10 in from the button's edge
    const float iy = box.getY() + h / 2.0f;
    g.setColour(ink);
    g.drawEllipse(ix - 5.0f, iy - 5.5f, 4.0f, 4.0f, 1.2f);
    g.drawEllipse(ix - 5.0f, iy + 1.5f, 4.0f, 4.0f, 1.2f);
    g.drawLine(ix - 1.0f, iy - 2.0f, ix + 5.0f, iy + 4.5f, 1.3f);
    g.drawLine(ix - 1.0f, iy + 2.0f, ix + 5.0f, iy - 4.5f, 1.3f);
    // The icon's share is capped by the box, so the width left for the word can reach 0 but not go
    // below it.
    const float icon = std::min(w, 16.0f);
    g.setFont(juce::Font(12.0f));
    g.drawText("Split", juce::Rectangle<float>(box.getX() + icon, box.getY(), w - icon, h),
               juce::Justification::centred, false);
}

} // namespace

bool showsDisabledRecordArm(const juce::Button& button)
{
    // Such a button keeps its given colour although disabled, so one can still see that the track
    // is armed. Background, text and toggle drawing each ask this first.
    return !button.isEnabled() && button.getToggleState() && property(button, "velmora.recordArmIndicator");
}

ButtonStyle DesktopTheme::buttonFill(const juce::Button& button, juce::Colour background, bool highlighted, bool down)
{
    const bool selected = isSelectedButton(button);
    const bool primary = property(button, "velmora.primary");
    const bool enabled = button.isEnabled();
    // Palette colours 3 and 8 mean that nobody chose a colour for this button, and the theme
    // decides. Any other colour is the owner's choice and is only shaded below.
    const bool defaultColour = sameColour(background, themeColour(3)) || sameColour(background, themeColour(8));

    ButtonStyle style;
    style.accented = defaultColour && (selected || primary) && enabled;
    // Depends on the line before: a flat button that is selected or primary gets a full accented
    // face.
    style.flat = property(button, "velmora.flat") && !style.accented;
    auto candidate = themeColour(5);
    if (style.accented) {
        const auto& role = button.getProperties()["velmora.onRole"];
        const bool hasRole = button.getProperties().contains("velmora.onRole");
        // The role is used as a palette index, so it must be an integer from 0 to themePaletteSize
        // - 1. Anything else falls back to 8.
        const bool validRole =
            role.isInt() && static_cast<int>(role) >= 0 && static_cast<int>(role) < static_cast<int>(themePaletteSize);
        const auto base = themeColour(validRole ? static_cast<std::size_t>(static_cast<int>(role)) : 8);
        // Pressed is tested first, because a pressed button is normally hovered too.
        style.fill = down ? adjustThemeColour(base, -0.12f) : (highlighted ? adjustThemeColour(base, 0.10f) : base);
        candidate = themeColour(hasRole ? 5 : 9);
    } else if (defaultColour) {
        style.fill = themeColour(!enabled ? 3 : (down ? 18 : (highlighted ? 17 : 3)));
    } else {
        style.fill = background;
        if (enabled && down)
            style.fill = adjustThemeColour(background, -0.06f);
        else if (enabled && highlighted)
            style.fill = adjustThemeColour(background, 0.08f);
    }
    // Disabled text takes colour 19 as it is, without the legibility check, so that it stays dim.
    style.text = enabled ? readable(candidate, style.fill) : themeColour(19);
    return style;
}

void paintButtonFace(juce::Graphics& g, juce::Button& button, const ButtonStyle& style)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const float r = cornerRadius(bounds);
    const bool focused = hasFocusWithin(button);
    if (style.flat) {
        // A flat button at rest paints nothing and its parent shows through. Hovering or pressing
        // changes the fill, so the comparison fails and a face appears.
        if (sameColour(style.fill, button.findColour(juce::TextButton::buttonColourId)) && !focused)
            return;
        // Focus on a flat button draws the ring alone, without the fill.
        if (focused) {
            g.setColour(themeColour(11));
            g.drawRoundedRectangle(bounds.reduced(1.0f), r, 1.5f);
        } else {
            g.setColour(style.fill);
            g.fillRoundedRectangle(bounds.reduced(1.0f), r);
        }
        return;
    }
    // Buttons joined into a row: a joined side has square corners and reaches the component's
    // edge, so that neighbours meet, while a free side is rounded and inset by 1.
    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    if (left || right) {
        auto face = bounds.reduced(0.0f, 1.0f);
        if (!left)
            face.removeFromLeft(1.0f);
        if (!right)
            face.removeFromRight(1.0f);
        juce::Path path;
        path.addRoundedRectangle(face.getX(), face.getY(), face.getWidth(), face.getHeight(), r, r, !left, !right,
                                 !left, !right);
        // An accented segment gets a neutral face here and its accent as a smaller inner shape at
        // the end, so the accent does not touch its neighbours.
        g.setColour(style.accented ? themeColour(2) : style.fill);
        g.fillPath(path);
        g.setColour(focused ? themeColour(11) : faintOutlineColour());
        g.strokePath(
            path,
            juce::PathStrokeType(focused ? 2.0f : 1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // Only the left side draws a divider, so a seam between two buttons is not drawn twice. It
        // stops 6 short of the top and bottom.
        if (left) {
            g.setColour(faintOutlineColour());
            g.drawLine(face.getX(), face.getY() + 6.0f, face.getX(), face.getBottom() - 6.0f, 1.0f);
        }
        if (style.accented) {
            g.setColour(style.fill);
            g.fillRoundedRectangle(face.reduced(3.0f), std::max(r - 2.0f, 0.0f));
        }
        return;
    }
    g.setColour(style.fill);
    g.fillRoundedRectangle(bounds.reduced(1.0f), r);
    if (focused)
        g.setColour(themeColour(11));
    else
        g.setColour(style.accented ? adjustThemeColour(style.fill, 0.15f) : faintOutlineColour());
    g.drawRoundedRectangle(bounds.reduced(1.5f), r, focused ? 2.0f : 1.0f);
}

void drawButtonIcon(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> box, juce::Colour colour)
{
    // The icons have fixed sizes around the centre of the box and do not scale with it. An unknown
    // name draws nothing.
    const float cx = box.getCentreX(), cy = box.getCentreY();
    const juce::PathStrokeType rounded(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(colour);
    if (name == "play") {
        juce::Path p;
        p.addTriangle(cx - 4.0f, cy - 5.5f, cx - 4.0f, cy + 5.5f, cx + 5.0f, cy);
        g.fillPath(p);
    } else if (name == "pause") {
        g.fillRoundedRectangle(cx - 4.5f, cy - 5.0f, 3.0f, 10.0f, 1.0f);
        g.fillRoundedRectangle(cx + 1.5f, cy - 5.0f, 3.0f, 10.0f, 1.0f);
    } else if (name == "record") {
        // Recording is red in every theme.
        g.setColour(juce::Colour(0xffe5484du));
        g.fillEllipse(cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
    } else if (name == "undo" || name == "redo") {
        // Redo is undo mirrored: s flips each x offset, so the arrow's tip lies at cx - 5 for undo
        // and at cx + 5 for redo.
        const float s = name == "undo" ? 1.0f : -1.0f;
        juce::Path curve;
        curve.startNewSubPath(cx + 5.0f * s, cy + 5.0f);
        curve.lineTo(cx + 5.0f * s, cy - 1.0f);
        curve.quadraticTo(cx + 5.0f * s, cy - 4.0f, cx + s, cy - 4.0f);
        curve.lineTo(cx - 5.0f * s, cy - 4.0f);
        juce::Path head;
        head.startNewSubPath(cx - 2.0f * s, cy - 7.0f);
        head.lineTo(cx - 5.0f * s, cy - 4.0f);
        head.lineTo(cx - 2.0f * s, cy - 1.0f);
        g.strokePath(curve, rounded);
        g.strokePath(head, rounded);
    } else if (name == "chevron") {
        juce::Path p;
        p.startNewSubPath(cx - 4.0f, cy - 2.0f);
        p.lineTo(cx, cy + 2.5f);
        p.lineTo(cx + 4.0f, cy - 2.0f);
        g.strokePath(p, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

DesktopTheme::DesktopTheme()
{
    // These are copies of the palette as it is now. A later theme change does not move them by
    // itself, unlike the colours read while painting.
    setColour(juce::ListBox::backgroundColourId, themeColour(0));
    setColour(juce::AlertWindow::backgroundColourId, themeColour(1));
    setColour(juce::AlertWindow::textColourId, themeColour(5));
    setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
}

int DesktopTheme::getDefaultScrollbarWidth()
{
    return 10;
}

void DesktopTheme::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                        bool highlighted, bool down)
{
    // Painted in the colour passed in, because buttonFill would turn a default colour into the
    // disabled face and hide the armed state.
    if (showsDisabledRecordArm(button)) {
        const auto area = button.getLocalBounds().toFloat().reduced(1.0f);
        g.setColour(background);
        g.fillRoundedRectangle(area, 6.0f);
        g.setColour(gridOutlineColour());
        g.drawRoundedRectangle(area, 6.0f, 1.0f);
        return;
    }
    paintButtonFace(g, button, buttonFill(button, background, highlighted, down));
}

juce::Font DesktopTheme::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    return boldFont(themeFontSizeForHeight(buttonHeight));
}

void DesktopTheme::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds();
    if (showsDisabledRecordArm(button)) {
        // The ink is matched to the button's on colour, since this button is on by definition.
        g.setColour(readable(themeColour(9), button.findColour(juce::TextButton::buttonOnColourId)));
        g.setFont(boldFont(themeFontSizeForHeight(button.getHeight())));
        g.drawFittedText(button.getButtonText(), bounds.reduced(6, 4), juce::Justification::centred, 2);
        return;
    }
    // Chosen by component name, whereas the transport symbols are chosen by the text. Both must
    // come before the general path, which would print the text as it stands.
    if (button.getName() == "timeline.scissors") {
        drawScissors(g, button, highlighted, down);
        return;
    }
    if (drawTransportSymbol(g, button))
        return;

    const bool on = button.getToggleState();
    // Has to receive the same colour and flags as the background pass, otherwise the ink is chosen
    // for a fill that is not there.
    const auto style = buttonFill(
        button, button.findColour(on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
        highlighted, down);
    // Narrow or low buttons give up their margins so that the text keeps some room.
    auto box = bounds.toFloat().reduced(button.getWidth() < 34 ? 1.0f : 6.0f, button.getHeight() <= 21 ? 0.0f : 3.0f);
    const auto font = boldFont(themeFontSizeForHeight(button.getHeight()));
    g.setFont(font);
    const auto text = button.getButtonText();
    auto icon = button.getProperties()["velmora.icon"].toString();
    // One button serves both states: its icon property stays "play" and the text tells which
    // symbol is due.
    if (icon == "play" && text == "Pause")
        icon = "pause";
    if (icon.isNotEmpty()) {
        const float t = text.isEmpty() ? 0.0f : font.getStringWidthFloat(text);
        // Icon, gap and text are centred as one group. In a box 100 wide, text 30 wide makes a
        // group of 30 + 4 + 16 = 50, so the icon starts at 25 and the text at 45. The group never
        // gets wider than the box.
        const float group = std::min(t > 0.0f ? t + 4.0f + 16.0f : 16.0f, box.getWidth());
        const float b = std::min(16.0f, group);
        const float start = box.getX() + (box.getWidth() - group) / 2.0f;
        const juce::Rectangle<float> iconBox{start, box.getY(), b, box.getHeight()};
        drawButtonIcon(g, icon, iconBox, style.text);
        if (text.isEmpty())
            return;
        const float gap = std::min(group - b, 4.0f);
        box = {iconBox.getRight() + gap, box.getY(), std::max(std::max(t, group - b - gap), 0.0f), box.getHeight()};
    }
    g.setColour(style.text);
    const auto justification =
        property(button, "velmora.left") ? juce::Justification::centredLeft : juce::Justification::centred;
    // Long text may take two lines and be squeezed to 85 % of its width before it is cut short.
    g.drawFittedText(text, box.toNearestInt(), justification, 2, 0.85f);
}

void DesktopTheme::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    const auto base = themeColour(on ? 8 : 3);
    if (showsDisabledRecordArm(button))
        DesktopTheme::drawButtonBackground(g, button, base, highlighted, down);
    else
        paintButtonFace(g, button, buttonFill(button, base, highlighted, down));
    g.setColour(themeColour(!button.isEnabled() ? 19 : (on ? 9 : 5)));
    g.setFont(boldFont(11.0f));
    g.drawFittedText(button.getButtonText(), button.getLocalBounds().reduced(4, 2), juce::Justification::centred, 2);
}

void DesktopTheme::drawComboBox(juce::Graphics& g, int width, int height, bool buttonDown, int, int, int, int,
                                juce::ComboBox& box)
{
    auto face = themeColour(3);
    // A disabled box keeps the resting face even under the mouse. The mouse counts as over the box
    // when it is over the label inside it.
    if (box.isEnabled())
        face = themeColour(buttonDown ? 18 : (box.isMouseOver(true) ? 17 : 3));
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    g.setColour(face);
    g.fillRoundedRectangle(1.0f, 1.0f, w - 2.0f, h - 2.0f, 6.0f);
    const bool focused = hasFocusWithin(box);
    g.setColour(focused ? themeColour(11) : faintOutlineColour());
    g.drawRoundedRectangle(1.5f, 1.5f, w - 3.0f, h - 3.0f, 6.0f, focused ? 2.0f : 1.0f);
    // The two arrows span w - 16.5 to w - 9.5. The width left free in positionComboBoxText has to
    // match this.
    const float cx = w - 13.0f, cy = h / 2.0f;
    juce::Path arrows;
    arrows.startNewSubPath(cx - 3.5f, cy - 1.5f);
    arrows.lineTo(cx, cy - 5.0f);
    arrows.lineTo(cx + 3.5f, cy - 1.5f);
    arrows.startNewSubPath(cx - 3.5f, cy + 1.5f);
    arrows.lineTo(cx, cy + 5.0f);
    arrows.lineTo(cx + 3.5f, cy + 1.5f);
    g.setColour(themeColour(box.isEnabled() ? 6 : 19));
    g.strokePath(arrows, juce::PathStrokeType(1.4f));
}

juce::Font DesktopTheme::getComboBoxFont(juce::ComboBox& box)
{
    return juce::Font(themeFontSizeForHeight(box.getHeight()));
}

void DesktopTheme::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label ends at 4 + (w - 26) = w - 22, clear of the arrows. Very small boxes get a size of
    // 0 and not a negative one.
    label.setBounds(4, 1, std::max(box.getWidth() - 26, 0), std::max(box.getHeight() - 2, 0));
    label.setFont(getComboBoxFont(box));
}

juce::Font DesktopTheme::getLabelFont(juce::Label& label)
{
    // A slider's text box is styled by its slider: large and bold for the one named "tempo", 12
    // for the rest. Other labels keep their own font.
    if (const auto* slider = owningSlider(label))
        return slider->getName() == "tempo" ? boldFont(18.0f) : juce::Font(12.0f);
    return label.getFont();
}

void DesktopTheme::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    // Only the two plain linear styles are drawn here. Bars, ranges and the like go to the base
    // look.
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical) {
        StudioLookAndFeel::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                            slider);
        return;
    }
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    const auto track = horizontal ? juce::Rectangle<float>(fx, fy + fh / 2.0f - 1.5f, fw, 3.0f)
                                  : juce::Rectangle<float>(fx + fw / 2.0f - 2.0f, fy, 4.0f, fh);
    const float radius = horizontal ? 1.5f : 2.0f;
    g.setColour(faintOutlineColour());
    g.fillRoundedRectangle(track, radius);
    // Keeps the thumb's centre on the track even if the position passed in lies beyond its ends.
    const float thumb = horizontal ? std::clamp(sliderPos, track.getX(), track.getRight())
                                   : std::clamp(sliderPos, track.getY(), track.getBottom());
    g.setColour(themeColour(slider.isEnabled() ? 8 : 19));
    // The filled part runs from the left end to the thumb, or from the thumb down to the bottom
    // when vertical, so the low end of the range is at the bottom.
    g.fillRoundedRectangle(horizontal ? track.withRight(thumb) : track.withTop(thumb), radius);
    // The knob is 0.62 of the slider's thickness, held between 8 and 14: 20 gives 12.4, 10 gives 8
    // and 30 gives 14.
    const float d = std::clamp(0.62f * (horizontal ? fh : fw), 8.0f, 14.0f);
    const auto centre =
        horizontal ? juce::Point<float>(thumb, track.getCentreY()) : juce::Point<float>(track.getCentreX(), thumb);
    const auto knob = juce::Rectangle<float>(d, d).withCentre(centre);
    // The shadow lies 1 lower and goes down before the knob, which covers most of it.
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.fillEllipse(knob.translated(0.0f, 1.0f));
    g.setColour(themeColour(slider.isEnabled() ? 5 : 19));
    g.fillEllipse(knob);
    if (hasFocusWithin(slider)) {
        g.setColour(themeColour(11));
        g.drawEllipse(juce::Rectangle<float>(d + 3.0f, d + 3.0f).withCentre(centre), 1.5f);
    }
}

juce::Label* DesktopTheme::createSliderTextBox(juce::Slider& slider)
{
    // Calls the framework's version directly, past the base look. The size set for "tempo" has to
    // agree with getLabelFont.
    auto* label = LookAndFeel_V4::createSliderTextBox(slider);
    if (slider.getName() == "tempo")
        label->setFont(boldFont(18.0f));
    return label;
}

} // namespace velmora
