#pragma once

// The look-and-feel of the desktop windows. Buttons take their role from
// component properties instead of subclasses: "velmora.selected",
// "velmora.primary", "velmora.flat", "velmora.onRole" (palette index of an
// accented fill), "velmora.icon", "velmora.left" and
// "velmora.recordArmIndicator".

#include "theme/studio_look_and_feel.h"

namespace velmora {

struct ButtonStyle {
    juce::Colour fill;
    juce::Colour text;
    bool accented = false;
    bool flat = false;
};

// A disabled, toggled-on button marked "velmora.recordArmIndicator": it keeps
// its armed look so a locked arm still reads as armed.
bool showsDisabledRecordArm(const juce::Button& button);

void paintButtonFace(juce::Graphics& g, juce::Button& button, const ButtonStyle& style);

// Icons by name: "play", "pause", "record", "undo", "redo", "chevron"; other
// names draw nothing.
void drawButtonIcon(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> box, juce::Colour colour);

class DesktopTheme : public StudioLookAndFeel {
public:
    DesktopTheme();

    static ButtonStyle buttonFill(const juce::Button& button, juce::Colour background, bool highlighted, bool down);

    int getDefaultScrollbarWidth() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& background, bool highlighted,
                              bool down) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void drawComboBox(juce::Graphics&, int width, int height, bool buttonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont(juce::Label&) override;

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
};

} // namespace velmora
