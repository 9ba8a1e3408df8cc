// The recording workflow's comp refresh and recovery phases: a clean take editor follows
// the project by itself while one with private input keeps it and refuses to publish
// until reloaded; a recovery save that fails leaves the take pending, locked and
// retryable with its sources intact, and its retry unlocks with the exact reason and
// folder; a take that captured nothing frees the input for the next one.

#include "selfchecks/recording/recording_workflow_support.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "desktop/workspace/projects/project_storage.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

namespace {

namespace fs = std::filesystem;
using desktop::RecordingTakeEditorPanel;
using desktop::Workspace;

// Hides the window without discarding the editor, so a draft typed into it can still be there when
// it opens again. Does nothing if there is no window.
void hideTakeEditor(Workspace& workspace)
{
    if (desktop::RecordingWindow* window = workspace.recordingTakeEditorWindow())
        window->setVisible(false);
}

// A project change committed outside the editor with an empty label.
void commitOutsideChange(Workspace& workspace, const std::function<void(Song&)>& change)
{
    // The change is made on a copy, and the edit context is taken just before the commit, so the
    // commit itself is current while any context the take editor took earlier becomes outdated.
    Song song = workspace.currentSong();
    change(song);
    const EditContext context = workspace.session().beginEdit();
    workspace.session().commit(std::move(song), context, "");
}

// Tells whether the take editor is bound to the project as it now stands. An editor without a
// context counts as not current.
bool editorContextCurrent(Workspace& workspace)
{
    const auto& context = workspace.takeOperations->takeEditorContext();
    return context.has_value() && workspace.session().isCurrent(*context);
}

// Compares a MIDI pass by content: its place, its timing and its recorded events. The comparison
// is exact, because the other side is a plain copy of the same pass and nothing should have
// altered it.
bool sameMidiPass(const MidiTakePass& a, const MidiTakePass& b)
{
    return a.trackId == b.trackId && a.passIndex == b.passIndex && a.startTick == b.startTick && a.endTick == b.endTick
        && a.startClock == b.startClock && a.endClock == b.endClock && a.complete == b.complete
        && a.recorded.notes == b.recorded.notes && a.recorded.controllerEvents == b.recorded.controllerEvents
        && a.recorded.pitchWheelPoints == b.recorded.pitchWheelPoints;
}

// A take that reports a failure does not count, even if it holds the note. The size tests come
// first because they guard the indexing after them.
bool holdsOneNoteOf(const desktop::TrackRecording& take, int pitch)
{
    return take.failureText.empty() && take.midiTakes.size() == 1 && take.midiTakes[0].recorded.notes.size() == 1
        && take.midiTakes[0].recorded.notes[0].pitch == pitch;
}

} // namespace

// Walks one editor through four situations: clean and following the project, holding a draft
// against an outdated project, refused when it tries to publish, and current again after an
// explicit reload.
void runCompRefreshPhase(RecordingWorkflowRun& run)
{
    run.logPhase("clean comp refresh and preserved stale draft");
    Workspace& ws = *run.first;
    // The opening itself, not the timeline's guarded action: its refusal ends the check.
    ws.openRecordingTakeEditor("");
    RecordingTakeEditorPanel* panel = recordingTakeEditor(ws);
    requireRecordingWorkflow(panel != nullptr, "Take Lanes & Comp did not create its recording editor.");
    // A pointer and not a reference, because it is set again once the window has been reopened.
    juce::TextEditor* start = &recordingWorkflowControl<juce::TextEditor>(*panel, "Phrase start relative to recording");
    requireRecordingWorkflow(start->isEnabled() && !panel->hasUnappliedEdits(),
                             "Fresh recorded choices are disabled or unexpectedly dirty.");

    // Flipping the flag makes this a real change whatever its value was. With no draft in the way,
    // the refresh should bind the editor to the new project state and leave its fields enabled.
    commitOutsideChange(ws, [](Song& song) { song.tracks[0].soloed = !song.tracks[0].soloed; });
    ws.refreshRecordingTakeEditor();
    requireRecordingWorkflow(start->isEnabled() && editorContextCurrent(ws),
                             "Soloing before comp review left a clean take editor stale and disabled.");

    // Private input, typed as a user would: the text, then the field's own change call.
    start->setText("0.001", false);
    if (start->onTextChange)
        start->onTextChange();
    // A copy of the context, taken after the typing and before the next outside commit. Its
    // revision is what later shows whether the draft was rebound.
    const EditContext typedAgainst = *ws.takeOperations->takeEditorContext();
    // No refresh follows this commit; the editor first has to deal with the new project state when
    // it is reopened below.
    commitOutsideChange(ws, [](Song& song) { song.tracks[0].muted = !song.tracks[0].muted; });

    hideTakeEditor(ws);
    // The fault opens the song without its recording state and lets the editor window go,
    // so the opening builds a new one, which it refuses.
    if (selfCheckFault("recovery.reopen-without-takes")) {
        ws.discardRecordingTakeEditor();
        ws.session().open(ws.currentSong(), std::nullopt, false, nullptr, nullptr);
    }
    ws.openRecordingTakeEditor("");
    panel = recordingTakeEditor(ws);
    requireRecordingWorkflow(
        panel != nullptr, "Reopening a stale editor discarded private input or silently rebound its source context.");
    // The reopened window's own field: the one typed into may have gone with the old panel.
    start = &recordingWorkflowControl<juce::TextEditor>(*panel, "Phrase start relative to recording");
    const auto& context = ws.takeOperations->takeEditorContext();
    // The draft must survive with its text and its old revision, yet be locked. An enabled field
    // would invite edits against a project that has moved on, and a new revision would mean that
    // the draft had been rebound without asking.
    requireRecordingWorkflow(
        panel->hasUnappliedEdits() && start->getText() == "0.001" && !start->isEnabled() && context.has_value()
            && context->revision == typedAgainst.revision && !ws.session().isCurrent(*context),
        "Reopening a stale editor discarded private input or silently rebound its source context.");

    const RecordingSessionStatePointer session = ws.session().currentRecording();
    requireRecordingWorkflow(session != nullptr && session->state && !session->state->comps.empty(),
                             "Take Lanes & Comp did not create its recording editor.");
    bool accepted = true;
    // Submits a comp the session already holds, so the editor's outdated context is what the
    // refusal has to rest on. Catching StaleEdit and nothing else lets any other exception end the
    // check as a real failure.
    try {
        ws.applyRecordingComp(session->state->comps.front());
    } catch (const StaleEdit&) {
        accepted = false;
    }
    // The refusal also has to leave no comp job running in the background.
    requireRecordingWorkflow(!accepted && !ws.isJobRunning(),
                             "A real project change was accepted by comp publication.");

    juce::Button& reload = recordingWorkflowControl<juce::Button>(*panel, "Reload project choices");
    requireRecordingWorkflow(reload.isEnabled() && reload.onClick != nullptr,
                             "A stale draft has no explicit reload action.");
    reload.onClick();
    // start is used again without another lookup, so reloading has to update the panel's existing
    // field and not rebuild it. The typed 0.001 is given up here, as the user asked for the
    // project's choices.
    requireRecordingWorkflow(start->isEnabled() && !panel->hasUnappliedEdits() && editorContextCurrent(ws),
                             "Explicit reload did not recover the current editable comp.");
    // Leaves the editor closed and without a draft for whatever uses this workspace next.
    hideTakeEditor(ws);
}

// Makes a recovery save fail by blocking its folder, checks that the take stays pending and
// locked, then removes the obstacle and repeats the same call. The saved recovery is reopened, and
// a new take shows that MIDI reaches the recorder again.
void runFailedRecoverySavePhase(RecordingWorkflowRun& run)
{
    run.logPhase("failed recovery save, retry and restored MIDI routing");
    Workspace& ws = *run.first;
    RecordingCheckPumps pumps = run.firstPumps();

    const fs::path folder = desktop::recordingWorkspaceDirectory(true)
        / ("Recovery retry test " + juce::Uuid().toDashedString().toStdString());
    // Set up before the folder is created, so cleanup also runs if any later step throws.
    RecordingFolderGuard removeFolder(folder);
    fs::create_directories(folder);
    // A regular file takes the name of the history folder, and a directory cannot be created under
    // a name that a file already holds.
    const fs::path blocker = folder / "Project History";
    {
        // The enclosing block closes the stream before the recovery save comes across the file.
        std::ofstream file(blocker, std::ios::binary);
        file << "Injected unavailable recording history";
        if (!file)
            throw fs::filesystem_error("write", blocker, std::make_error_code(std::errc::io_error));
    }

    const std::shared_ptr<desktop::TrackRecording> take = run.lastTake;
    // Both kinds of source have to be present, since front() is called on each list below and both
    // must survive the failed save.
    requireRecordingWorkflow(
        take != nullptr && !take->audioPasses.empty() && !take->midiTakes.empty(),
        "A failed recovery save lost sources, unlocked unsaved data, or hid the failure/retry instruction.");
    const Song before = ws.currentSong();
    const RecordingSessionStatePointer session = ws.session().currentRecording();
    // Shares ownership of the media, so the later comparison is one of identity: the take must
    // still hold this very asset, not a copy. The MIDI pass is copied by value and compared by
    // content instead.
    const std::shared_ptr<const AudioAsset> audioSource = take->audioPasses.front().media;
    const MidiTakePass midiCopy = take->midiTakes.front();

    // A note-on (status 144) for pitch 70, stamped 60 seconds ahead of the run's clock, which must
    // raise a monitoring fault. Recovery is later required to clear it.
    ws.live().sendSyntheticMidi("", 144, 70, 100, run.clock + 60.0);
    requireRecordingWorkflow(!ws.live().monitoringFault().empty(),
                             "The recovery fixture did not fault its live MIDI bindings.");

    // The retried take becomes pending again, as an interrupted capture leaves it.
    take->failureText = "Injected capture clock interruption; retained prefix needs recovery.";
    // Directs the recovery save to the blocked folder. Together with the failure text, the
    // captured phase and finishPending, this puts the finished take back into the state in which a
    // save is still owed.
    take->presetRecoveryFolder = folder;
    take->state = static_cast<std::int32_t>(TakePhase::captured);
    ws.trackRecording = take;
    ws.finishPending = true;

    ws.cancelRecordingPreparation(); // saves the originals for recovery; the blocker refuses
    waitForRecordingCoordinator(
        ws, [&] { return workspaceNotBusy(ws) && takePhaseOf(*take) == TakePhase::captured; },
        "Failed recovery save did not return to an actionable pending state.");
    // While the originals are unsaved, editing must stay locked and the project untouched. The
    // status line offers the retry and its tooltip keeps the reason for the interruption, so the
    // user sees both.
    requireRecordingWorkflow(
        ws.trackRecording == take && !ws.canEdit() && take->audioPasses.front().media == audioSource
            && sameMidiPass(take->midiTakes.front(), midiCopy) && ws.currentSong() == before
            && ws.session().currentRecording() == session && ws.statusLine().getText().contains("retry recovery")
            && ws.statusLine().getTooltip().contains("capture clock"),
        "A failed recovery save lost sources, unlocked unsaved data, or hid the failure/retry instruction.");

    // Removing the file is the one change made to the folder between the failed call and the
    // identical retry.
    fs::remove(blocker);
    ws.cancelRecordingPreparation(); // retries the recovery save
    waitForRecordingCoordinator(
        ws, [&] { return recordingIsIdle(ws); }, "Finish take could not retry and complete recovery.");
    const juce::String tooltip = ws.statusLine().getTooltip();
    // Recovery writes the originals beside the project and publishes nothing into it, so song and
    // session must equal the earlier snapshots. The tooltip must name both the original reason and
    // the folder where the take was saved.
    requireRecordingWorkflow(
        ws.canEdit() && !ws.finishPending && ws.live().monitoringFault().empty() && ws.live().isAttached()
            && ws.currentSong() == before && ws.session().currentRecording() == session
            && fs::is_regular_file(take->originalsPath / "Project.vlm")
            && tooltip.contains("Injected capture clock interruption")
            && tooltip.contains(juce::String(take->originalsPath.string())),
        "Successful recovery did not unlock the workspace with its exact reason/path and unchanged project.");

    auto reopened = loadRecordingProjectAsync(take->originalsPath);
    waitForRecordingCoordinator(
        ws, [&] { return futureIsReady(reopened); }, "Saved retained recovery could not be reopened.");
    const RecordingProjectLoadResult result = reopened.get();
    // Compared with the fixture, the song the take was captured from, and not with the workspace's
    // current song, which can have been edited since. The null tests come before each dereference.
    const bool intact = result.song != nullptr && *result.song == run.fixture && result.session != nullptr
        && result.session->state && result.session->resources != nullptr && retainedAudioCount(*result.session) == 2
        && retainedMidiCount(*result.session) == 1;
    requireRecordingWorkflow(intact, "Recovery changed the captured source song or lost an original destination.");

    ws.arrangementEngine().seek(0.0);
    ws.beginTrackRecording();
    waitForRecordingCoordinator(
        ws, [&] { return takeIsCapturing(ws); }, "A new recording could not start after safe recovery.");
    // Held here because the workspace may let go of the take once it has been published.
    const std::shared_ptr<desktop::TrackRecording> next = ws.trackRecording;
    pumps.playSyntheticNote(76);
    // With a take capturing, the call that retried the recovery above now ends the recording. The
    // pump after it gives the engine more frames to process before the wait.
    ws.cancelRecordingPreparation(); // stops the take
    pumps.pumpSyntheticInput(64);
    waitForRecordingCoordinator(
        ws, [&] { return recordingIsIdle(ws); }, "A new recording could not finish after safe recovery.");
    // Pitch 76 differs from the injected 70, so a leftover of the faulting event could not pass
    // for the new note.
    requireRecordingWorkflow(holdsOneNoteOf(*next, 76),
                             "Recovery unlocked the UI but failed to restore MIDI recording routes.");
}

// A take that fails before capturing anything has no originals to recover. It must be released
// without a trace, and the same input must then record normally. The workspace is fresh, so a null
// recording session at that point means that nothing was published.
void runEmptyFailedTakePhase(RecordingWorkflowRun& run)
{
    run.logPhase("empty failed take and restored MIDI routing");
    const Song song = recordingSongWithTracks(run.fixture, 1);
    const std::unique_ptr<Workspace> owned = makeFreshRecordingWorkspace(song, 0);
    Workspace& ws = *owned;
    assignMidiInput(ws, "recording-test-midi", recordedKeyboardInput());
    ws.applyTrackInputs(false, false);
    chooseCountIn(ws, countInOffId);
    RecordingCheckBuffers buffers;
    double clock = recordingCheckClockStart();
    RecordingCheckPumps pumps(ws, buffers, clock);

    ws.beginTrackRecording();
    waitForRecordingCondition(
        ws, [&] { return takeIsCapturing(ws); }, "Empty-prefix recording did not prepare.");

    // Waiting for the preparation took real time, so the clock is started again before the first
    // block and does not keep its earlier value.
    clock = recordingCheckClockStart(0.001);
    // One block runs before the fault, so capture is under way but holds no notes.
    pumps.renderSilentBlock();
    ws.live().sendSyntheticMidi("", 144, 70, 100, clock + 60.0);
    // Without a fault here, the clean state required after the release would prove nothing.
    requireRecordingWorkflow(!ws.live().monitoringFault().empty(),
                             "Empty-prefix regression did not fault the monitoring bindings.");

    ws.cancelRecordingPreparation();
    pumps.renderSilentBlock();
    waitForRecordingCondition(
        ws, [&] { return recordingIsIdle(ws); }, "An empty failed take left recording gated.");
    // No edit was made in this workspace, so the song must still equal the one it was created
    // from.
    requireRecordingWorkflow(ws.canEdit() && ws.live().isAttached() && ws.live().monitoringFault().empty()
                                 && ws.currentSong() == song && ws.session().currentRecording() == nullptr,
                             "Releasing an empty failed take left input faulted or fabricated recorded content.");

    // The failed take may have moved the playhead, so the next one is sent back to the start.
    ws.arrangementEngine().seek(0.0);
    ws.beginTrackRecording();
    waitForRecordingCondition(
        ws, [&] { return takeIsCapturing(ws); }, "Recording could not restart after an empty failed take.");
    const std::shared_ptr<desktop::TrackRecording> next = ws.trackRecording;
    // The silent blocks around the note events matter: the first puts the note inside the running
    // take, the one between note-on and note-off gives it a length, and the last lets the release
    // be processed before the stop.
    pumps.renderSilentBlock();
    ws.live().noteOn(73, 100);
    pumps.renderSilentBlock();
    ws.live().noteOff(73);
    pumps.renderSilentBlock();
    ws.cancelRecordingPreparation();
    pumps.renderSilentBlock();
    waitForRecordingCondition(
        ws, [&] { return recordingIsIdle(ws); }, "The new take after empty failure did not publish.");
    // Pitch 73 was not used by the fault, which sent 70, so this note can only come from the
    // second take.
    requireRecordingWorkflow(holdsOneNoteOf(*next, 73),
                             "An empty failed take permanently silenced subsequent recording.");
}

} // namespace velmora::selfchecks
