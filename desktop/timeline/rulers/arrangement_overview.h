#pragma once

// The whole song at once in a small strip: one band per track with a block per clip,
// the song's length filling the width. A click seeks there and centres the timeline.
// It keeps nothing of the song, so every paint shows the current one.

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/interfaces/ruler_host.h"
#include "desktop/shell/workspace_shell.h"

namespace velmora {
struct Song;
}

namespace velmora::desktop {

struct OverviewBlock {
    juce::Rectangle<float> area;
    juce::Colour colour;
};

// The clip blocks of a song in an overview of this size: never under 1 pixel wide or high.
std::vector<OverviewBlock> overviewBlocks(const Song& song, float width, float height);

class ArrangementOverview final : public juce::Component {
public:
    ArrangementOverview(WorkspaceShell& shell, RulerHost& host);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    WorkspaceShell& shell;
    RulerHost& host;
};

} // namespace velmora::desktop
