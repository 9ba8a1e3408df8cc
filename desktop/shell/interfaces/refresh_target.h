#pragma once

// The one way a view tells the others that something changed: the workspace
// rebuilds every view from the current song. Views never call each other.

namespace velmora::desktop {

class RefreshTarget {
public:
    virtual ~RefreshTarget() = default;

    virtual void refresh() = 0;
};

} // namespace velmora::desktop
