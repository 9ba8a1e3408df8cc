#pragma once

// The arrangement timeline: one row per track under a ruler band. For now the
// join the workspace sizes and refreshes; the rows and gestures come later.

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/workspace_shell.h"

namespace velmora::desktop {

class TimelineView final : public juce::Component {
public:
    explicit TimelineView(WorkspaceShell& shell);

    // Rebuilds the rows from the current song; `keepScroll` keeps the view where it is.
    void refreshRows(bool keepScroll);
    int rowCount() const noexcept { return rows; }
    double pixelsPerTick() const noexcept { return scale; }
    void setPixelsPerTick(double pixelsPerTick);

    static constexpr int rulerHeight = 28;

private:
    WorkspaceShell& shell;
    int rows = 0;
    double scale = 0.05; // eight 4/4 bars across about 1,500 pixels
};

} // namespace velmora::desktop
