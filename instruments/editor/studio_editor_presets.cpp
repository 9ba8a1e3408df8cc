// The studio editor's sound management: value snapshots, A/B compare,
// Initialize, factory presets and preset files.

#include "instruments/editor/studio_editor.h"
#include "instruments/presets/builtin_preset_file.h"
#include "instruments/presets/factory_preset_values.h"
#include "theme/chooser_field.h"

#include <cmath>

namespace velmora {

void StudioEditor::applyValues(const std::vector<float>& values)
{
    const auto& parameters = processor.getParameters();
    if (values.size() != static_cast<std::size_t>(parameters.size()))
        return;
    for (int i = 0; i < parameters.size(); ++i) {
        auto* parameter = parameters[i];
        const float wanted = values[static_cast<std::size_t>(i)];
        const float current = parameter->getValue();
        if (current == wanted && !std::isnan(current) && !std::isnan(wanted))
            continue;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(wanted);
        parameter->endChangeGesture();
    }
    syncFromProcessor();
}

void StudioEditor::loadFactoryPreset(int itemId)
{
    if (itemId < 1 || itemId > static_cast<int>(factoryPresetIds.size()))
        return;
    const auto values = factoryPresetValues(factoryPresetIds[static_cast<std::size_t>(itemId - 1)]);
    std::vector<float> snapshot;
    for (auto* parameter : processor.getParameters()) {
        float value = parameter->getDefaultValue();
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (const auto found = values.find(ranged->getParameterID().toStdString()); found != values.end())
                value = ranged->convertTo0to1(found->second);
        snapshot.push_back(value);
    }
    applyValues(snapshot);
    referenceValues = captureValues();
    syncFromProcessor();
}

void StudioEditor::switchAB()
{
    if (!showingB) {
        stateA = captureValues();
        if (stateB.empty())
            stateB = stateA;
        applyValues(stateB);
    } else {
        stateB = captureValues();
        applyValues(stateA);
    }
    showingB = !showingB;
    abButton.setButtonText(showingB ? "A / B: B" : "A / B: A");
}

void StudioEditor::initializeValues()
{
    std::vector<float> defaults;
    for (const auto* parameter : processor.getParameters())
        defaults.push_back(parameter->getDefaultValue());
    applyValues(defaults);
    factoryPresets.setSelectedId(0, juce::dontSendNotification);
}

bool StudioEditor::savePresetFile(const juce::File& file)
{
    try {
        saveBuiltinPresetFile(processor, file.getFullPathName().toStdString());
    } catch (const std::exception&) {
        if (presetWarning)
            presetWarning("Preset not saved", "The file could not be written.");
        return false;
    }
    referenceValues = captureValues();
    syncFromProcessor();
    return true;
}

bool StudioEditor::loadPresetFile(const juce::File& file)
{
    try {
        loadBuiltinPresetFile(processor, file.getFullPathName().toStdString());
    } catch (const std::exception& error) {
        if (presetWarning)
            presetWarning("Preset not loaded", juce::String::fromUTF8(error.what()));
        return false;
    }
    referenceValues = captureValues();
    factoryPresets.setSelectedId(0, juce::dontSendNotification);
    syncFromProcessor();
    return true;
}

void StudioEditor::chooseSaveFile()
{
    presetChooser = std::make_unique<juce::FileChooser>(
        "Save Velmora preset", juce::File(proposedBuiltinPresetFile(kind).string()), "*.vlmpreset");
    presetChooser->launchAsync(
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::warnAboutOverwriting,
        [safeThis = juce::Component::SafePointer<StudioEditor>(this)](const juce::FileChooser& chooser) {
            if (safeThis != nullptr && chooser.getResult() != juce::File())
                safeThis->savePresetFile(chooser.getResult());
        });
    takeTypingInOpenChooser(); // a preset name or path typed at once lands in the field
}

void StudioEditor::chooseLoadFile()
{
    presetChooser = std::make_unique<juce::FileChooser>(
        "Load Velmora preset", juce::File::getSpecialLocation(juce::File::userDocumentsDirectory), "*.vlmpreset");
    presetChooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safeThis = juce::Component::SafePointer<StudioEditor>(this)](const juce::FileChooser& chooser) {
            if (safeThis != nullptr && chooser.getResult() != juce::File())
                safeThis->loadPresetFile(chooser.getResult());
        });
    takeTypingInOpenChooser(); // a preset name or path typed at once lands in the field
}

} // namespace velmora
