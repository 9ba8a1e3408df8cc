#include "app/kept_work_read_only.h"

#include "app/kept_aside_packages.h"
#include "persistence/recovery/kept_work_verdict.h"

namespace velmora {

juce::File readOnlyKeptWork(const juce::File& recoveryPackage)
{
    if (judgeKeptWork(recoveryPackage.getFullPathName().toStdString()).state == KeptWork::unsaved)
        return recoveryPackage;
    return unansweredKeptAside(recoveryPackage);
}

juce::String readOnlyKeptWorkMessage(const juce::File& folder, const juce::File& kept)
{
    juce::String text = "An earlier Velmora session ended with edits that were not saved, and crash recovery kept "
                        "them. Nothing reopens automatically.";
    text << "\n\nStarting without outside plug-ins loads only Velmora sounds for this session. Your projects keep "
            "every plug-in's saved settings; restart normally to use them again.";
    text << "\n\nThose edits are kept at:\n" << kept.getFullPathName();
    text << "\n\nVelmora cannot write its settings folder " << folder.getFullPathName()
         << ", so the edits stay where they are and the next start offers them again unless a saved song holds "
            "them. Recovering opens them from there. Crash recovery, Project History, recent projects and saved "
            "settings are off for this session.";
    return text;
}

std::unique_ptr<juce::AlertWindow> makeReadOnlyKeptWorkPrompt(const juce::File& folder, const juce::File& kept)
{
    auto prompt = std::make_unique<juce::AlertWindow>("Start Velmora safely?", readOnlyKeptWorkMessage(folder, kept),
                                                      juce::MessageBoxIconType::QuestionIcon);
    prompt->addButton("Start normally", 0, juce::KeyPress(juce::KeyPress::returnKey),
                      juce::KeyPress(juce::KeyPress::escapeKey));
    prompt->addButton("Start without outside plug-ins", 1);
    prompt->addButton("Recover without outside plug-ins", 2);
    return prompt;
}

} // namespace velmora
