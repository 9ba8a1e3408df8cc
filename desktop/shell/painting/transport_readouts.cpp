/*
 * Draws the transport readouts and turns input on them into owner callbacks. In a field, mouse,
 * keyboard and accessibility presses all end in onClick, and paint fits the value into the space
 * left by the caption. In the tempo slider, the mouse overrides decide whether the base slider
 * sees a gesture at all; if it does, startedDragging, snapValue and stoppedDragging turn it into
 * at most one commit. The free functions at the end share the same font and theme colours.
 */
#include "desktop/shell/painting/transport_readouts.h"

#include <cmath>

#include "theme/studio_look_and_feel.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

namespace {

juce::Font monospacedBold(float height)
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), height, juce::Font::bold);
}

} // namespace

TransportReadoutField::TransportReadoutField(juce::String name, juce::String caption_) : caption(std::move(caption_))
{
    setName(name);
    setTitle(name);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus(true);
}

void TransportReadoutField::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    if (isMouseOver(true) || hasKeyboardFocus(true)) {
        g.setColour(themeColour(22));
        g.fillRoundedRectangle(x + 1.0f, y + 2.0f, std::max(w - 2.0f, 0.0f), std::max(h - 4.0f, 0.0f), 5.0f);
    }
    g.setColour(themeColour(24));
    float top = y;
    float remaining = h;
    // The caption takes at most 11 units and the value gets the rest: a height of 30 leaves 19, so
    // the base font height below is 15.
    if (caption.isNotEmpty()) {
        const float captionHeight = std::min(h, 11.0f);
        g.setFont(juce::Font(8.0f));
        g.drawText(caption, juce::Rectangle<float>(x, y, w, captionHeight), juce::Justification::centred, true);
        top += captionHeight;
        remaining -= captionHeight;
    }
    const float ax = x + w - 9.0f;
    const float my = top + remaining / 2.0f;
    juce::Path arrow;
    arrow.addTriangle(ax - 3.0f, my - 1.5f, ax + 3.0f, my - 1.5f, ax, my + 2.5f);
    g.fillPath(arrow);

    g.setColour(themeColour(23));
    const float base = juce::jlimit(10.0f, 16.0f, remaining - 4.0f);
    const float valueWidth = monospacedBold(base).getStringWidthFloat(value);
    // Text width grows in step with font height, so one measurement is enough: a width of 78
    // leaves 60, and text 80 wide at height 16 fits at 12. Below height 10 the font stops
    // shrinking and drawText shortens the text with an ellipsis.
    const float fitted = std::max(w - 18.0f, 10.0f) * base / std::max(valueWidth, 1.0f);
    g.setFont(monospacedBold(std::min(base, std::max(fitted, 10.0f))));
    g.drawText(value, juce::Rectangle<float>(x + 4.0f, top, std::max(w - 16.0f, 0.0f), std::max(remaining, 0.0f)),
               juce::Justification::centred, true);
}

bool TransportReadoutField::keyPressed(const juce::KeyPress& key)
{
    // Matches the keys without modifiers only; a false result lets the key travel on to the
    // parent.
    if (key != juce::KeyPress::returnKey && key != juce::KeyPress::spaceKey)
        return false;
    if (!onClick)
        return false;
    onClick(*this);
    return true;
}

void TransportReadoutField::mouseUp(const juce::MouseEvent& event)
{
    // The release arrives here even when the mouse has left the field, so letting go outside
    // cancels the click.
    if (isEnabled() && getLocalBounds().contains(event.getPosition()) && onClick)
        onClick(*this);
}

std::unique_ptr<juce::AccessibilityHandler> TransportReadoutField::createAccessibilityHandler()
{
    // Gives assistive tools a press action, since they send no mouse or key event.
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [this] {
            if (onClick)
                onClick(*this);
        }));
}

TempoReadoutSlider::TempoReadoutSlider()
{
    setSliderStyle(juce::Slider::LinearBarVertical);
    setTextBoxStyle(juce::Slider::TextBoxLeft, false, 80, 24);
    // Pixels of travel for the whole range; a larger number makes the drag finer.
    setMouseDragSensitivity(1200);
    // A press keeps the tempo; only the drag distance changes it.
    setSliderSnapsToMousePosition(false);
    setTextValueSuffix({});
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    applyReadoutStyle();
}

void TempoReadoutSlider::applyReadoutStyle()
{
    for (const int id : {juce::Slider::trackColourId, juce::Slider::backgroundColourId,
                         juce::Slider::textBoxOutlineColourId, juce::Slider::textBoxBackgroundColourId})
        setColour(id, juce::Colours::transparentBlack);
    setThemeColour(*this, juce::Slider::textBoxTextColourId, 23);
    setColour(juce::Slider::textBoxHighlightColourId, themeColour(11).withAlpha(0.35f));
    // The value box is reachable only as a child component, hence the search by type.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child)) {
            // The value box is the text box: no fill and no outline of its own, whatever a
            // theme pass over the component tree gave it.
            label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
            label->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
            label->setFont(monospacedBold(19.0f));
            label->setJustificationType(juce::Justification::centred);
            setThemeColour(*label, juce::Label::textColourId, 23);
            setThemeColour(*label, juce::Label::outlineWhenEditingColourId, 11);
            setThemeColour(*label, juce::Label::backgroundWhenEditingColourId, 22);
            setThemeColour(*label, juce::TextEditor::textColourId, 23);
            label->setColour(juce::TextEditor::highlightColourId, themeColour(11).withAlpha(0.35f));
        }
}

void TempoReadoutSlider::mouseDown(const juce::MouseEvent& event)
{
    // Remembered until the release: the base slider never saw this press, so it must not get the
    // drag or release that belongs to it.
    popupPress = event.mods.isRightButtonDown();
    if (popupPress) {
        if (onPopupMenu)
            onPopupMenu();
        return;
    }
    juce::Slider::mouseDown(event);
}

void TempoReadoutSlider::mouseDrag(const juce::MouseEvent& event)
{
    // Read before the base call, which asks snapValue for the new value, and on every move, so
    // Shift can be pressed or let go in mid-drag.
    fineDrag = event.mods.isShiftDown();
    if (!popupPress)
        juce::Slider::mouseDrag(event);
}

void TempoReadoutSlider::mouseUp(const juce::MouseEvent& event)
{
    if (!popupPress)
        juce::Slider::mouseUp(event);
    popupPress = false;
}

void TempoReadoutSlider::lookAndFeelChanged()
{
    // The base class rebuilds its value box here, so the styling has to follow it or the new label
    // would lose its font and colours.
    juce::Slider::lookAndFeelChanged();
    applyReadoutStyle();
}

void TempoReadoutSlider::startedDragging()
{
    dragging = true;
    valueAtDragStart = getValue();
}

// Compares only the two ends of the drag: from 120 up to 124 and back to 120 reports nothing.
void TempoReadoutSlider::stoppedDragging()
{
    dragging = false;
    const double value = getValue();
    // A value that is not a number never equals the start, so it still reports.
    if (!(value == valueAtDragStart) && onTempoCommitted)
        onTempoCommitted(value);
}

juce::String TempoReadoutSlider::getTextFromValue(double value)
{
    return juce::String(value, 2);
}

double TempoReadoutSlider::snapValue(double attemptedValue, DragMode)
{
    // The flag, not the drag mode, decides, so typed values pass unrounded. During a drag 123.46
    // becomes 123, or 123.5 with Shift.
    if (!dragging)
        return attemptedValue;
    return fineDrag ? std::round(attemptedValue * 10.0) / 10.0 : std::round(attemptedValue);
}

// Scales by one measurement at the maximum height: a label 108 wide has 100 to use, so text 125
// wide at height 20 gets height 16. The minimum wins over the fit, so long text can still be too
// wide. The minimum must not exceed the maximum.
void fitLabelFont(juce::Label& label, float maximumHeight, float minimumHeight)
{
    const float textWidth = monospacedBold(maximumHeight).getStringWidthFloat(label.getText());
    const float fitted =
        static_cast<float>(std::max(label.getWidth() - 8, 1)) * maximumHeight / std::max(textWidth, 1.0f);
    label.setFont(monospacedBold(juce::jlimit(minimumHeight, maximumHeight, fitted)));
}

void paintPanelFrame(juce::Graphics& g, juce::Rectangle<float> area, bool innerHighlight)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    g.setColour(themeColour(21));
    g.fillRoundedRectangle(area, 8.0f);
    g.setColour(themeColour(25));
    // Half a unit inwards keeps the whole one-unit stroke inside the area.
    g.drawRoundedRectangle(area.reduced(0.5f), 8.0f, 1.0f);
    if (innerHighlight && !isHighContrastTheme()) {
        // Starts inside the outline, so the corner radius drops by the same 1, from 8 to 7.
        const auto inner = area.reduced(1.0f);
        g.setGradientFill(juce::ColourGradient(themeColour(23).withAlpha(0.07f), 0.0f, inner.getY(),
                                               themeColour(23).withAlpha(0.0f), 0.0f, inner.getBottom(), false));
        g.fillRoundedRectangle(inner, 7.0f);
    }
}

} // namespace velmora::desktop
