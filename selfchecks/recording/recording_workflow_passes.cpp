// The recording workflow's last phases: a four-bar loop recorded three times through
// the settings of "Recording Setup" keeps each pass's own audio; choosing pass 1 for the
// whole phrase after an unrelated Solo change replaces the audible pass 3 as one Undo
// step; the archive reopens with all three passes. Then a linear MIDI take with a held
// note ends and publishes by itself at the song end.

#include "selfchecks/recording/recording_workflow_support.h"

#include <cmath>
#include <future>
#include <optional>
#include <stdexcept>

#include "selfchecks/recording/recording_panel_controls.h"
#include "selfchecks/recording/pass_sample_reads.h"
#include "selfchecks/self_check_environment.h"

namespace velmora::selfchecks {

namespace {

using desktop::RecordingTakeEditorPanel;
using desktop::Workspace;

// Counted in ticks: the loop is 0 to 15,360, each pass must report exactly that span, and
// secondsAtTick turns it into the frames to feed per pass.
constexpr std::int64_t fourBars = 15'360;
// Far smaller than the 0.125 step between the levels fed to neighbouring passes, so rounding is
// forgiven but a sample from the wrong pass is not.
constexpr double sampleTolerance = 0.00001;

// Widens the sample to double before subtracting. A NaN sample fails, because its comparison is
// false.
bool near(float value, double expected)
{
    return std::abs(static_cast<double>(value) - expected) <= sampleTolerance;
}

// Compares the retained audio originals entry by entry, key and value, in iteration order.
// chooseFirstPass uses it to show that applying a comp drops or swaps none of the recorded
// sources.
bool sameAudioOriginals(const RecordingSessionState& a, const RecordingSessionState& b)
{
    // Two sessions without resources also count as different, so a check cannot pass just because
    // both sides lost their originals.
    if (a.resources == nullptr || b.resources == nullptr)
        return false;
    const auto& x = a.resources->audioOriginals;
    const auto& y = b.resources->audioOriginals;
    // The size test has to come first: this form of std::equal takes no end for y and would read
    // past it if y were shorter.
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
               return p.first == q.first && p.second == q.second;
           });
}

// Runs the handler directly and synchronously, without looking at the enabled state, so callers
// test isEnabled() themselves where it matters. A button with no handler does nothing, which the
// state check after the click then reports.
void click(juce::Button& button)
{
    if (button.onClick)
        button.onClick();
}

// Loop on through the transport, three passes through Recording Setup.
void setUpThreePasses(Workspace& ws)
{
    juce::Button* loop = ws.transportControls.loop;
    requireRecordingWorkflow(loop != nullptr, "Recording workflow is missing its accessible control: Loop");
    // The toggle is set silently so that the handler runs once, through click, and already sees
    // the new state.
    loop->setToggleState(true, juce::dontSendNotification);
    click(*loop);

    ws.showRecordingSetup();
    desktop::RecordingWindow* window = ws.recordingSetupWindow();
    // Folds a window that was not created and a window without content into one null, so a single
    // requirement covers both.
    juce::Component* content = window != nullptr ? window->getContentComponent() : nullptr;
    requireRecordingWorkflow(content != nullptr,
                             "Recording workflow is missing its accessible control: Recording Setup");
    // The fault plants the old separate switch, proving the lookup would report it.
    juce::ToggleButton planted("Keep loop recording passes");
    if (selfCheckFault("workflow.keep-loop-switch")) {
        planted.setName("Keep loop recording passes");
        content->addChildComponent(planted);
    }
    // The result is stored while the planted switch is still a child; the requirement waits until
    // the switch has been taken out again.
    const bool separateSwitch = findComponentNamed(*content, "Keep loop recording passes") != nullptr;
    // Harmless when nothing was planted, since JUCE ignores a component that is not a child. The
    // switch is a local variable and should not stay attached to content that outlives this
    // function.
    content->removeChildComponent(&planted);
    requireRecordingWorkflow(!separateSwitch, "Recording Setup still exposes a separate loop switch.");

    juce::TextEditor& passes =
        recordingWorkflowControl<juce::TextEditor>(*content, "Maximum recording passes, 1 through 256");
    // setText is told not to notify, and the handler is called by hand instead, so the new pass
    // limit has been handled before the Apply button's state is read below.
    passes.setText("3", false);
    if (passes.onTextChange)
        passes.onTextChange();
    juce::Button& apply = recordingWorkflowControl<juce::Button>(*content, "Apply recording setup");
    requireRecordingWorkflow(apply.isEnabled(), "Three-pass loop setup is not applicable.");
    click(apply);
    // The window is still dereferenced after Apply, so applying has to hide it and not destroy it.
    // Punch must be off, as this take is bounded by the loop and the pass limit alone.
    requireRecordingWorkflow(ws.recordingSettings.loop && !ws.recordingSettings.punch
                                 && ws.recordingSettings.passLimit == 3 && !window->isVisible(),
                             "Applying Recording Setup lost the producer's three-pass configuration.");
}

// Checks the metadata first, then the sound itself, because correct windows could still point at
// repeated audio. passFrames is the length of one loop pass in frames.
void checkPassAudio(Workspace& ws, const desktop::TrackRecording& take, std::int64_t passFrames)
{
    for (std::size_t i = 0; i < take.audioPasses.size(); ++i) {
        const RecordedAudioPass& pass = take.audioPasses[i];
        // The passes share the same ticks, as the loop replays them, and differ in where they sit
        // in the source: with F frames per pass, the offsets are 0, F and 2F.
        requireRecordingWorkflow(pass.passIndex == i && pass.complete && pass.startTick == 0 && pass.endTick == fourBars
                                     && pass.length == passFrames
                                     && pass.sourceOffset == passFrames * static_cast<std::int64_t>(i),
                                 "A three-pass recording lost a full pass or changed its source window.");
    }
    // std::async copies the pass list for the worker. The explicit launch policy starts the read
    // at once; a deferred task would not run until something waited on its future, while the code
    // below polls for readiness.
    auto read = std::async(std::launch::async, readMidPassSamples, take.audioPasses);
    waitForRecordingCondition(
        ws, [&] { return futureIsReady(read); }, "The original loop-pass PCM could not be read.");
    const std::vector<float> samples = read.get();
    // A wrong sample count makes this false and skips the loop. Otherwise the samples must be
    // 0.125, 0.25 and 0.375, the levels fed in by runThreeFullPassesPhase; if pass 2 repeated pass
    // 1, it would read 0.125 and fail.
    bool own = samples.size() == 3;
    for (std::size_t i = 0; own && i < samples.size(); ++i)
        own = near(samples[i], (static_cast<double>(i) + 1.0) * 0.125);
    requireRecordingWorkflow(own,
                             "Loop-pass metadata survived but a pass's actual recorded PCM was repeated or changed.");
}

// Drives the take editor through its own controls: open, solo a track from outside, choose pass 1,
// apply, then undo and redo. recorded is the session as it was published, kept as the reference
// for the originals.
void chooseFirstPass(Workspace& ws, const RecordingSessionStatePointer& recorded)
{
    // The fault opens the song without its recording state, which the opening refuses.
    if (selfCheckFault("passes.editor-without-takes"))
        ws.session().open(ws.currentSong(), std::nullopt, false, nullptr, nullptr);
    // The opening itself, not the timeline's guarded action: its refusal ends the check.
    ws.openRecordingTakeEditor("");
    RecordingTakeEditorPanel* panel = recordingTakeEditor(ws);
    requireRecordingWorkflow(panel != nullptr, "Three-pass recording has no Take Lanes & Comp panel.");
    juce::ComboBox& group = recordingWorkflowControl<juce::ComboBox>(*panel, "Recorded take group");
    juce::ComboBox& pass =
        recordingWorkflowControl<juce::ComboBox>(*panel, "Pass for selected phrase, or explicit silence");
    // Four choices are the three passes plus explicit silence. Id 3 must be preselected, because
    // the last pass is the audible one until a comp says otherwise.
    requireRecordingWorkflow(group.getText().contains("Recorded mono") && group.getText().contains("3 passes")
                                 && pass.getNumItems() == 4 && pass.getSelectedId() == 3,
                             "The three-pass result is hidden behind an older group or missing pass choices.");

    // An outside commit makes the editor's context outdated although no take has changed. After
    // the refresh the comp controls have to be usable again, since the editor holds no draft to
    // protect.
    Song soloed = ws.currentSong();
    soloed.tracks.front().soloed = true;
    ws.session().commit(std::move(soloed), ws.session().beginEdit(), "");
    ws.refreshRecordingTakeEditor();
    requireRecordingWorkflow(
        recordingWorkflowControl<juce::TextEditor>(*panel, "Phrase start relative to recording").isEnabled(),
        "Soloing the three-pass recording disables its untouched comp controls.");

    // The synchronous notification lets the panel react to the new selection before the button's
    // enabled state is read.
    pass.setSelectedId(1, juce::sendNotificationSync);
    juce::Button& choose = recordingWorkflowControl<juce::Button>(*panel, "Choose pass for phrase");
    requireRecordingWorkflow(choose.isEnabled(), "The first loop pass cannot be chosen.");
    click(choose);

    // Taken after the solo edit and just before Apply, so any difference found later comes from
    // the comp alone, and one Undo has to lead back to exactly this song.
    const Song before = ws.currentSong();
    juce::Button& apply = recordingWorkflowControl<juce::Button>(*panel, "Apply comp to project");
    requireRecordingWorkflow(apply.isEnabled(), "The first pass cannot be applied after solo.");
    click(apply);
    waitForRecordingCondition(
        ws, [&] { return workspaceNotBusy(ws); }, "The chosen loop pass did not finish comp preparation.");

    const Song after = ws.currentSong();
    const RecordingSessionStatePointer applied = ws.session().currentRecording();
    // Borrows from applied, which stays in scope for as long as the pointer is used.
    const RecordingState* state = applied != nullptr && applied->state ? &*applied->state : nullptr;
    // Matches by pass id: the first segment of the first comp must refer to the first pass of the
    // first group. The empty tests come before each front(), which is undefined on an empty
    // container.
    const bool firstPass = state != nullptr && !state->comps.empty() && !state->comps.front().segments.empty()
        && !state->groups.empty() && !state->groups.front().passes.empty()
        && state->comps.front().segments.front().passId == state->groups.front().passes.front().id;
    // The order of the conditions matters: a non-null state implies a non-null applied, which is
    // dereferenced straight after.
    requireRecordingWorkflow(!(after == before) && state != nullptr && sameAudioOriginals(*applied, *recorded)
                                 && firstPass,
                             "Applying an earlier loop pass failed to change the result or retain all originals.");

    auto read = std::async(std::launch::async, readCompSamplePair, before, after);
    waitForRecordingCondition(
        ws, [&] { return futureIsReady(read); }, "The applied loop comp PCM could not be read.");
    const auto [audibleBefore, audibleAfter] = read.get();
    // Pass 3 was fed 3 × 0.125 = 0.375 and pass 1 was fed 0.125, so these two values show which
    // recording is heard before and after.
    requireRecordingWorkflow(near(audibleBefore, 0.375) && near(audibleAfter, 0.125),
                             "Choosing pass 1 did not replace the audible pass 3 PCM with the first recording.");
    // Evaluated left to right, so each comparison sees the session right after its own undo or
    // redo. Redo must bring back the very recording session that Apply published, not just an
    // equal song. The project is left with pass 1 applied.
    requireRecordingWorkflow(ws.session().undo() && ws.currentSong() == before && ws.session().redo()
                                 && ws.currentSong() == after && ws.session().currentRecording() == applied,
                             "The three-pass comp does not Undo/Redo as one paired edit.");
}

// Plays exactly the song's length into a take without a loop and sends no stop request, so the
// take has to end and publish by itself.
void runLinearMidiPhase(const RecordingWorkflowRun& run)
{
    Song song = recordingSongWithTracks(run.fixture, 1);
    song.sections.front().barCount = 1; // two seconds at 120 BPM
    const std::unique_ptr<Workspace> owned = makeFreshRecordingWorkspace(song, 0);
    Workspace& ws = *owned;
    assignRecordingInputs(ws, {true, false, false}, false);
    chooseCountIn(ws, countInOffId);

    ws.beginTrackRecording();
    waitForRecordingCondition(
        ws, [&] { return takeIsCapturing(ws); }, "Linear MIDI preparation did not finish.");
    const std::shared_ptr<desktop::TrackRecording> take = ws.trackRecording;
    // Its resolved end point is the song end.
    const std::int64_t end = song.lengthTicks();
    // Checked before any block is rendered, so a wrong end point is reported here and not as a
    // timeout later.
    requireRecordingWorkflow(take->bounds.stopAtRangeEnd && take->bounds.captureEnd == end,
                             "Linear MIDI did not request its resolved endpoint.");

    // Sent before the first block, so the note starts at tick 0 and its expected length is the
    // whole song.
    ws.live().noteOn(69, 100); // never released
    const int frames = static_cast<int>(std::lround(song.secondsAtTick(end) * recordingWorkflowRate));
    RecordingCheckBuffers buffers;
    double stamp = recordingCheckClockStart(0.01);
    for (int done = 0; done < frames;) {
        // The last block is cut short so that the total is exactly the song's frames: with a block
        // limit of 512, 1,000 frames would run as 512 and 488.
        const int length = std::min(frames - done, recordingWorkflowMaxBlock);
        // Stamps are in seconds. Taking the later of the running stamp and the real clock keeps
        // them from going backwards or falling behind real time.
        stamp = std::max(stamp, juce::Time::getMillisecondCounterHiRes() * 0.001);
        ws.arrangementEngine().processDeterministicAt(buffers.outputLeft.data(), buffers.outputRight.data(), length,
                                                      stamp);
        stamp += length / recordingWorkflowRate;
        ws.live().collectCapturedMidi();
        done += length;
    }
    waitForRecordingCondition(
        ws, [&] { return recordingIsIdle(ws); }, "Linear MIDI did not finish and publish automatically at song end.");

    // A note as long as the song shows that the unreleased key was closed at the end point and
    // neither dropped nor left open.
    const bool oneNote = take->midiTakes.size() == 1 && take->midiTakes[0].endTick == end
        && take->midiTakes[0].recorded.notes.size() == 1 && take->midiTakes[0].recorded.notes[0].lengthTicks == end;
    // The workspace is fresh, so an undo count of one means that publishing the take was a single
    // edit.
    requireRecordingWorkflow(ws.canEdit() && !ws.finishPending && ws.session().undoCount() == 1 && oneNote,
                             "Automatic MIDI completion left the workspace locked or damaged its held note.");
}

} // namespace

// The audio part sits in its own block, so its workspace and pumps are destroyed before
// runLinearMidiPhase builds another workspace.
void runThreeFullPassesPhase(RecordingWorkflowRun& run)
{
    run.logPhase("three full audio loop passes and comp selection");
    {
        Song song = recordingSongWithTracks(run.fixture, 2);
        song.tracks.erase(song.tracks.begin()); // "Recorded mono" alone
        song.loopRange = TimelineLoopRange{0, fourBars};
        const std::unique_ptr<Workspace> owned = makeFreshRecordingWorkspace(song, 0);
        Workspace& ws = *owned;
        SyntheticRecordingInterface single = run.interface;
        single.channels = {2};
        installSyntheticRecordingInterface(ws, single);
        assignRecordingInputs(ws, {false, true, false}, true);
        chooseCountIn(ws, countInOffId);
        setUpThreePasses(ws);

        ws.beginTrackRecording();
        waitForRecordingCondition(
            ws, [&] { return takeIsCapturing(ws); }, "Three-pass audio recording did not prepare.");
        // Shares ownership of the take, because the checks below still read its passes and paths
        // after the workspace has gone idle.
        const std::shared_ptr<desktop::TrackRecording> take = ws.trackRecording;

        RecordingCheckBuffers buffers;
        double clock = recordingCheckClockStart(0.001);
        RecordingCheckPumps pumps(ws, buffers, clock);
        const auto passFrames = static_cast<int>(std::lround(song.secondsAtTick(fourBars) * recordingWorkflowRate));
        for (int k = 1; k <= 3; ++k) {
            // A constant level marks each pass: 0.125, 0.25, then 0.375. One sample from the
            // middle of a pass is then enough to tell which pass it belongs to.
            buffers.inputA.fill(static_cast<float>(k) * 0.125f);
            // The last chunk is shortened so the level changes exactly at the loop boundary;
            // 10,000 frames would run as 4,096, 4,096 and 1,808. A full last chunk would carry one
            // pass's level into the next.
            for (int done = 0; done < passFrames; done += 4096) {
                pumps.runSyntheticBlocks(std::min(4096, passFrames - done), true);
                // Gives queued message-thread work a turn between chunks, as this loop would
                // otherwise hold that thread for the whole recording.
                juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
            }
        }
        buffers.inputA.fill(0.0f);
        // A few silent frames carry the engine past the end of the third pass. No stop is
        // requested, so the pass limit has to finish the take.
        pumps.runSyntheticBlocks(64, true);
        waitForRecordingCondition(
            ws, [&] { return recordingIsIdle(ws); }, "Three loop passes did not finish and publish automatically.");

        const RecordingSessionStatePointer recorded = ws.session().currentRecording();
        requireRecordingWorkflow(take->failureText.empty() && take->audioPasses.size() == 3 && recorded != nullptr
                                     && recordingGroupCount(*recorded) == 1
                                     && recorded->state->groups.front().passes.size() == 3,
                                 "Three captured loop passes did not reach the paired project state.");
        // The inline takes and the pass audio are checked on the take as published, before
        // chooseFirstPass changes the comp.
        inlineTakesSmokeTest(ws);
        checkPassAudio(ws, *take, passFrames);
        chooseFirstPass(ws, recorded);

        auto reopened = loadRecordingProjectAsync(take->editPath);
        waitForRecordingCondition(
            ws, [&] { return futureIsReady(reopened); }, "The three-pass archive could not be reopened.");
        const RecordingProjectLoadResult result = reopened.get();
        // One retained audio source for three passes is right: the passes are windows into the
        // same recording, told apart by their offsets.
        requireRecordingWorkflow(result.session != nullptr && recordingGroupCount(*result.session) == 1
                                     && result.session->state->groups.front().passes.size() == 3
                                     && retainedAudioCount(*result.session) == 1,
                                 "A saved/reopened three-pass recording lost original passes.");
    }
    runLinearMidiPhase(run);
}

} // namespace velmora::selfchecks
