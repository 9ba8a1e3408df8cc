#pragma once

// The selection every view reads and changes through the workspace: the selected
// track, the primary clip (the one the piano roll edits), the selected clips of that
// track and the cross-track clip list (clip_editing/clip_selection.h).

#include "clip_editing/clip_selection.h"

namespace velmora::desktop {

using WorkspaceSelection = ClipSelection;

class SelectionAccess {
public:
    virtual ~SelectionAccess() = default;

    virtual const WorkspaceSelection& selection() const = 0;
    // Replaces the selection and refreshes the views.
    virtual void select(WorkspaceSelection selection) = 0;
};

} // namespace velmora::desktop
