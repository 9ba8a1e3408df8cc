#pragma once

// The look-and-feel of the built-in instrument and effect editors: the
// framework's controls painted from the theme palette. The desktop's own
// look-and-feel builds on it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

namespace velmora {

// The palette entry, opaque.
juce::Colour themeColour(std::size_t paletteIndex);

// Outlines that must stay visible when contrast is increased: palette 4 then,
// otherwise palette 4 at alpha 0.42 (faint) or palette 20 (grid).
juce::Colour faintOutlineColour();
juce::Colour gridOutlineColour();

// Font size of a control of this height: 11 up to 20 px, 12 up to 26, else 13.
float themeFontSizeForHeight(int height) noexcept;

// Lightens (amount > 0) or darkens (amount < 0) each colour channel towards or
// away from white; alpha is kept and channels stay within 0-255.
juce::Colour adjustThemeColour(juce::Colour colour, float amount);

// Selected: toggled on or marked "velmora.selected".
bool isSelectedButton(const juce::Button& button);

class StudioLookAndFeel : public juce::LookAndFeel_V4 {
public:
    StudioLookAndFeel();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& background, bool highlighted,
                              bool down) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // A text field's caret blinks only while the field holds the focus (field_caret.h).
    juce::CaretComponent* createCaretComponent(juce::Component* keyFocusOwner) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox(juce::Graphics&, int width, int height, bool buttonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;

    void drawLabel(juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont(juce::Label&) override;

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                          float endAngle, juce::Slider&) override;

    // The box with its large icon whole inside it (alert_box.cpp).
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
};

} // namespace velmora
