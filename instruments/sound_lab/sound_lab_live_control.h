#pragma once

// One live control card of the Sound Lab editor (a slider with a value box, or a
// choice box for named values) and the rule that puts a parameter on a page of
// the editor. Every user change is wrapped in a host change gesture. Message
// thread only.

#include "instruments/sound_lab/sound_lab_editor.h"

#include <string_view>

namespace velmora {

// Whether page 1-7 shows the parameter: in Drums mode only "output" and the
// selected pad's parameters, otherwise the global ones; "mode" never.
bool isSoundLabParameterOnPage(std::string_view parameterId, bool drumMode, int selectedPad, int page);

class SoundLabEditor::Control : public juce::Component {
public:
    explicit Control(juce::AudioParameterFloat& parameter);
    ~Control() override;

    // Shows the parameter's value unless the user is dragging or typing here.
    void refresh();

    juce::AudioParameterFloat& editedParameter() const noexcept { return parameter; }
    bool showsChoices() const noexcept { return isChoice; }
    juce::Slider& valueSlider() noexcept { return slider; }
    juce::ComboBox& choiceBox() noexcept { return choice; }
    const juce::Label& nameLabel() const noexcept { return label; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void write(float plainValue, bool ownGesture);

    juce::AudioParameterFloat& parameter;
    juce::Label label;
    juce::Slider slider;
    juce::ComboBox choice;
    bool updating = false;
    bool isChoice = false;
    bool dragging = false;
};

} // namespace velmora
