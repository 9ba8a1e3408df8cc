#pragma once

// The piano roll: 128 pitch rows over the edited pattern. For now the join the
// workspace sizes and refreshes; notes and gestures come later.

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/workspace_shell.h"

namespace velmora::desktop {

class PianoRollView final : public juce::Component {
public:
    explicit PianoRollView(WorkspaceShell& shell);

    // Rebuilds the shown notes from the edited pattern.
    void syncFromPattern();
    int rowHeight() const noexcept { return noteHeight; }
    void setRowHeight(int height) { noteHeight = juce::jmax(1, height); }
    std::int64_t visibleTicks() const noexcept { return viewTicks; }

private:
    WorkspaceShell& shell;
    int noteHeight = 8;
    std::int64_t viewTicks = 15'360; // four 4/4 bars
};

} // namespace velmora::desktop
