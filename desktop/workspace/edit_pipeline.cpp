// The edit pipeline: every change runs on a copy of the song and is committed as one
// undo step, so a failing change leaves the document as it was.

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "desktop/panels/mixer/mixer.h"
#include "desktop/panels/side_panels.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/shell/rules/control_editing.h"
#include "desktop/shell/rules/report_boxes.h"
#include "desktop/steps/racks.h"
#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/track_duplication.h"
#include "model/song.h"
#include "project_format/project_size_limit.h"

namespace velmora::desktop {

namespace {
// After a committed edit. Much of what an edit changes is out of sight (a track below the
// fold, an effect in a closed mixer, a sound): the status line names it by its undo label
// unless the action said something itself, and the first track the edit added is selected
// and scrolled into view.
void reportCommittedEdit(Workspace& workspace, const Song& before, const juce::String& statusBefore)
{
    if (workspace.statusLine().getText() == statusBefore)
        workspace.showStatus(juce::String::fromUTF8(workspace.session().undoLabel().c_str()));
    const auto& tracks = workspace.currentSong().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const bool added = std::none_of(before.tracks.begin(), before.tracks.end(),
                                        [&](const Track& old) { return old.id == tracks[i].id; });
        if (!added)
            continue;
        if (workspace.selection().selectedTrackIndex != static_cast<int>(i))
            workspace.selectTrack(static_cast<int>(i));
        workspace.scrollTimelineToTrack(static_cast<int>(i));
        return;
    }
}

// A mouse button held down is a gesture a command would cut across, except the press
// that is opening a menu, whose items are built while its button is still down: a press
// on the menu bar, or a popup-menu press (the right button), which in this program opens
// a context menu and holds no gesture of its own. A press whose source cannot be told
// still counts.
bool mouseGestureHeld()
{
    if (!juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return false;
    bool menuPress = false;
    for (const auto& source : juce::Desktop::getInstance().getMouseSources()) {
        if (!source.isDragging())
            continue;
        const auto* pressed = source.getComponentUnderMouse();
        const bool onMenuBar = pressed != nullptr
            && (dynamic_cast<const juce::MenuBarComponent*>(pressed) != nullptr
                || pressed->findParentComponentOfClass<juce::MenuBarComponent>() != nullptr);
        if (!onMenuBar && !source.getCurrentModifiers().isPopupMenu())
            return true;
        menuPress = true;
    }
    return !menuPress;
}

constexpr const char* unsavedPluginChange =
    "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work with the "
    "plug-in's last saved settings, or reconnect audio and try again.";
} // namespace

bool Workspace::canEdit() const
{
    if (closing)
        return false;
    if (jobs.isBusy())
        return false;
    if (trackRecording != nullptr)
        return false;
    if (liveEngine.isRecording())
        return false;
    if (finishPending)
        return false;
    return !recorder.isRecording();
}

bool Workspace::canRunCommand()
{
    if (!canEdit())
        return false;
    const Track* track = selectedTrack();
    if (track == nullptr)
        return false;
    if (mouseGestureHeld() || isControlBeingEdited(*this))
        return false;
    // A chooser still open, or a gesture held in any editor, would act on the song the
    // duplicate replaces.
    if (fileChooserOpen || hasHeldGesture())
        return false;
    if (mixer->isEditing() || (trackRack != nullptr && trackRack->isEditing()))
        return false;
    if (audioEditor->hasDraft() || automationEditor->hasPendingGesture())
        return false;
    // The Steps and Sound editors may float in their own windows, out of the workspace's
    // control search: a Steps edit or a control of either being edited is asked there.
    if (isStepsEditorBusy() || (soundEditor != nullptr && isControlBeingEdited(*soundEditor)))
        return false;
    if (loopRulerStrip != nullptr && loopRulerStrip->isDragArmed())
        return false;
    if (auto* focused = dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent());
        focused != nullptr && isParentOf(focused))
        return false;
    try {
        validateTrackDuplication(documentSession.document(), track->id);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool Workspace::hasHeldGesture()
{
    if (timeline->isGestureActive() || (pianoRoll->isBound() || pianoRoll->isBoxSelecting())
        || pianoVelocityLane->isGestureRunning())
        return true;
    if (controls->mixGesture.context.has_value())
        return true;
    return trackHeaderMixGestureRow() >= 0;
}

int Workspace::trackHeaderMixGestureRow()
{
    auto& rows = trackList->listBox();
    for (int row = 0; row < trackList->getNumRows(); ++row)
        if (auto* header = dynamic_cast<TrackRow*>(rows.getComponentForRowNumber(row));
            header != nullptr && header->isMixGestureActive())
            return row;
    return -1;
}

bool Workspace::edit(const std::function<void(Song&)>& change)
{
    if (!canEdit())
        return false;
    bool committed = false;
    runGuarded([&] {
        if (!pluginEdits.commit()) {
            resolveUncapturedPluginEdit("keep editing", {});
            return;
        }
        Song copy = documentSession.document();
        const SongSnapshot before = documentSession.currentSnapshot();
        const juce::String statusBefore = status.getText();
        const EditContext context = documentSession.beginEdit();
        change(copy);
        committed = documentSession.commit(std::move(copy), context, {});
        if (committed)
            updateEngine();
        refresh();
        if (committed)
            reportCommittedEdit(*this, *before, statusBefore);
    });
    return committed;
}

void Workspace::editOnWorker(const juce::String& label, std::function<void(Song&)> change)
{
    if (!canEdit())
        return;
    runGuarded([&] {
        if (!pluginEdits.commit())
            throw std::runtime_error("Apply plug-in changes first.");
        auto copy = std::make_shared<Song>(documentSession.document());
        auto context = std::make_shared<EditContext>(documentSession.beginEdit());
        const std::int64_t playheadTick = previewPattern().tickAtSeconds(engine.positionSeconds());
        runJob(
            label,
            [this, copy, change = std::move(change)] {
                if (jobs.isCancelRequested())
                    return;
                change(*copy);
                if (!jobs.isCancelRequested())
                    checkProjectSerializable(*copy);
            },
            [this, copy, context, playheadTick] {
                if (jobs.isCancelRequested()) {
                    status.setText("Edit cancelled. Project unchanged.", juce::dontSendNotification);
                    return;
                }
                const SongSnapshot before = documentSession.currentSnapshot();
                const juce::String statusBefore = status.getText();
                const bool committed = documentSession.commit(std::move(*copy), *context, {});
                updateEngine();
                if (engine.isLoaded())
                    engine.seek(previewPattern().secondsAtTick(playheadTick));
                if (committed) {
                    refresh();
                    reportCommittedEdit(*this, *before, statusBefore);
                }
            });
    });
}

void Workspace::runGuarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& failure) {
        error(failure);
    }
}

void Workspace::error(const std::exception& failure)
{
    const auto text = juce::String::fromUTF8(failure.what());
    status.setText(text, juce::dontSendNotification);
    if (!isolated || alertsInSelfCheck) {
        // The failure of the job a close waits for ("Velmora is still working": an export
        // during a quit) is the only word on why its file is not there, so every quit
        // waits for its OK. Any other tells of something already over (a damaged project
        // refused, a thread the system refused) and puts nothing at stake: a quit that
        // asks nothing closes it as a report and keeps its sentence on standard error.
        if (stillWorkingBox != nullptr)
            showFailure("Velmora", text, this);
        else
            showReport(juce::MessageBoxIconType::WarningIcon, "Velmora", text, this);
        return;
    }
    std::cerr << failure.what() << '\n';
}

void Workspace::showStatus(const juce::String& text)
{
    status.setText(text, juce::dontSendNotification);
}

void Workspace::applyHistory(bool redo)
{
    if (!canEdit())
        return;
    runGuarded([&] {
        const bool looped = documentSession.document().loopRange.has_value();
        if (!pluginEdits.commit())
            throw std::runtime_error(unsavedPluginChange);
        if (!(redo ? documentSession.redo() : documentSession.undo()))
            return;
        const bool nowLooped = documentSession.document().loopRange.has_value();
        if (nowLooped != looped)
            loopOn = nowLooped;
        updateEngine();
        refresh();
    });
}

} // namespace velmora::desktop
