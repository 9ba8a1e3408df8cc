#pragma once

// The step sequencer's channel rack (the Steps editor) and the track rack, as the
// workspace holds them; the track rack's contents come later.

#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/workspace_shell.h"
#include "desktop/steps/steps_editor.h"

namespace velmora::desktop {

class TrackRack final : public juce::Component {
public:
    explicit TrackRack(WorkspaceShell& shell);
    void sync();

    // A level or pan drag on a rack strip: begun by the strip, ended by its release or
    // by Escape. cancelGesture drops it and says whether one was in progress.
    void beginLevelPanGesture() noexcept { levelPanGesture = true; }
    bool hasGesture() const noexcept { return levelPanGesture; }
    bool cancelGesture() noexcept { return std::exchange(levelPanGesture, false); }

private:
    WorkspaceShell& shell;
    bool levelPanGesture = false;
};

} // namespace velmora::desktop
