#include "desktop/workspace/projects/settings_folder.h"

#include "desktop/shell/rules/report_boxes.h"
#include "desktop/workspace/workspace.h"
#include "platform/user_folder.h"

namespace velmora::desktop {

std::string settingsFolderOffMessage(const std::filesystem::path& folder)
{
    return "Velmora cannot write its settings folder " + folder.string()
        + ". Your projects open and save as usual; crash recovery, Project History, recent projects and saved "
          "settings are off for this session.";
}

std::string recordingFolderOffMessage(const std::filesystem::path& folder, const std::string& reason)
{
    return "Velmora cannot use its recording folder " + folder.string() + ": " + reason
        + ". Your projects open and save as usual; recordings go to a temporary folder, and crash recovery and "
          "Project History are off for this session.";
}

void Workspace::tellSettingsFolderOff()
{
    const bool settings = !settingsWritable;
    if (settings)
        foldersOffSentence = juce::String::fromUTF8(settingsFolderOffMessage(userVelmoraFolder()).c_str());
    else if (!recordingFolderProblem.empty())
        foldersOffSentence = juce::String::fromUTF8(
            recordingFolderOffMessage(userVelmoraFolder() / "Recording", recordingFolderProblem).c_str());
    if (foldersOffSentence.isEmpty())
        return;
    const auto text = foldersOffSentence;
    showStatus(text);
    // Once the window is up, before anything the start opens.
    juce::Component::SafePointer<Workspace> self(this);
    juce::MessageManager::callAsync([self, text, settings] {
        if (self != nullptr && !self->closing)
            showReport(juce::MessageBoxIconType::WarningIcon,
                       settings ? settingsFolderOffTitle : recordingFolderOffTitle, text, self.getComponent());
    });
}

} // namespace velmora::desktop
