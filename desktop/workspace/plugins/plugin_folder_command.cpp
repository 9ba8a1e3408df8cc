/*
 * Passes the folder picked in a file chooser to the plug-in catalogue through a SafePointer, since
 * the workspace may be deleted while the chooser is open.
 */
#include "desktop/workspace/plugins/plugin_folder_command.h"

#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void addPluginScanFolder(const juce::Component::SafePointer<Workspace>& workspace, const juce::String& path)
{
    // A juce::File that was never set has an empty path and stops here.
    if (workspace == nullptr || path.isEmpty())
        return;
    auto& catalogue = workspace->catalogue();
    auto folders = catalogue.folders();
    folders.push_back(path.toStdString());
    // Must precede startScan so the scan covers the new folder; a throw here also skips the scan.
    catalogue.setFolders(folders);
    catalogue.startScan(PluginScanMode::changes);
}

void Workspace::choosePluginScanFolder()
{
    juce::Component::SafePointer<Workspace> self(this);
    // chooseFile runs the callback inside runGuarded, so a refusal reaches the warning box.
    chooseFile("VST3 folder", "",
               juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
               [self](juce::File folder) { addPluginScanFolder(self, folder.getFullPathName()); }, {});
}

} // namespace velmora::desktop
