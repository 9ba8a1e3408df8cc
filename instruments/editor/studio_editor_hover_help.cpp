#include "instruments/editor/parameter_vocabulary.h"
#include "instruments/editor/studio_editor.h"
#include "instruments/editor/studio_editor_control.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

const char* const padNames[16]{"Kick",       "Rim",        "Snare",      "Clap",  "Low Tom",  "Mid Tom",
                               "Closed Hat", "Percussion", "High Tom",   "Rim 2", "Open Hat", "Cymbal",
                               "Clap 2",     "Shaker",     "Metal Perc", "Ride"};

bool covers(const juce::Component& component, const juce::Component* target)
{
    return &component == target || component.isParentOf(target);
}

StudioHoverHelp help(const juce::String& title, const juce::String& description, const juce::String& value)
{
    StudioHoverHelp answer;
    answer.title = title.toStdString();
    answer.description = description.toStdString();
    answer.value = value.toStdString();
    return answer;
}

} // namespace

StudioHoverHelp StudioEditor::hoverHelpFor(const juce::Component* target) const
{
    // The framework's tooltip and text getters are not const; reading them changes nothing.
    return const_cast<StudioEditor&>(*this).answerHoverHelp(target);
}

StudioHoverHelp StudioEditor::answerHoverHelp(const juce::Component* target)
{
    if (linkedInputGain != nullptr && covers(*linkedInputGain, target)) {
        auto& control = *linkedInputGain;
        return help("Input gain (dB)", control.knob.getTooltip(),
                    control.knob.getTextFromValue(control.editedParameter().get()));
    }
    if (eqDisplay != nullptr && covers(*eqDisplay, target))
        return help("EQ frequency display", eqDisplay->getDescription(), eqDisplay->readoutText());
    if (covers(inputGainSetup, target))
        return help("Limiter input gain", inputGainSetup.addButton.getTooltip(), "Add a separate input boost");
    for (auto& owned : controls) {
        auto& control = *owned;
        if (!covers(control, target))
            continue;
        const auto& parameter = control.editedParameter();
        const auto id = parameter.getParameterID();
        juce::String description = juce::String::fromUTF8(parameterHelpText(kind, id.toStdString()).c_str());
        if (control.reasonText.isNotEmpty())
            description << " Currently inactive: " << control.reasonText << ". Its saved value is retained.";
        juce::String value;
        if (control.isChoice()) {
            description << " Choose a named value.";
            const int items = control.choice.getNumItems();
            value =
                control.choice.getItemText(std::clamp(static_cast<int>(std::lround(parameter.get())), 0, items - 1));
        } else {
            description << " Drag to adjust; double-click resets; type an exact value.";
            value = control.knob.getTextFromValue(parameter.get());
        }
        return help(parameter.getName(100), description, value);
    }
    if (covers(outputSlider, target) || covers(outputLabel, target))
        return help("Instrument output",
                    "Set the instrument's output gain to balance this sound with the mix. This is separate from the "
                    "DAW track fader.",
                    outputSlider.getTextFromValue(outputParameter != nullptr ? outputParameter->get() : 0.0));
    if (covers(factoryPresets, target))
        return help("Factory presets", factoryPresets.getTooltip(), factoryPresets.getText());
    if (covers(engineChoice, target)) {
        bool hasCharacter = false;
        for (const auto* parameter : processor.getParameters())
            if (const auto* floating = dynamic_cast<const juce::AudioParameterFloat*>(parameter))
                hasCharacter = hasCharacter || floating->getParameterID() == "character";
        const bool studio = hasCharacter ? parameterValue("character") > 0.5 : engineChoice.getSelectedId() == 2;
        return help("Sound engine", engineChoice.getTooltip(), studio ? "Studio engine" : "Classic engine");
    }
    if (covers(previousButton, target))
        return help("Previous preset", previousButton.getTooltip(), {});
    if (covers(nextButton, target))
        return help("Next preset", nextButton.getTooltip(), {});
    if (covers(abButton, target))
        return help(abButton.getButtonText(), abButton.getTooltip(), showingB ? "B active" : "A active");
    for (auto* button : {&initializeButton, &savePresetButton, &loadPresetButton})
        if (covers(*button, target))
            return help(button->getButtonText(), button->getTooltip(), {});
    for (int pad = 0; pad < 16; ++pad) {
        auto& button = padButtons[static_cast<std::size_t>(pad)];
        if (covers(button, target))
            return help(padNames[pad], button.getTooltip(),
                        "MIDI " + juce::String(36 + pad)
                            + (pad == selectedPad ? juce::String::fromUTF8(" \xc2\xb7 Selected") : juce::String()));
    }
    for (auto& button : sectionButtons)
        if (covers(button, target))
            return help(button.getButtonText(), button.getTooltip(), button.getToggleState() ? "Selected" : "");
    if (covers(meter, target))
        return help("Gain reduction", meter.getTooltip(), juce::String(meter.shownReduction(), 1) + " dB");
    if (covers(helpLabel, target))
        return help("Parameter editing", helpLabel.getText(), {});
    if (covers(statusLabel, target))
        return help("Preset status",
                    linkedInputGain != nullptr
                        ? "Input gain is saved with the project; limiter presets affect the limiter only."
                        : "Modified indicates that the active settings differ from the loaded or saved reference. "
                          "Save your preset or project to keep those changes.",
                    statusLabel.getText());
    if (covers(parameterView.getVerticalScrollBar(), target))
        return help("Parameter scroll", "Scroll to reveal the remaining controls in this instrument or effect.",
                    "Vertical view");
    return help(processor.getName(),
                "Hover a parameter for its purpose and exact current value. Changes edit the sounding processor; save "
                "your project to retain the active sound.",
                "Stock processor editor");
}

} // namespace velmora
