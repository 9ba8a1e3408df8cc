#pragma once

// The selection every view reads and changes through the workspace: the selected
// track, the clip chosen in the clip chooser and the selected clips of that track.

#include <string>
#include <vector>

namespace velmora::desktop {

struct WorkspaceSelection {
    int selectedTrackIndex = 0; // -1: none
    std::string primaryClipId; // empty: none
    std::vector<std::string> selectedClipIds; // in timeline order
};

class SelectionAccess {
public:
    virtual ~SelectionAccess() = default;

    virtual const WorkspaceSelection& selection() const = 0;
    // Replaces the selection and refreshes the views.
    virtual void select(WorkspaceSelection selection) = 0;
};

} // namespace velmora::desktop
