// The workspace's side of the recent-projects list: remembering saves and opens,
// the existence check behind the Open recent menu, and opening an entry.

#include "desktop/workspace/projects/recent_projects.h"
#include "desktop/workspace/projects/settings_folder.h"
#include "desktop/workspace/workspace.h"
#include "platform/files/user_folder.h"

#include <stdexcept>

namespace velmora::desktop {

std::vector<RecentProject> Workspace::loadRecentProjects() const
{
    return readRecentProjects(recentProjectsFile());
}

void Workspace::checkRecentProjects(const std::vector<RecentProject>& list, bool force)
{
    // The check gets its own copy of the locations, because it works through them on another
    // thread after this call has returned and the caller's list may be gone.
    std::vector<juce::File> locations;
    for (const auto& entry : list)
        locations.push_back(entry.location);
    startRecentProjectCheck(recentProjectStatus, std::move(locations), force);
}

void Workspace::rememberRecentProject(const juce::File& project)
{
    // The tests run left to right, so the list file is touched only when the settings folder takes
    // files. A refusal stays silent, unlike in recentProjectsChangeable, which tells the user why.
    if (!settingsWritable || !settingsPlaceProblem(recentProjectsName).empty()
        || !addRecentProject(recentProjectsFile(), project, juce::Time::currentTimeMillis()))
        return;
    // The state is stored under the location the list uses, so a manifest inside a package is
    // filed under the package. Storing it now, marked as checked, spares the new entry the wait
    // for a background check.
    const auto location = projectLocationFor(project);
    storeRecentProjectState(*recentProjectStatus, location,
                            {true, isProjectLocation(location), projectModificationTime(location)});
    refreshStartPage();
}

void Workspace::forgetRecentProject(const juce::File& project)
{
    if (!recentProjectsChangeable())
        return;
    removeRecentProject(recentProjectsFile(), project);
    refreshStartPage();
}

// Shows the reason itself before returning false, so callers simply leave without a message of
// their own.
bool Workspace::recentProjectsChangeable()
{
    // The list in a settings folder that takes no file stays as it is: say why.
    if (!settingsWritable) {
        showStatus(juce::String::fromUTF8(settingsFolderOffMessage(userVelmoraFolder()).c_str()));
        return false;
    }
    if (const auto reason = settingsPlaceProblem(recentProjectsName); !reason.empty()) {
        error(std::runtime_error(recentProjectsUnchangedMessage(userVelmoraFolder() / recentProjectsName, reason)));
        return false;
    }
    return true;
}

void Workspace::clearRecentProjects()
{
    if (!recentProjectsChangeable())
        return;
    if (const auto file = recentProjectsFile(); !clearRecentProjectsFile(file)) {
        // A file that became unusable since the start says so; one a newer Velmora wrote
        // is kept as it is.
        const std::filesystem::path path = file.getFullPathName().toStdString();
        // The file is examined first and its folder only when the file gives no reason, so the
        // message names the nearest cause.
        auto reason = unusableSettingsEntryReason(path, SettingsEntry::file);
        if (reason.empty())
            reason = unusableFolderReason(path.parent_path(), true);
        if (!reason.empty()) {
            error(std::runtime_error(recentProjectsUnchangedMessage(path, reason)));
            return;
        }
    }
    refreshStartPage();
    showStatus("Cleared the recent projects list. Your project files stay where they are.");
}

void Workspace::openRecentProject(const juce::File& project)
{
    if (!canEdit())
        return;
    // Looks at the disk now and not at the stored check result, so a project put back since the
    // last check opens normally.
    if (isProjectLocation(project)) {
        openProjectFile(project, false);
        return;
    }
    // An isolated workspace only reports the missing project: no dialog waits for an answer and
    // the list keeps its entry.
    if (isolated) {
        showStatus("Recent project not found: " + project.getFullPathName());
        return;
    }
    // The box is answered after this function has returned, when the workspace may already be
    // destroyed; the SafePointer is null by then. The project is captured by value for the same
    // reason, since the parameter is only a reference.
    juce::Component::SafePointer<Workspace> self(this);
    juce::AlertWindow::showOkCancelBox(
        juce::MessageBoxIconType::WarningIcon, "Project not found",
        project.getFileNameWithoutExtension() + " was moved, renamed or deleted:\n" + project.getFullPathName()
            + "\n\nRemove it from Recent projects? Use Open project to find it in its new place.",
        "Remove from list", "Keep", this, juce::ModalCallbackFunction::create([self, project](int result) {
            // 1 is the OK button, here "Remove from list"; other results keep the entry.
            // forgetRecentProject tests the settings folder again, which matters if it changed
            // while the box stood open.
            if (result == 1 && self != nullptr)
                self->forgetRecentProject(project);
        }));
}

} // namespace velmora::desktop
