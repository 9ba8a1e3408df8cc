// The workspace's side of the Browser and the Sound panel: the dock panel they bring
// forward, the file chooser and imports, the VST3 scan, the busy states the add
// commands respect, and the audition of one note.

#include "desktop/panels/side_panels.h"
#include "desktop/shell/rules/control_editing.h"
#include "desktop/steps/racks.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::installPanelJoins()
{
    joins.chooseSample = [this](bool replaceConfirmed) {
        runGuarded([this, replaceConfirmed] { soundEditor->chooseSample(replaceConfirmed); });
    };
}

void Workspace::choosePanelFile(const juce::String& title, const juce::String& patterns, int flags,
                                std::function<void(juce::File)> callback)
{
    chooseFile(title, patterns, flags, std::move(callback), juce::File());
}

void Workspace::startPluginScan()
{
    if (!pluginCatalog->startScan(PluginScanMode::changes))
        throw std::runtime_error(pluginCatalog->scanStatus().message);
}

bool Workspace::isStepsEditorBusy()
{
    return channelRack != nullptr && (channelRack->hasPendingEdit() || isControlBeingEdited(*channelRack));
}

bool Workspace::hasSoundDraft() const
{
    return soundEditor != nullptr && soundEditor->hasDraft();
}

bool Workspace::isSoundEditorBusy()
{
    return soundEditor != nullptr && (soundEditor->hasDraft() || isControlBeingEdited(*soundEditor));
}

void Workspace::addSampleDrumKit()
{
    browser->addSampleDrumKit();
}

} // namespace velmora::desktop
