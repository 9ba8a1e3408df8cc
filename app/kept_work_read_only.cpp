/*
 * Chooses which kept edits to offer when the settings folder cannot be written, and words that
 * prompt on top of keptWorkOpening and makeKeptWorkPromptSaying. No answer is noted here, so the
 * next start can find the same work.
 */
#include "app/kept_work_read_only.h"

#include "app/kept_aside_packages.h"
#include "app/kept_work_offer.h"
#include "persistence/recovery/kept_work_verdict.h"

namespace velmora {

juce::File readOnlyKeptWork(const juce::File& recoveryPackage)
{
    // The recovery package goes before those moved aside. An unknown verdict is not enough here,
    // unlike in keptWorkWithoutMarker, and leads on to the search beside it.
    if (judgeKeptWork(recoveryPackage.getFullPathName().toStdString()).state == KeptWork::unsaved)
        return recoveryPackage;
    return unansweredKeptAside(recoveryPackage);
}

juce::String readOnlyKeptWorkMessage(const juce::File& folder, const juce::File& kept)
{
    juce::String text = keptWorkOpening(kept);
    text << "\n\nVelmora cannot write its settings folder " << folder.getFullPathName()
         << ", so the edits stay where they are and the next start offers them again unless a saved song holds "
            "them. Recovering opens them from there. Crash recovery, Project History, recent projects and saved "
            "settings are off for this session.";
    return text;
}

std::unique_ptr<juce::AlertWindow> makeReadOnlyKeptWorkPrompt(const juce::File& folder, const juce::File& kept)
{
    return makeKeptWorkPromptSaying(readOnlyKeptWorkMessage(folder, kept));
}

} // namespace velmora
