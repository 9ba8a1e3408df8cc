#pragma once

// The side panels of the workspace's docks. Each follows the current song when the
// workspace synchronises the panels after a refresh.

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/panels/editors/audio_editor.h"
#include "desktop/panels/editors/automation_editor.h"
#include "desktop/panels/browser/browser.h"
#include "desktop/panels/mixer/routing_editor.h"
#include "desktop/panels/editors/sound_editor.h"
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

} // namespace velmora::desktop

#include "desktop/panels/mixer/mixer.h" // the mixer has files of its own
