// The Steps editor's focus toggle writes the workspace's own layout: the browser, the
// active editor panel and the expanded editor area, so that "Focus Steps" really frees
// room on a small screen and "Split view" gives it back.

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

void Workspace::dockStepsPanel()
{
    floatPanel(stepsPanel, false);
}

} // namespace velmora::desktop
