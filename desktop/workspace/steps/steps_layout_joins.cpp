// The Steps editor's joins to the workspace's layout: its focus toggle writes the
// browser, the active editor panel and the expanded editor area, so that "Focus Steps"
// really frees room on a small screen and "Split view" gives it back; its title heads
// the dock panel.

#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

namespace {
constexpr int stepsPanel = 5;
}

EditorLayoutFlags Workspace::editorLayoutFlags() const
{
    EditorLayoutFlags flags;
    flags.browserVisible = browserVisible;
    flags.editorVisible = editorVisible;
    flags.editorMode = editorMode;
    flags.focusedEditor = editorExpanded;
    return flags;
}

void Workspace::setEditorLayoutFlags(const EditorLayoutFlags& flags)
{
    if (flags.editorMode != editorMode)
        setActivePanel(flags.editorMode);
    browserVisible = flags.browserVisible;
    editorVisible = flags.editorVisible;
    editorExpanded = flags.focusedEditor;
    resized();
}

bool Workspace::isStepsPanelFloating() const
{
    return panels[stepsPanel] != nullptr && panels[stepsPanel]->isFloating();
}

// The dock header (and its window, when floating) names the track and pattern shown.
void Workspace::setStepsPanelTitle(const juce::String& text)
{
    if (panels[stepsPanel] != nullptr)
        panels[stepsPanel]->setHeading(text);
}

void Workspace::dockStepsPanel()
{
    floatPanel(stepsPanel, false);
}

} // namespace velmora::desktop
