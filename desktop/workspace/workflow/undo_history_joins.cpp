// The workspace's side of the "Undo History" window: one window at a time, whose panel
// reads the document session and steps through it exactly like Undo and Redo.

#include <utility>

#include "desktop/workflow/undo_history_panel.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::joinUndoHistory()
{
    // The windows close in the order they were joined: workflow editor, "Undo History", recent MIDI.
    joins.closeEditorWindows = [this, previous = joins.closeEditorWindows] {
        if (previous)
            previous();
        undoHistoryWindow.reset();
    };
}

void Workspace::showUndoHistory()
{
    if (undoHistoryWindow != nullptr) {
        undoHistoryWindow->toFront(true);
        return;
    }
    const std::uint64_t generation = ++undoHistoryWindowGeneration;
    const juce::Component::SafePointer<Workspace> owner(this);
    UndoHistoryPanel::Actions actions;
    actions.session = [owner]() -> const DocumentSession* {
        auto* ws = owner.getComponent();
        return ws != nullptr ? &ws->documentSession : nullptr;
    };
    actions.canApply = [owner](bool redo) {
        auto* ws = owner.getComponent();
        if (ws == nullptr || !ws->canEdit())
            return false;
        return redo ? ws->documentSession.redoCount() > 0 : ws->documentSession.undoCount() > 0;
    };
    actions.apply = [owner](bool redo) {
        if (auto* ws = owner.getComponent())
            ws->applyHistory(redo);
    };
    auto window = std::make_unique<WorkflowWindow>("Undo History", [owner, generation] {
        juce::MessageManager::callAsync([owner, generation] {
            // A late close of an older window leaves the newer one alone.
            if (auto* ws = owner.getComponent(); ws != nullptr && ws->undoHistoryWindowGeneration == generation)
                ws->undoHistoryWindow.reset();
        });
    });
    window->setLookAndFeel(&theme);
    window->setContentOwned(new UndoHistoryPanel(std::move(actions)), false);
    window->centreWithSize(620, 480);
    undoHistoryWindow = std::move(window);
    undoHistoryWindow->setVisible(true);
    undoHistoryWindow->toFront(true);
}

} // namespace velmora::desktop
