#pragma once

// Commands the clip menu and the note commands call that other areas build: the
// bounce of the selected clips (export and delivery) and the check that open plug-in
// editors' pending changes are written (recording commands). An empty entry does
// nothing, as a command whose precondition fails.

#include <functional>

namespace velmora::desktop {

struct CommandJoins {
    std::function<void()> bounceSelection;
    // Throws the user's sentence when a pending plug-in change cannot be written.
    std::function<void()> requirePluginEditorsCommitted;
};

} // namespace velmora::desktop
