/*
 * Drives a recording workspace through scripted input, so that checks can record takes without an
 * audio device. A phase opens a song on a workspace, assigns the track inputs, then pumps blocks
 * through the arrangement engine and collects captured MIDI after each block. Block times come
 * from one clock variable that the caller owns and the pumps advance. The take conditions read the
 * workspace's current take and job state, and the wait is handed a step that keeps the recording
 * moving. Failed requirements and missing controls surface as std::runtime_error.
 */
#include "selfchecks/recording/recording_workflow_support.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "desktop/recording/recording_workflow_support.h"
#include "desktop/workspace/projects/project_storage.h"
#include "engine/live/live_engine.h"
#include "platform/files/paths.h"
#include "recording_rules/track_audio_input.h"
#include "selfchecks/recording/recording_panel_controls.h"

namespace velmora::selfchecks {

using desktop::Workspace;

void logRecordingWorkflowPhase(std::ostream& out, const char* phase)
{
    // std::endl also flushes, so the last phase begun is already in the log if the process dies
    // inside it.
    out << "Recording workflow: " << phase << std::endl;
}

void requireRecordingWorkflow(bool condition, const char* sentence)
{
    // The exception copies the sentence, and its unwinding still runs guards such as
    // RecordingFolderGuard.
    if (!condition)
        throw std::runtime_error(sentence);
}

template <typename Control>
Control& recordingWorkflowControl(juce::Component& root, const juce::String& title)
{
    // The cast gives null both for a name that is not found and for a component of another kind,
    // so both end in the same sentence below.
    if (auto* control = dynamic_cast<Control*>(findComponentNamed(root, title)))
        return *control;
    throw std::runtime_error(("Recording workflow is missing its accessible control: " + title).toStdString());
}

// The template body lives in this file, so callers elsewhere link only against these three
// instantiations. Another control type needs a line here and a matching extern line in the header.
template juce::Button& recordingWorkflowControl<juce::Button>(juce::Component&, const juce::String&);
template juce::ComboBox& recordingWorkflowControl<juce::ComboBox>(juce::Component&, const juce::String&);
template juce::TextEditor& recordingWorkflowControl<juce::TextEditor>(juce::Component&, const juce::String&);

RecordingFolderGuard::~RecordingFolderGuard()
{
    std::error_code ignored;
    // The plain path is the fallback: if the extended form cannot be built, removal still goes
    // ahead with this one. Nothing may throw out of a destructor during unwinding, hence the catch
    // and the error_code overload.
    std::filesystem::path target = folder;
    try {
        target = extendedWindowsPath(folder);
    } catch (const std::exception&) {}
    std::filesystem::remove_all(target, ignored);
}

// Uses the same counter and unit as nowSeconds(), so the two can be compared. With an offset of
// 0.5 the clock starts half a second ahead, and pumpSyntheticInput keeps to it until the counter
// catches up.
double recordingCheckClockStart(double offset)
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001 + offset;
}

namespace {
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// Splits a frame count into full blocks and a remainder: 600 frames become 256, 256 and 88. Zero
// or a negative count calls nothing.
void forEachBlock(int frames, const std::function<void(int)>& block)
{
    while (frames > 0) {
        const int length = std::min(frames, recordingWorkflowMaxBlock);
        block(length);
        frames -= length;
    }
}
} // namespace

void RecordingCheckPumps::playSyntheticNote(int pitch)
{
    // The lead-in and the gap put rendered time before the note and between its on and off. The
    // three pumps add up to 320 frames, or 0.04 seconds at 8,000 Hz.
    pumpSyntheticInput(64);
    w->live().noteOn(pitch, 100);
    pumpSyntheticInput(128);
    w->live().noteOff(pitch);
    pumpSyntheticInput(128);
}

void RecordingCheckPumps::pumpSyntheticInput(int frames)
{
    const std::array<const float*, 2> inputs{buffers->inputA.data(), buffers->inputB.data()};
    // Taking the later of clock and counter lets the clock catch up with real time but never step
    // back. A full block then adds 256 / 8,000 = 0.032 seconds, so a long pump can run ahead of
    // the counter.
    forEachBlock(frames, [&](int length) {
        *clock = std::max(*clock, nowSeconds());
        w->arrangementEngine().processSyntheticInput(inputs.data(), 2, buffers->outputLeft.data(),
                                                     buffers->outputRight.data(), length, *clock);
        *clock += length / recordingWorkflowRate;
        w->live().collectCapturedMidi();
    });
}

void RecordingCheckPumps::runSyntheticBlocks(int frames, bool withAudio)
{
    const std::array<const float*, 1> inputs{buffers->inputA.data()};
    desktop::pumpRecordingInput(frames, *clock, [&](int length, double time) {
        // Without audio the channel pointer and the count change together: null goes with 0
        // channels, never with 1.
        w->arrangementEngine().processSyntheticInput(withAudio ? inputs.data() : nullptr, withAudio ? 1 : 0,
                                                     buffers->outputLeft.data(), buffers->outputRight.data(), length,
                                                     time);
        w->live().collectCapturedMidi();
    });
}

void RecordingCheckPumps::renderSilentBlock()
{
    desktop::stepRecordingClock(*clock, [&](int frames, double time) {
        w->arrangementEngine().processDeterministicAt(buffers->outputLeft.data(), buffers->outputRight.data(), frames,
                                                      time);
        w->live().collectCapturedMidi();
    });
}

// The order matters to callers: inputs are reset near the end, so assignments belong after this
// call, not before it. The engine is loaded last, with the same song the session holds.
void openRecordingCheckSong(Workspace& workspace, const Song& song, int selectedTrack)
{
    workspace.stopRefreshTimer();
    workspace.session().open(song, std::nullopt, false, nullptr, nullptr);
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = selectedTrack;
    workspace.select(selection);
    workspace.refresh();
    workspace.resetTrackInputs();
    workspace.arrangementEngine().load(song, false, recordingWorkflowRate);
}

std::unique_ptr<Workspace> makeFreshRecordingWorkspace(const Song& song, int selectedTrack)
{
    auto workspace = std::make_unique<Workspace>(true);
    workspace->stopRefreshTimer();
    openRecordingCheckSong(*workspace, song, selectedTrack);
    return workspace;
}

// Works on a copy and only ever shortens it. A count at or above the fixture's leaves all tracks
// in place, so no blank tracks are added.
Song recordingSongWithTracks(const Song& fixture, std::size_t trackCount)
{
    Song song = fixture;
    if (song.tracks.size() > trackCount)
        song.tracks.resize(trackCount);
    return song;
}

MidiInputAssignment recordedKeyboardInput()
{
    MidiInputAssignment input;
    input.armed = true;
    input.source = MidiInputSource::ComputerKeyboard;
    input.channel = 0;
    input.monitoring = InputMonitoringMode::Auto;
    return input;
}

AudioInputAssignment recordedMonoInput()
{
    AudioInputAssignment input;
    input.armed = true;
    input.monitoring = InputMonitoringMode::Off;
    input.interface = syntheticRecordingIdentity;
    input.firstChannel = 2;
    // -1 stands for no second channel, which makes this a mono input.
    input.secondChannel = -1;
    return input;
}

// Builds on the mono assignment, so arming, monitoring and interface stay the same for both. The
// first channel, 7, carries input B (-0.25) and the second, 2, carries input A (0.125), so swapped
// sides show up in the samples.
AudioInputAssignment recordedStereoInput()
{
    AudioInputAssignment input = recordedMonoInput();
    input.firstChannel = 7; // a descending pair records like any other
    input.secondChannel = 2;
    return input;
}

void assignMidiInput(Workspace& workspace, const std::string& trackId, const MidiInputAssignment& input)
{
    validateMidiInputAssignment(workspace.trackInputs.midi, workspace.session().document(),
                                workspace.session().identity(), trackId, input);
}

void assignAudioInput(Workspace& workspace, const std::string& trackId, const AudioInputAssignment& input)
{
    // The generation moves on only when the setter returns true; otherwise the counter keeps its
    // value.
    if (setTrackAudioInput(workspace.trackInputs.audio, workspace.session().document(), workspace.session().identity(),
                           trackId, input))
        ++workspace.audioInputGeneration;
}

void assignRecordingInputs(Workspace& workspace, const RecordingInputChoice& choice, bool routeArmed)
{
    if (choice.keyboard)
        assignMidiInput(workspace, "recording-test-midi", recordedKeyboardInput());
    if (choice.mono)
        assignAudioInput(workspace, "recording-test-mono", recordedMonoInput());
    if (choice.stereo)
        assignAudioInput(workspace, "recording-test-stereo", recordedStereoInput());
    // Applied once after all the choices, rather than once per track.
    workspace.applyTrackInputs(false, routeArmed);
}

void chooseCountIn(Workspace& workspace, int itemId)
{
    juce::ComboBox* box = workspace.transportControls.countIn;
    if (box == nullptr)
        throw std::runtime_error("Recording workflow is missing its accessible control: Count-in");
    // No change handler runs; the choice is just the selected id left on the box.
    box->setSelectedId(itemId, juce::dontSendNotification);
}

const desktop::TrackRecording* runningTake(Workspace& workspace)
{
    return workspace.trackRecording.get();
}

bool takeIsCapturing(Workspace& workspace)
{
    const auto* take = runningTake(workspace);
    return take != nullptr && takePhaseOf(*take) == TakePhase::capturing;
}

bool noTakeRunning(Workspace& workspace)
{
    return runningTake(workspace) == nullptr;
}

bool recordingIsIdle(Workspace& workspace)
{
    return noTakeRunning(workspace) && !workspace.isJobRunning();
}

// The phase alone is not enough: a captured take with a job still running gives false. Unlike
// recordingIsIdle, this needs a take to exist.
bool takeIsCapturedAndNotBusy(Workspace& workspace)
{
    const auto* take = runningTake(workspace);
    return take != nullptr && takePhaseOf(*take) == TakePhase::captured && !workspace.isJobRunning();
}

bool takeIsPublishing(Workspace& workspace)
{
    const auto* take = runningTake(workspace);
    return take != nullptr && takePhaseOf(*take) == TakePhase::publishing;
}

bool workspaceNotBusy(Workspace& workspace)
{
    return !workspace.isJobRunning();
}

void waitForRecordingCondition(Workspace& workspace, const std::function<bool()>& condition, const std::string& failure)
{
    // The wait gets a step that collects MIDI before it polls the take. Both lambdas hold the
    // workspace by reference, so it must outlive the wait.
    desktop::waitForRecordingCondition(
        condition, juce::String::fromUTF8(failure.c_str()),
        [&workspace] {
            workspace.live().collectCapturedMidi();
            workspace.pollTrackRecording();
        },
        [&workspace] { return workspace.statusLine().getText(); });
}

std::future<RecordingProjectLoadResult> loadRecordingProjectAsync(const std::filesystem::path& project)
{
    // The folder is looked up on the calling thread, and the task gets its own copies of both
    // paths. A load error is rethrown by get(), and destroying the unfinished future blocks until
    // the load ends.
    const std::filesystem::path storage = desktop::recordingWorkspaceDirectory(true);
    return std::async(std::launch::async,
                      [project, storage] { return loadRecordingProject(project, storage, RecordingStorageOptions{}); });
}

// This count and the two below turn a missing part into 0, so they can be compared before anything
// is recorded; 0 does not tell missing from empty.
std::size_t recordingGroupCount(const RecordingSessionState& session)
{
    return session.state ? session.state->groups.size() : 0;
}

std::size_t retainedAudioCount(const RecordingSessionState& session)
{
    return session.resources != nullptr ? session.resources->audioOriginals.size() : 0;
}

std::size_t retainedMidiCount(const RecordingSessionState& session)
{
    return session.resources != nullptr ? session.resources->midiOriginals.size() : 0;
}

desktop::RecordingTakeEditorPanel* recordingTakeEditor(Workspace& workspace)
{
    // Null has two causes: no editor window, or a window whose content is another kind of
    // component.
    desktop::RecordingWindow* window = workspace.recordingTakeEditorWindow();
    return window != nullptr ? dynamic_cast<desktop::RecordingTakeEditorPanel*>(window->getContentComponent())
                             : nullptr;
}

RecordingWorkflowRun::RecordingWorkflowRun(std::ostream& output) : out(output), fixture(makeRecordingWorkflowSong()) {}

RecordingWorkflowRun::~RecordingWorkflowRun()
{
    // The window goes first: it shows the workspace without owning it.
    if (window != nullptr)
        window->clearContentComponent();
    // Both resets are harmless when openFirstWorkspace was never called.
    window.reset();
    first.reset();
}

Workspace& RecordingWorkflowRun::openFirstWorkspace()
{
    first = std::make_unique<Workspace>(true);
    first->stopRefreshTimer();
    window = std::make_unique<juce::DocumentWindow>("Velmora recording controls", juce::Colours::black, 0);
    // The window neither owns the workspace nor takes its size from it, so setSize below decides
    // the layout. No song is open yet; openRecordingCheckSong does that.
    window->setContentNonOwned(first.get(), false);
    window->addToDesktop();
    window->setSize(1280, 800);
    window->setVisible(true);
    return *first;
}

void RecordingWorkflowRun::logPhase(const char* phase) const
{
    logRecordingWorkflowPhase(out, phase);
}

// Prints fixed text and tests nothing, so it belongs after the last phase, where an earlier
// failure has already thrown.
void writeRecordingWorkflowSummary(std::ostream& out)
{
    out << "Recording coordinator passed: synthetic mixed mono/stereo/MIDI, silent armed audio, count-in "
           "cancel/retry retirement, cancelled publication retention, paired archive reopen and one Undo/Redo."
        << std::endl;
    out << "Punch/loop and comp workflow passed: automatic punch-out, complete linked loop passes, held MIDI notes, "
           "earlier audio/MIDI comp application, cancellation, retained sources and paired Undo/Redo."
        << std::endl;
    out << "Recovery and comp regressions passed: failed archive retry, retained originals, MIDI route restoration, "
           "clean Solo refresh, preserved stale drafts, three full four-bar passes through Setup, comp selection and "
           "archive reopen."
        << std::endl;
}

} // namespace velmora::selfchecks
