#pragma once

// What the duplicate, join and fade commands need of the workspace beyond the
// common shell: the status line's text alone, the project the last refresh showed,
// whether a file chooser is open, the document session whose edit tokens guard the
// fade editor's later Apply, and the workspace as a component that dialogs centre on
// and watch through a weak reference. The workspace fills them.

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {
class DocumentSession;
}

namespace velmora::desktop {

class ClipCommandAccess {
public:
    virtual ~ClipCommandAccess() = default;

    // Sets the status line's text without the tooltip that showStatus also sets.
    virtual void setStatusText(const juce::String& text) {}
    // The document session identity the last refresh saw; it differs once another
    // project was opened or created and refreshed.
    virtual std::uint64_t projectStamp() const { return 0; }
    virtual bool isFileDialogOpen() const { return false; }
    virtual DocumentSession* clipDocumentSession() { return nullptr; }
    virtual juce::Component* workspaceComponent() { return nullptr; }
};

} // namespace velmora::desktop
