// The track-folder command driven through its popup and name dialog, then the Undo
// History window: one organisational step, a row inspected without changing anything,
// and Undo and Redo each moving exactly one step.

#include <functional>

#include "desktop/workflow/workflow_window.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/workflow/workflow_support.h"

namespace velmora::selfchecks::workflow {

using desktop::Workspace;

namespace {

// Searches depth first, testing the root itself before its children, and returns the first
// component that has the type and passes the test. An empty test accepts any component of that
// type, and null means there was none.
template <class Wanted>
Wanted* findFirst(juce::Component& root, const std::function<bool(Wanted&)>& matches = {})
{
    if (auto* found = dynamic_cast<Wanted*>(&root); found != nullptr && (!matches || matches(*found)))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findFirst<Wanted>(*child, matches))
            return found;
    return nullptr;
}

// The panel names the step the button takes after its verb ("Undo Create folder").
juce::TextButton* buttonWithVerb(juce::Component& root, const juce::String& verb)
{
    return findFirst<juce::TextButton>(root, [&](juce::TextButton& button) {
        const auto text = button.getButtonText();
        // The bare verb covers a button that names no step. The space after the verb keeps a
        // longer word that merely begins with it from matching.
        return text == verb || text.startsWith(verb + " ");
    });
}

// Climbs from the component to the top of its window; a single disabled ancestor makes the answer
// false, because it would block the control as well.
bool enabledWithParents(juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return false;
    return true;
}

// Index 0 is the frontmost modal component; the result is null when nothing is modal.
juce::Component* topModal()
{
    return juce::Component::getCurrentlyModalComponent(0);
}

// An alert without a "name" text field gives null, so an error message that pops up instead is not
// taken for the name dialog.
juce::AlertWindow* folderNameDialog()
{
    auto* dialog = dynamic_cast<juce::AlertWindow*>(topModal());
    return dialog != nullptr && dialog->getTextEditor("name") != nullptr ? dialog : nullptr;
}

// -1 says that the session has no folder state at all, which differs from 0, a state that holds no
// folders.
int folderCount(Workspace& ws)
{
    const auto folders = ws.session().currentFolders();
    return folders == nullptr ? -1 : static_cast<int>(folders->folders.size());
}

} // namespace

// Expects a session with an empty undo history and no folder state, showing the fixture's music.
// The final undo takes the folder away again, so a later step starts from the same song.
void folderCommandAndHistory(Workspace& ws, const Song& fixture)
{
    ws.showTrackFolderMenu({});
    juce::Component* popup = topModal();
    expect(popup != nullptr, "Track folder command did not open its native popup.");

    // Ends the popup with result 2, as if that entry had been clicked; the dialog awaited next
    // shows that it is the one for a new empty folder.
    popup->exitModalState(2);
    dialogWait([] { return folderNameDialog() != nullptr; });
    // Fetched again after the wait, because the wait can also end without the dialog having
    // appeared.
    juce::AlertWindow* dialog = folderNameDialog();
    expect(dialog != nullptr, "New empty folder did not open its name dialog.");

    dialog->getTextEditor("name")->setText("Empty folder", false);
    juce::Button* create = nullptr; // the dialog's first button: it adds "Create" before "Cancel"
    // Children that are not text buttons leave the pointer null, so the search goes on; after the
    // first button is found, the rest are skipped.
    for (auto* child : dialog->getChildren())
        if (create == nullptr)
            create = dynamic_cast<juce::TextButton*>(child);
    expect(create != nullptr, "Folder dialog has no Create control.");

    create->triggerClick();
    // The click is delivered through the message queue, so both its effects are awaited: the
    // dialog closing and the folder state appearing.
    settle(ws, [&] { return topModal() == nullptr && ws.session().currentFolders() != nullptr; });
    {
        const auto folders = ws.session().currentFolders();
        // Folders are kept outside the song, so the document must still equal the fixture although
        // one undo step was added.
        expect(topModal() == nullptr && folders != nullptr && folders->folders.size() == 1
                   && folders->folders.front().children.empty() && folders->folders.front().name == "Empty folder"
                   && document(ws) == fixture && undoCount(ws) == 1,
               "New empty folder command failed or changed the music instead of one organizational edit.");
    }

    ws.showUndoHistory();
    waitIdle(ws);
    auto* window = ws.undoHistoryWindowForChecks();
    expect(window != nullptr, "Undo history did not open.");

    juce::Component* panel = window->getContentComponent();
    // Each lookup tolerates a missing panel, so whichever part is absent, the single check below
    // reports it.
    auto* list = panel != nullptr ? findFirst<juce::ListBox>(*panel) : nullptr;
    auto* chooser = panel != nullptr ? findFirst<juce::ComboBox>(*panel) : nullptr;
    auto* undoButton = panel != nullptr ? buttonWithVerb(*panel, "Undo") : nullptr;
    auto* redoButton = panel != nullptr ? buttonWithVerb(*panel, "Redo") : nullptr;
    // Uses the list without a null check, so it may be called only once the list is known to
    // exist; the check below tests the pointers first.
    const auto rowsNamed = [&](const juce::String& name) {
        auto* model = list->getModel();
        return model != nullptr && model->getNumRows() == 1 && model->getNameForRow(0) == name;
    };
    expect(list != nullptr && chooser != nullptr && undoButton != nullptr && redoButton != nullptr
               && rowsNamed("Create folder"),
           "Undo history omitted the real command's next action label.");

    const auto revision = ws.session().revision();
    list->selectRow(0, false, true);
    waitIdle(ws);
    // The revision would also move for an edit that leaves the music the same, which comparing
    // songs could miss.
    expect(ws.session().revision() == revision, "Inspecting an Undo history row changed the project.");

    undoButton->triggerClick();
    settle(ws, [&] { return redoCount(ws) == 1; });
    expect(undoCount(ws) == 0 && redoCount(ws) == 1 && ws.session().currentFolders() == nullptr
               && document(ws) == fixture,
           "Undo History did not reverse exactly one folder command.");

    // The synchronous notification runs the chooser's handler before the call returns. The same
    // step name is then expected in the redo list, since the undo has just moved it there.
    chooser->setSelectedId(2, juce::sendNotificationSync);
    waitIdle(ws);
    expect(rowsNamed("Create folder") && enabledWithParents(*redoButton),
           "Redo History did not show its next available inverse.");

    redoButton->triggerClick();
    settle(ws, [&] { return redoCount(ws) == 0; });
    expect(undoCount(ws) == 1 && redoCount(ws) == 0 && folderCount(ws) == 1,
           "Redo History failed to restore the empty folder in one edit.");

    ws.joins.closeEditorWindows(); // no other editor window is open here
    // The redo above brought the folder back, so one more undo is needed to remove it.
    expect(ws.session().undo(), "Could not restore initial state after history test.");
    ws.refresh();
    waitIdle(ws);
}

} // namespace velmora::selfchecks::workflow
