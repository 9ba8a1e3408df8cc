// The recording workflow's linked capture phases: one armed take records the MIDI track
// and the mono and stereo audio tracks together; the preparation gate is published before
// its worker; loop and seek controls leave a gated take alone; a cancelled count-in
// retires its callback before the coordinator lets go; a graph lost after the count-in
// keeps the exact MIDI prefix for recovery and names the real audio failure; a cancelled
// publication keeps the pending pair so the retry publishes it as one Undo step.

#include "selfchecks/recording/recording_workflow_support.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "document/recording_session_state.h"
#include "engine/capture/audio_take_rules.h"
#include "selfchecks/panels/browser_check.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

namespace {

using desktop::Workspace;

// Finds a toolbar button by its visible text, passing over empty slots. A text with no button
// throws, so a renamed or removed control fails the check with its label instead of being left out
// of it.
juce::Button& seekButton(Workspace& workspace, const juce::String& text)
{
    for (juce::Button* button : workspace.transportControls.seekButtons)
        if (button != nullptr && button->getButtonText() == text)
            return *button;
    throw std::runtime_error(("Recording workflow is missing its accessible control: " + text).toStdString());
}

// Loop and seek controls must leave a preparing or capturing take alone.
void checkLoopAndSeekGating(Workspace& workspace)
{
    // Position, song and loop switch are read before any control is touched, because the checks
    // below compare against them. No block is pumped in between, so the position can be compared
    // for exact equality.
    const double position = workspace.arrangementEngine().positionSeconds();
    const Song song = workspace.currentSong();
    const bool loopOn = workspace.isLoopOn();

    requireRecordingWorkflow(!workspace.setTimelineLoop(TimelineLoopRange{0, 3840}, std::nullopt),
                             "A loop range edit was accepted while recording was gated.");
    // The toggle is judged by its effect: both the song and the loop switch must read as they did
    // before the call.
    workspace.toggleTimelineLoop();
    requireRecordingWorkflow(workspace.currentSong() == song && workspace.isLoopOn() == loopOn,
                             "Loop controls changed the source or capture range during recording.");
    for (const char* text : {"|<", "<<", ">>", ">|"}) {
        juce::Button& button = seekButton(workspace, text);
        // Runs the click handler directly, so the seek attempt happens now and not on a later turn
        // of the message loop.
        if (button.onClick)
            button.onClick();
    }
    requireRecordingWorkflow(workspace.arrangementEngine().positionSeconds() == position,
                             "A toolbar seek changed the capture clock while recording was gated.");
}

// One variant of the counted graph loss: M (MIDI only), A (audio only), X (both).
struct CountedVariant {
    const char* name;
    bool midi;
    bool audio;
};

// Plays one variant on a workspace of its own: count-in, a short note for the MIDI variants, an
// invalid sample for the audio ones, then the loss of the graph. M and X must end with one
// recoverable MIDI take, A with none. In all three the accepted song, the recording companion and
// the Undo list must come out untouched.
void runCountedVariant(const RecordingWorkflowRun& run, const CountedVariant& variant)
{
    // The fixture lists keyboard, mono and stereo in that order, so two tracks are needed to reach
    // the mono one, while the keyboard alone needs one.
    const Song song = recordingSongWithTracks(run.fixture, variant.audio ? 2 : 1);
    const bool audioOnly = variant.audio && !variant.midi;
    const std::unique_ptr<Workspace> owned = makeFreshRecordingWorkspace(song, audioOnly ? 1 : 0);
    Workspace& ws = *owned;
    if (variant.midi)
        assignMidiInput(ws, "recording-test-midi", recordedKeyboardInput());
    if (variant.audio) {
        // One channel and zero latencies replace the two-channel default with its latencies of 5
        // and 7, so the mono track has a single source and no latency offset enters the result.
        SyntheticRecordingInterface single;
        single.channels = {2};
        single.inputLatency = 0;
        single.outputLatency = 0;
        installSyntheticRecordingInterface(ws, single);
        assignAudioInput(ws, "recording-test-mono", recordedMonoInput());
    }
    ws.applyTrackInputs(false, true);
    chooseCountIn(ws, countInOneBarId);

    // Declared after the workspace, so the pumps, the clock and the buffers are destroyed before
    // the workspace they work on.
    RecordingCheckBuffers buffers;
    buffers.inputA.fill(recordingInputA);
    double clock = recordingCheckClockStart(0.001);
    RecordingCheckPumps pumps(ws, buffers, clock);

    ws.beginTrackRecording();
    waitForRecordingCondition(
        ws, [&] { return takeIsCapturing(ws); }, "Counted interruption fixture did not prepare its input.");
    // The checks after recovery still read this take, when the workspace may have let go of it;
    // the shared pointer keeps it alive until then.
    const std::shared_ptr<desktop::TrackRecording> take = ws.trackRecording;

    // Two seconds: the one-bar count-in at 120 BPM.
    pumps.runSyntheticBlocks(16000, variant.audio);
    // Started without ended places the take after the count-in and before its end, which is the
    // state the graph loss has to hit. The audio-only variant reads its musical start from the
    // MIDI status as well.
    const MidiRecordingStatus midi = ws.arrangementEngine().midiRecordingStatus();
    requireRecordingWorkflow(ws.arrangementEngine().countInEndTime() > 0.0 && midi.started && !midi.ended,
                             "Counted interruption fixture did not reach the musical start.");

    // A 0.1-second note: 192 ticks at 120 BPM.
    const bool sendNote = variant.midi && !selfCheckFault("workflow.drop-prefix-note");
    // 144 and 128 are the MIDI note-on and note-off status bytes of the first channel, sent with
    // pitch 67. The 800 frames between them last 0.1 seconds at 8,000 Hz; two beats a second at
    // 960 ticks a beat make that 192 ticks. The fault skips both messages, so a MIDI variant then
    // fails on its missing note.
    if (sendNote)
        ws.live().sendSyntheticMidi("", 144, 67, 93, clock);
    pumps.runSyntheticBlocks(800, variant.audio);
    if (sendNote)
        ws.live().sendSyntheticMidi("", 128, 67, 0, clock);
    pumps.runSyntheticBlocks(800, variant.audio);

    if (variant.audio) {
        // One NaN sample spoils the next 64 frames, and the capture must report that error before
        // the graph goes away. The later tooltip check depends on this order: the audio failure is
        // the earlier one and has to stay visible.
        buffers.inputA[0] = std::numeric_limits<float>::quiet_NaN();
        pumps.runSyntheticBlocks(64, true);
        requireRecordingWorkflow(ws.live().audioRecordingStatus().statusCode == 3,
                                 "Counted audio failure fixture did not produce its specific input error.");
    }

    // The graph is lost while the take records; cancelling now is not a pre-start cancel.
    ws.arrangementEngine().unload();
    // What this call does depends on the phase it meets: it cancels a count-in, stops a take, or
    // cancels or retries a publication. Here the count-in is over, so the take has to go on to
    // recovery and must not enter cancellingCountIn.
    ws.cancelRecordingPreparation();
    requireRecordingWorkflow(!take->cancelled() && takePhaseOf(*take) != TakePhase::cancellingCountIn,
                             "Graph loss after completed count-in was mistaken for pre-start cancellation.");
    waitForRecordingCondition(
        ws, [&] { return recordingIsIdle(ws); }, "A started counted take did not finish recovery after graph loss.");

    // Recovery is not publication: the document keeps its song and gets neither a companion nor an
    // Undo step. Audio passes must be empty even in variant X, where the MIDI captured beside them
    // is kept.
    requireRecordingWorkflow(
        ws.currentSong() == song && ws.session().currentRecording() == nullptr && ws.session().undoCount() == 0
            && take->audioPasses.empty(),
        "Interrupted count-in changed accepted music, created Undo, or published incomplete audio.");
    if (variant.audio) {
        // The tooltip must give both the cause, invalid samples, and the consequence, that the
        // incomplete audio cannot be had.
        const juce::String tooltip = ws.statusLine().getTooltip();
        requireRecordingWorkflow(tooltip.contains("invalid samples")
                                     && tooltip.contains("Incomplete audio is unavailable"),
                                 "Completed count-in concealed the actual audio input failure.");
    }
    // Without MIDI there is nothing to recover, so an empty originalsPath is the expected result
    // and the archive checks below do not apply.
    if (!variant.midi) {
        requireRecordingWorkflow(take->midiTakes.empty() && take->originalsPath.empty(),
                                 "Failed audio-only capture created a fake retained take or recovery archive.");
        return;
    }

    requireRecordingWorkflow(take->midiTakes.size() == 1 && take->midiTakes[0].recorded.notes.size() == 1,
                             "Graph loss after count-in discarded the captured MIDI prefix.");
    // Tick 0 is the musical start after the count-in. The 3,840 ticks of the counted bar must not
    // appear in the note's position.
    const Note note = take->midiTakes[0].recorded.notes[0];
    requireRecordingWorkflow(note.startTick == 0 && note.lengthTicks == 192 && note.pitch == 67 && note.velocity == 93,
                             "Count-in recovery changed the captured prefix's exact note, velocity or timing.");

    // Reading the archive back tests what reached the disk, not the take still in memory. The wait
    // comes before get() because get() on an unready future would block the message thread.
    auto reopened = loadRecordingProjectAsync(take->originalsPath);
    waitForRecordingCondition(
        ws, [&] { return futureIsReady(reopened); }, "The counted MIDI prefix recovery could not reopen.");
    const RecordingProjectLoadResult result = reopened.get();
    requireRecordingWorkflow(result.song != nullptr && *result.song == song && result.session != nullptr
                                 && retainedMidiCount(*result.session) == 1 && retainedAudioCount(*result.session) == 0,
                             "Count-in recovery archive lost MIDI originals or invented failed audio.");
    const std::shared_ptr<const Song>& captured = result.session->resources->midiOriginals.begin()->second;
    const Track* keyboard = captured != nullptr ? captured->findTrack("recording-test-midi") : nullptr;
    // The track's own note list: each note there names the clip that holds it.
    const std::vector<Note> notes = keyboard != nullptr ? keyboard->notes.items() : std::vector<Note>{};
    // Start, length, pitch and velocity are compared one by one with the note held in memory; the
    // clip named by the stored note plays no part in the comparison.
    requireRecordingWorkflow(notes.size() == 1 && notes[0].startTick == note.startTick
                                 && notes[0].lengthTicks == note.lengthTicks && notes[0].pitch == note.pitch
                                 && notes[0].velocity == note.velocity,
                             "Reopened count-in recovery changed the captured MIDI prefix.");
}

} // namespace

// Cancels a take during its count-in and leaves the first workspace open and idle with its inputs
// assigned. runCountedGraphLossPhase picks that workspace up through run.first, so this phase has
// to run before it.
void runMixedInputsPhase(RecordingWorkflowRun& run)
{
    run.logPhase("mixed inputs, count-in and cancelled publication");
    Workspace& ws = run.openFirstWorkspace();
    browserSmokeTest(); // on a workspace of its own

    openRecordingCheckSong(ws, run.fixture, 0);
    installSyntheticRecordingInterface(ws, run.interface);
    assignRecordingInputs(ws, {}, true);
    checkRecordArmControls(ws, "recording-test-midi", true, true);

    run.buffers.fill(recordingInputA, recordingInputB);
    run.clock = recordingCheckClockStart();
    RecordingCheckPumps pumps = run.firstPumps();
    chooseCountIn(ws, countInOneBarId);

    ws.beginTrackRecording();
    {
        // The message loop has not been turned here since beginTrackRecording, so preparingStorage
        // must have been set by that call itself and not by a later poll.
        const auto* take = runningTake(ws);
        requireRecordingWorkflow(take != nullptr && takePhaseOf(*take) == TakePhase::preparingStorage,
                                 "The recording preparation gate was not published before starting its worker.");
    }
    checkRecordArmControls(ws, "recording-test-midi", true, false);
    checkLoopAndSeekGating(ws);
    // The fault waits for a capture that never comes, proving a stuck wait names its state.
    const bool neverCaptures = selfCheckFault("workflow.never-capture");
    waitForRecordingCoordinator(
        ws, [&] { return takeIsCapturing(ws) && !neverCaptures; }, "Coordinator did not prepare its linked capture.");
    checkRecordArmControls(ws, "recording-test-midi", true, false);

    // The count-in still plays, so this cancels it; the callback must retire first.
    ws.cancelRecordingPreparation();
    // No frame has been pumped since the cancel, so the callback has had no chance to answer it.
    // The take must therefore still be held, with its finish pending and the capture not yet idle.
    requireRecordingWorkflow(runningTake(ws) != nullptr && ws.finishPending && !ws.live().isCaptureIdle(),
                             "Count-in cancellation released the coordinator before callback retirement.");
    // No hardware drives the callback, so it needs pumped frames to notice the cancel and retire.
    // Without these 32 the wait below would have nothing to wait for.
    pumps.pumpSyntheticInput(32);
    waitForRecordingCoordinator(
        ws, [&] { return noTakeRunning(ws); }, "Count-in cancellation did not retire its callback and worker.");
    requireRecordingWorkflow(ws.currentSong() == run.fixture && ws.session().currentRecording() == nullptr,
                             "Cancelled count-in changed the audible Song or recording companion.");
    checkRecordArmControls(ws, "recording-test-midi", true, true);
}

// Runs the three variants on fresh workspaces, then returns to the first one, whose count-in was
// cancelled, to show that it can record again. That take is stopped, its publication cancelled and
// then retried, and the result is followed through Undo, Redo and a reopened archive.
void runCountedGraphLossPhase(RecordingWorkflowRun& run)
{
    run.logPhase("completed count-in graph loss and exact retained MIDI prefix");
    for (const CountedVariant& variant :
         {CountedVariant{"M", true, false}, CountedVariant{"A", false, true}, CountedVariant{"X", true, true}})
        runCountedVariant(run, variant);

    Workspace& ws = *run.first;
    RecordingCheckPumps pumps = run.firstPumps();
    chooseCountIn(ws, countInOffId);
    // Gives the take a fixed start, wherever the cancelled count-in left the transport.
    ws.arrangementEngine().seek(0.0);
    ws.beginTrackRecording();
    waitForRecordingCoordinator(
        ws, [&] { return takeIsCapturing(ws); }, "Coordinator could not retry after count-in cancellation.");
    const std::shared_ptr<desktop::TrackRecording> take = ws.trackRecording;
    checkLoopAndSeekGating(ws);

    pumps.playSyntheticNote(60);

    ws.cancelRecordingPreparation(); // stops the take
    // A stopping take still needs a running transport to reach its end, so the Play toggle must
    // not pause it in this phase.
    ws.togglePlayback();
    requireRecordingWorkflow(ws.arrangementEngine().isPlaying() && takePhaseOf(*take) == TakePhase::stopping,
                             "Play paused transport before the recording End fence and postroll retired.");
    // These 64 frames carry the callback past the end of the take, so that the coordinator can
    // move on to publishing.
    pumps.pumpSyntheticInput(64);
    waitForRecordingCoordinator(
        ws, [&] { return takeIsPublishing(ws); }, "Coordinator did not prepare all captured media for publication.");

    ws.cancelRecordingPreparation(); // cancels the running publication
    waitForRecordingCoordinator(
        ws, [&] { return takeIsCapturedAndNotBusy(ws); },
        "Cancelled publication lost the pending take or remained busy.");
    // Each value is kept apart so that the message can tell which side was lost. The pending take
    // must still hold two audio passes, mono and stereo, and one MIDI take.
    const bool sourceKept = ws.currentSong() == run.fixture;
    const bool companion = ws.session().currentRecording() != nullptr;
    if (!sourceKept || companion || take->audioPasses.size() != 2 || take->midiTakes.size() != 1)
        throw std::runtime_error(
            "Cancelled publication altered music or discarded one linked destination: source="
            + std::to_string(sourceKept ? 1 : 0) + "; companion=" + std::to_string(companion ? 1 : 0) + "; audio="
            + std::to_string(take->audioPasses.size()) + "; MIDI=" + std::to_string(take->midiTakes.size()));

    // The take is back in the captured phase with its media intact, and there the same call starts
    // the publication again.
    ws.cancelRecordingPreparation(); // retries the publication
    waitForRecordingCoordinator(
        ws, [&] { return recordingIsIdle(ws); }, "Retained recording retry did not commit the complete pair.");

    const Song recorded = ws.currentSong();
    const RecordingSessionStatePointer session = ws.session().currentRecording();
    // Three tracks were recorded but two groups are expected, holding two audio originals and one
    // MIDI original between them.
    requireRecordingWorkflow(session != nullptr && recordingGroupCount(*session) == 2
                                 && retainedAudioCount(*session) == 2 && retainedMidiCount(*session) == 1,
                             "Recorded edit lost a linked original source or group.");
    requireRecordingWorkflow(ws.session().undoCount() == 1 && !(recorded == run.fixture) && !ws.finishPending,
                             "Recording was not one paired Undo edit.");
    // Undo runs inside the condition. && works from left to right, so the comparisons after it
    // read the restored state.
    requireRecordingWorkflow(ws.session().undo() && ws.currentSong() == run.fixture
                                 && ws.session().currentRecording() == nullptr,
                             "Undo did not restore the exact pre-recording Song/companion pair.");
    // The companion is compared by pointer: Redo must bring back the very object that was
    // committed, not a rebuilt equal one.
    requireRecordingWorkflow(ws.session().redo() && ws.currentSong() == recorded
                                 && ws.session().currentRecording() == session,
                             "Redo did not restore the recorded Song and its original sources together.");

    // editPath leads to the published edit, so its song must equal the recorded one. The
    // interrupted takes were read from originalsPath, where the song had to equal the unchanged
    // source.
    auto reopened = loadRecordingProjectAsync(take->editPath);
    waitForRecordingCoordinator(
        ws, [&] { return futureIsReady(reopened); }, "The complete recorded recovery archive could not be reopened.");
    const RecordingProjectLoadResult result = reopened.get();
    requireRecordingWorkflow(result.song != nullptr && *result.song == recorded && result.session != nullptr
                                 && recordingGroupCount(*result.session) == 2
                                 && retainedAudioCount(*result.session) == 2 && retainedMidiCount(*result.session) == 1,
                             "The archived recording pair did not retain its audible music and editable originals.");
    run.lastTake = take;
}

} // namespace velmora::selfchecks
