#pragma once

// One cell of the studio editor's parameter grid: a card that edits one float
// parameter, as a rotary knob with an editable value box or, for parameters
// with named values, as a choice box. Every user change is wrapped in a host
// change gesture (a whole knob drag is one gesture), and the cell shows why a
// parameter is inactive. The parameter is the only state. Message thread only.

#include "instruments/editor/parameter_value_text.h"
#include "instruments/editor/studio_editor.h"

#include <functional>
#include <string>

namespace velmora {

// The rounded card behind a grid cell.
void paintCard(juce::Graphics& g, juce::Rectangle<float> area);

class StudioEditor::Control : public juce::Component {
public:
    // kind is the processor's kind text (help text and section label); onChange
    // runs after every change the user makes.
    Control(juce::AudioParameterFloat& parameter, const std::string& kind, std::function<void()> onChange);
    ~Control() override;

    // Shows the parameter's value, unless the user is dragging or typing here.
    void refresh();
    // Writes a plain value (limited to the range) inside a change gesture; a
    // value equal to the current one sends nothing.
    void setFromUser(float value);
    void setInactiveReason(const juce::String& reason);

    juce::String valueText(double value) const;
    double valueFromText(const juce::String& text) const;

    juce::AudioParameterFloat& editedParameter() const noexcept { return parameter; }
    bool isChoice() const noexcept { return choice.getNumItems() > 0; }
    const juce::String& currentReason() const noexcept { return reasonText; }
    juce::Slider& knobSlider() noexcept { return knob; }
    juce::ComboBox& choiceBox() noexcept { return choice; }
    const juce::Label& name() const noexcept { return nameLabel; }
    const juce::Label& group() const noexcept { return groupLabel; }
    const juce::Label& hint() const noexcept { return hintLabel; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    friend class StudioEditor;

    juce::AudioParameterFloat& parameter;
    juce::Label nameLabel;
    juce::Label hintLabel;
    juce::Label groupLabel;
    juce::Slider knob;
    juce::ComboBox choice;
    juce::String reasonText;
    bool updating = false;
    bool dragging = false;
    std::function<void()> onChange;
    ParameterTextInfo textInfo;
};

} // namespace velmora
