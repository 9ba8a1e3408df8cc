#include "app/kept_work_offer.h"

#include <string>

#include "persistence/recovery/saved_recovery.h"
#include "project_format/project_package_layout.h"

namespace velmora {

juce::File keptWorkWithoutMarker(const juce::File& recoveryPackage)
{
    const auto manifest = recoveryPackage.getChildFile(juce::String(std::string(packageManifestName)));
    if (recoveryPackage.isSymbolicLink() || !recoveryPackage.isDirectory() || manifest.isSymbolicLink()
        || !manifest.existsAsFile() || recoveryIsSaved(recoveryPackage.getFullPathName().toStdString()))
        return {};
    return recoveryPackage;
}

juce::String keptWorkWithoutMarkerMessage(const juce::File& marker, const juce::File& kept)
{
    juce::String text = "An earlier Velmora session ended with edits that were not saved, and crash recovery kept "
                        "them. Nothing reopens automatically.";
    text << "\n\nStarting without outside plug-ins loads only Velmora sounds for this session. Your projects keep "
            "every plug-in's saved settings; restart normally to use them again.";
    text << "\n\nThose edits are kept at:\n" << kept.getFullPathName();
    text << "\n\nVelmora cannot write its session marker " << marker.getFullPathName()
         << ", so it cannot say more about how that session ended.";
    return text;
}

std::unique_ptr<juce::AlertWindow> makeKeptWorkPrompt(const juce::File& marker, const juce::File& kept)
{
    auto prompt = std::make_unique<juce::AlertWindow>(
        "Start Velmora safely?", keptWorkWithoutMarkerMessage(marker, kept), juce::MessageBoxIconType::QuestionIcon);
    prompt->addButton("Start normally", 0, juce::KeyPress(juce::KeyPress::returnKey),
                      juce::KeyPress(juce::KeyPress::escapeKey));
    prompt->addButton("Start without outside plug-ins", 1);
    prompt->addButton("Recover without outside plug-ins", 2);
    return prompt;
}

} // namespace velmora
