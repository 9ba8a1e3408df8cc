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

void Workspace::tellSettingsFolderOff()
{
    const auto text = juce::String::fromUTF8(settingsFolderOffMessage(userVelmoraFolder()).c_str());
    showStatus(text);
    // Once the window is up, before anything the start opens.
    juce::Component::SafePointer<Workspace> self(this);
    juce::MessageManager::callAsync([self, text] {
        if (self != nullptr && !self->closing)
            showReport(juce::MessageBoxIconType::WarningIcon, settingsFolderOffTitle, text, self.getComponent());
    });
}

} // namespace velmora::desktop
