#pragma once

// The "Fades" dialog: sets the fade lengths and curves of the selected audio clips of
// one track in one undo step. The dialog is launched asynchronously; what it showed
// is captured when it opens, and Apply refuses once the project or the selection
// moved on since then.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "clip_editing/fade_edits.h"
#include "desktop/shell/workspace_shell.h"
#include "document/document_session.h"

namespace velmora::desktop {

// What the dialog's Apply checks against: everything as it was at opening.
struct FadeSession {
    juce::Component::SafePointer<juce::Component> workspace; // null once the workspace is gone
    WorkspaceShell* shell = nullptr; // valid while `workspace` is not null
    FadeDraft draft;
    EditContext context;
    std::uint64_t projectStamp = 0;
    std::vector<std::string> clipIds;
};

// Apply's work: checks the session, writes the edits into a copy of the song and
// commits it as one undo step. Throws the sentence to show when it cannot.
void commitFadeEdits(const FadeSession& session, const FadeEdits& edits);

// Clip > Fades...: opens the dialog for the selected clips of the selected track.
void showFadeEditor(WorkspaceShell& shell);

// The dialog's content, 680 x 474; Apply runs `apply` with the collected edits and
// closes the dialog that hosts the panel.
std::unique_ptr<juce::Component> makeFadeEditorPanel(FadeDraft draft, std::function<void(const FadeEdits&)> apply);

} // namespace velmora::desktop
