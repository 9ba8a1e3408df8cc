// The Steps editor's Focus Steps layout, kept as the workspace's own layout switches
// so that the browser and the expanded editor follow it.

#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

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
    browserVisible = flags.browserVisible;
    editorVisible = flags.editorVisible;
    editorMode = flags.editorMode;
    editorExpanded = flags.focusedEditor;
}

} // namespace velmora::desktop
