#pragma once

// The side panels of the workspace's docks. Each follows the current song when the
// workspace synchronises the panels after a refresh; for now each is the join the
// workspace holds, and its contents come later.

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/browser.h"
#include "desktop/panels/sound_editor.h"
#include "desktop/shell/workspace_shell.h"

namespace velmora::desktop {

class SidePanel : public juce::Component {
public:
    SidePanel(WorkspaceShell& shell, const juce::String& name);

    // Brings the panel in line with the current song and selection.
    virtual void sync();

protected:
    WorkspaceShell& shell;
};

class AutomationEditor final : public SidePanel {
public:
    explicit AutomationEditor(WorkspaceShell& shell) : SidePanel(shell, "Automation") {}
};

class AudioEditor final : public SidePanel {
public:
    explicit AudioEditor(WorkspaceShell& shell) : SidePanel(shell, "Audio") {}
};

class RoutingEditor final : public SidePanel {
public:
    explicit RoutingEditor(WorkspaceShell& shell) : SidePanel(shell, "Routing") {}
};

} // namespace velmora::desktop

#include "desktop/panels/mixer.h" // the mixer has files of its own
