#pragma once

// The step sequencer's channel rack and the track rack, as the workspace holds them;
// their contents come later.

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/workspace_shell.h"

namespace velmora::desktop {

class ChannelRack final : public juce::Component {
public:
    explicit ChannelRack(WorkspaceShell& shell);
    void sync();

private:
    WorkspaceShell& shell;
};

class TrackRack final : public juce::Component {
public:
    explicit TrackRack(WorkspaceShell& shell);
    void sync();

private:
    WorkspaceShell& shell;
};

} // namespace velmora::desktop
