/*
 * Takes a copy of the song, the recording pointer and the Undo depth at the start, then drives the
 * take editor and compares against them after each half. The first half starts a comp job and
 * cancels, closes and reopens around it without running the message loop, so the job cannot retire
 * in between as far as the window is concerned. The second half undoes the whole history, reloads
 * the emptied editor and redoes everything. Controls are looked up by name, and a lookup that
 * fails gives null, which the check turns into its sentence.
 */
#include "selfchecks/recording/comp_close_reopen_check.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "desktop/takes/windows/take_editor_panel.h"
#include "desktop/takes/take_operations.h"
#include "selfchecks/recording/recording_panel_controls.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

namespace {

using desktop::RecordingTakeEditorPanel;
using desktop::Workspace;

// The condition is evaluated before the call, so one that follows a pointer needs an earlier check
// or a null test to its left in the same expression.
void require(bool condition, const std::string& sentence)
{
    if (!condition)
        throw std::runtime_error("Comp close/reopen check: " + sentence);
}

template <typename Control>
Control* named(juce::Component& root, const juce::String& name)
{
    // Null both when no component has the name and when the one found is of another type.
    return dynamic_cast<Control*>(findComponentNamed(root, name));
}

bool editorBoundAndCurrent(Workspace& ws)
{
    // The value test must come first, since an empty optional may not be dereferenced. A context
    // that is present but no longer current also counts as unbound.
    const auto& context = ws.takeOperations->takeEditorContext();
    return context.has_value() && ws.session().isCurrent(*context);
}

std::size_t groupCount(const RecordingSessionStatePointer& session)
{
    return session != nullptr && session->state ? session->state->groups.size() : 0;
}

// Borrowed pointers into the panel, good only while that panel exists; they are fetched again
// after the window is reopened.
struct Controls {
    RecordingTakeEditorPanel* panel = nullptr;
    juce::ComboBox* group = nullptr;
    juce::TextEditor* start = nullptr;
    juce::TextEditor* crossfade = nullptr;
};

// Without a window, or with other content in it, the four pointers stay null; with a panel, each
// control can still be missing on its own.
Controls findControls(Workspace& ws)
{
    Controls c;
    desktop::RecordingWindow* window = ws.recordingTakeEditorWindow();
    c.panel = window != nullptr ? dynamic_cast<RecordingTakeEditorPanel*>(window->getContentComponent()) : nullptr;
    if (c.panel != nullptr) {
        c.group = named<juce::ComboBox>(*c.panel, "Recorded take group");
        c.start = named<juce::TextEditor>(*c.panel, "Phrase start relative to recording");
        c.crossfade = named<juce::TextEditor>(*c.panel, "Crossfade duration in milliseconds");
    }
    return c;
}

// Treats a missing, disabled or unwired button alike as null. Callers run onClick directly, which
// would ignore the disabled state and throw on an empty function.
juce::Button* usableButton(RecordingTakeEditorPanel& panel, const juce::String& name)
{
    juce::Button* button = named<juce::Button>(panel, name);
    return button != nullptr && button->isEnabled() && button->onClick ? button : nullptr;
}

} // namespace

void compCloseReopenCheck(Workspace& ws, const RecordingComp& draft)
{
    // Comes before anything else because the steps below undo the document's entire history.
    require(ws.isIsolated(), "The synthetic check cannot run in a user workspace.");
    const Song original = ws.currentSong();
    // Kept through the Undo stage, when the document has no recording. Comparing the pointer later
    // proves that the same recording object came back and not an equal copy.
    const RecordingSessionStatePointer session = ws.session().currentRecording();
    const std::size_t undoSteps = ws.session().undoCount();

    // The fault opens the song without its recording state, which the opening refuses.
    if (selfCheckFault("comp.editor-without-takes"))
        ws.session().open(ws.currentSong(), std::nullopt, false, nullptr, nullptr);
    // The opening itself, not the timeline's guarded action: its refusal ends the check.
    ws.openRecordingTakeEditor("");
    Controls c = findControls(ws);
    require(c.panel != nullptr && session != nullptr && session->state, "Retained groups did not open.");
    require(c.group != nullptr && c.start != nullptr && c.crossfade != nullptr, "Required comp controls are missing.");
    const auto& groups = session->state->groups;
    const auto found =
        std::find_if(groups.begin(), groups.end(), [&](const RecordingGroup& g) { return g.id == draft.groupId; });
    require(found != groups.end(), "The proposed comp has no retained group.");
    // Combo box ids start at 1, as JUCE keeps 0 for no selection: the group at index 0 has id 1.
    // The synchronous notification lets the panel switch groups before text is typed.
    c.group->setSelectedId(static_cast<int>(found - groups.begin()) + 1, juce::sendNotificationSync);

    // Two marks of a private draft. The lone "-" is no number, so it can come back only as the raw
    // text typed here.
    c.start->setText("0.001", false);
    c.crossfade->setText("-", false);
    // The job prepares the draft passed in, not the text typed above, so that text remains
    // unapplied throughout.
    ws.applyRecordingComp(draft);
    require(ws.isJobRunning() && c.panel->isBusy(), "A real comp preparation was not started.");

    juce::Button* cancel = usableButton(*c.panel, "Close take editor or cancel processing");
    require(cancel != nullptr, "Cancel processing is unavailable.");
    // The same button closes or cancels. While the panel is busy it must only cancel, so the
    // window, its context and both typed texts have to survive.
    cancel->onClick();
    desktop::RecordingWindow* window = ws.recordingTakeEditorWindow();
    require(window != nullptr && window->isVisible() && ws.takeOperations->takeEditorContext().has_value()
                && c.panel->isBusy() && c.start->getText() == "0.001" && c.crossfade->getText() == "-"
                && c.panel->hasUnappliedEdits(),
            "Cancel processing discarded the still-visible private draft.");

    window->closeButtonPressed();
    // Fetched again because closing may have destroyed the window; null and hidden are both
    // accepted.
    window = ws.recordingTakeEditorWindow();
    require((window == nullptr || !window->isVisible()) && !ws.takeOperations->takeEditorContext().has_value()
                && ws.isCancelRequested(),
            "Closing a busy comp window failed to cancel and discard its private draft.");

    ws.openRecordingTakeEditor("");
    c = findControls(ws);
    window = ws.recordingTakeEditorWindow();
    require(window != nullptr && window->isVisible() && c.panel != nullptr && c.group != nullptr && c.start != nullptr
                && c.crossfade != nullptr && c.panel->isBusy() && !c.group->isEnabled(),
            "Reopening a retiring comp enabled stale choices before cancellation completed.");

    // The job's end reaches the workspace through the message loop, so the wait has to run it, in
    // 5 ms slices for up to 15 seconds. The check after the loop tells a finished job from a
    // timeout.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (ws.isJobRunning() && std::chrono::steady_clock::now() < limit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    require(!ws.isJobRunning() && !c.panel->isBusy(), "Comp cancellation did not retire.");

    require(c.group->isEnabled() && static_cast<std::size_t>(c.group->getNumItems()) == groups.size()
                && c.start->isEnabled() && c.start->getText() != "0.001" && c.crossfade->getText() != "-"
                && !c.panel->hasUnappliedEdits() && editorBoundAndCurrent(ws),
            "A reopened cancelled comp did not reload retained groups or resurrected its discarded input.");
    // The cancelled job must have committed nothing, not even an Undo step.
    require(ws.currentSong() == original && ws.session().currentRecording() == session
                && ws.session().undoCount() == undoSteps,
            "Cancelled comp close/reopen changed music, original sources, choices or Undo.");
    // With no steps the loop below would do nothing, and the takes would still be there when the
    // check expects them gone.
    require(undoSteps != 0, "The recorded fixture has no Undo history.");

    c.start->setText("0.002", false);
    for (std::size_t i = 0; i < undoSteps; ++i)
        require(ws.session().undo(), "The recorded fixture could not undo to its original project.");
    const Song empty = ws.currentSong();
    require(ws.session().currentRecording() == nullptr, "The fixture's initial project unexpectedly retains takes.");

    ws.refreshRecordingTakeEditor();
    // The takes are gone, so the choice of group is disabled, but text typed before Undo stays
    // until the user reloads.
    require(!c.group->isEnabled() && c.start->getText() == "0.002",
            "Undo discarded the private range before explicit Reload.");
    juce::Button* reload = usableButton(*c.panel, "Reload project choices");
    require(reload != nullptr, "Explicit reload is unavailable after Undo removes takes.");
    reload->onClick();
    // The Redo count must still equal the steps undone: after three Undos, 0 to undo and 3 to
    // redo. Had Reload recorded an edit of its own, these counts would not hold.
    require(c.group->getNumItems() == 0 && !c.group->isEnabled() && c.start->getText().isEmpty()
                && !c.start->isEnabled() && !c.panel->hasUnappliedEdits() && editorBoundAndCurrent(ws)
                && ws.currentSong() == empty && ws.session().currentRecording() == nullptr
                && ws.session().undoCount() == 0 && ws.session().redoCount() == undoSteps,
            "Reload after Undo resurrected takes, retained stale input or changed project/history.");

    for (std::size_t i = 0; i < undoSteps; ++i)
        require(ws.session().redo(), "Reload destroyed the retained takes' Redo history.");
    ws.refreshRecordingTakeEditor();
    require(ws.currentSong() == original && ws.session().currentRecording() == session
                && ws.session().undoCount() == undoSteps && !c.panel->hasUnappliedEdits() && c.group->isEnabled()
                && static_cast<std::size_t>(c.group->getNumItems()) == groupCount(session),
            "Redo after empty Reload lost music, sources or current take choices.");
    // Hides the window without closing it, and only if there still is one.
    if (desktop::RecordingWindow* shown = ws.recordingTakeEditorWindow())
        shown->setVisible(false);
}

} // namespace velmora::selfchecks
