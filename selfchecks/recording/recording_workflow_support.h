#pragma once

// What the phases of the recording workflow check share beyond the fixture song and the
// coordinator wait: the input buffers A and B and the check clock, the three pumps that
// render blocks at 8,000 Hz, fresh self-check workspaces, the track input assignments,
// the count-in choice, the take conditions the waits read, asynchronous archive reads,
// the first workspace with its window, and the join of every phase. Message thread.

#include <array>
#include <functional>
#include <future>
#include <iosfwd>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/takes/windows/take_editor_panel.h"
#include "desktop/workspace/workspace.h"
#include "document/recording_session_state.h"
#include "model/song.h"
#include "recording_project/recording_project_load.h"
#include "recording_rules/track_input_rules.h"
#include "selfchecks/recording/recording_workflow_check.h"
#include "selfchecks/workspace/inline_takes_check.h"
#include "selfchecks/workspace/record_arm_check.h"

namespace velmora::selfchecks {

// ---- Sentences and controls ----

// "Recording workflow: <phase>" and a line break.
void logRecordingWorkflowPhase(std::ostream& out, const char* phase);

// Throws the sentence when the condition does not hold.
void requireRecordingWorkflow(bool condition, const char* sentence);

// The root or its first descendant (pre-order) whose name is `title`, of the kind asked;
// "Recording workflow is missing its accessible control: <title>" otherwise.
template <typename Control>
Control& recordingWorkflowControl(juce::Component& root, const juce::String& title);
extern template juce::Button& recordingWorkflowControl<juce::Button>(juce::Component&, const juce::String&);
extern template juce::ComboBox& recordingWorkflowControl<juce::ComboBox>(juce::Component&, const juce::String&);
extern template juce::TextEditor& recordingWorkflowControl<juce::TextEditor>(juce::Component&, const juce::String&);

// Removes a phase's temporary folder (through its extended-length form) however the
// phase ends; the removal's own errors never hide the phase's result.
class RecordingFolderGuard {
public:
    explicit RecordingFolderGuard(std::filesystem::path folder) : folder(std::move(folder)) {}
    ~RecordingFolderGuard();
    RecordingFolderGuard(const RecordingFolderGuard&) = delete;
    RecordingFolderGuard& operator=(const RecordingFolderGuard&) = delete;

private:
    std::filesystem::path folder;
};

// ---- Inputs and clock ----

inline constexpr float recordingInputA = 0.125f; // the first enabled channel (physical 2)
inline constexpr float recordingInputB = -0.25f; // the second enabled channel (physical 7)

// The four 256-sample buffers every block renders with: inputs A and B, and the two
// outputs the engine mixes into (never read by the check).
struct RecordingCheckBuffers {
    std::array<float, recordingWorkflowMaxBlock> inputA{};
    std::array<float, recordingWorkflowMaxBlock> inputB{};
    std::array<float, recordingWorkflowMaxBlock> outputLeft{};
    std::array<float, recordingWorkflowMaxBlock> outputRight{};

    RecordingCheckBuffers() { fill(recordingInputA, recordingInputB); }
    void fill(float a, float b)
    {
        inputA.fill(a);
        inputB.fill(b);
    }
};

// The high-resolution counter in seconds, plus `offset`: where a phase starts its clock.
double recordingCheckClockStart(double offset = 0.0);

// Renders blocks of at most 256 frames on one workspace's engine with the buffers and
// the clock it is given; each block moves the clock on by frames / 8,000 and then
// collects the captured MIDI, as a live session would.
class RecordingCheckPumps {
public:
    RecordingCheckPumps(desktop::Workspace& workspace, RecordingCheckBuffers& buffers, double& clock)
        : w(&workspace), buffers(&buffers), clock(&clock)
    {}

    // Inputs A and B; each block at the later of the counter and the clock.
    void pumpSyntheticInput(int frames);
    // Input A alone when `withAudio`, else no input; each block at the clock.
    void runSyntheticBlocks(int frames, bool withAudio);
    // 64 frames without input at the later of the counter and the clock.
    void renderSilentBlock();
    // One played note inside synthetic input: 64 frames, `pitch` on at velocity 100,
    // 128 frames, its note off, 128 frames.
    void playSyntheticNote(int pitch);

private:
    desktop::Workspace* w;
    RecordingCheckBuffers* buffers;
    double* clock;
};

// ---- Workspaces ----

// A self-check workspace with its timer stopped at once, so only the check's waits
// advance the take: `song` open as an unsaved document without recording state, track
// `selectedTrack` selected, refreshed, the input assignments reset for the document, and
// the engine loaded off-device at 8,000 Hz. The synthetic interface is not installed yet.
std::unique_ptr<desktop::Workspace> makeFreshRecordingWorkspace(const Song& song, int selectedTrack = 0);

// The same steps on an existing workspace (the first workspace of the check).
void openRecordingCheckSong(desktop::Workspace& workspace, const Song& song, int selectedTrack = 0);

// The fixture song with only its first `trackCount` tracks.
Song recordingSongWithTracks(const Song& fixture, std::size_t trackCount);

// ---- Track inputs ----

// The three assignments of the fixture's tracks.
MidiInputAssignment recordedKeyboardInput(); // armed, computer keys only, All, Auto
AudioInputAssignment recordedMonoInput(); // armed, Off, synthetic interface, channel 2
AudioInputAssignment recordedStereoInput(); // armed, Off, synthetic interface, 7 then 2

void assignMidiInput(desktop::Workspace& workspace, const std::string& trackId, const MidiInputAssignment& input);
void assignAudioInput(desktop::Workspace& workspace, const std::string& trackId, const AudioInputAssignment& input);

struct RecordingInputChoice {
    bool keyboard = true;
    bool mono = true;
    bool stereo = true;
};
// Stores the chosen assignments of "Recorded keyboard", "Recorded mono" and "Recorded
// stereo" and applies them without a device rescan; `routeArmed` false for MIDI-only
// phases.
void assignRecordingInputs(desktop::Workspace& workspace, const RecordingInputChoice& choice, bool routeArmed);

// ---- Count-in ----

inline constexpr int countInOffId = 1; // "Count-in: off"
inline constexpr int countInOneBarId = 2; // "Count-in: 1 bar"
// Selects the item on the workspace's count-in box without notification.
void chooseCountIn(desktop::Workspace& workspace, int itemId);

// ---- The take as the conditions read it ----

// The running take, or null.
const desktop::TrackRecording* runningTake(desktop::Workspace& workspace);
bool takeIsCapturing(desktop::Workspace& workspace);
bool noTakeRunning(desktop::Workspace& workspace);
bool recordingIsIdle(desktop::Workspace& workspace);
bool takeIsCapturedAndNotBusy(desktop::Workspace& workspace);
bool takeIsPublishing(desktop::Workspace& workspace);
bool workspaceNotBusy(desktop::Workspace& workspace);

template <typename Value>
bool futureIsReady(const std::future<Value>& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The shorter wait: the coordinator's loop and limit, failing with the status line only.
void waitForRecordingCondition(desktop::Workspace& workspace, const std::function<bool()>& condition,
                               const std::string& failure);

// Opens a recording project on its own thread against the isolated recording folder.
std::future<RecordingProjectLoadResult> loadRecordingProjectAsync(const std::filesystem::path& project);

// What a recording session holds: its take groups, retained audio originals and
// retained MIDI capsules (0 for a missing part).
std::size_t recordingGroupCount(const RecordingSessionState& session);
std::size_t retainedAudioCount(const RecordingSessionState& session);
std::size_t retainedMidiCount(const RecordingSessionState& session);

// The "Take Lanes & Comp" editor the workspace holds (shown or hidden), or null.
desktop::RecordingTakeEditorPanel* recordingTakeEditor(desktop::Workspace& workspace);

// ---- The check's shared state and its phases ----

// What lives across phases: the fixture song, the synthetic interface, the buffers and
// clock of the first workspace, the first workspace in its window, and the take the
// recovery phases reuse.
struct RecordingWorkflowRun {
    explicit RecordingWorkflowRun(std::ostream& output);
    ~RecordingWorkflowRun();
    RecordingWorkflowRun(const RecordingWorkflowRun&) = delete;
    RecordingWorkflowRun& operator=(const RecordingWorkflowRun&) = delete;

    std::ostream& out;
    const Song fixture; // the unchanged reference of every comparison
    SyntheticRecordingInterface interface;
    RecordingCheckBuffers buffers;
    double clock = 0.0; // the first workspace's check clock
    std::unique_ptr<desktop::Workspace> first;
    std::unique_ptr<juce::DocumentWindow> window; // shows `first`, not owning it
    std::shared_ptr<desktop::TrackRecording> lastTake; // the retried take of phase 3

    // Creates the first workspace and its window "Velmora recording controls".
    desktop::Workspace& openFirstWorkspace();
    RecordingCheckPumps firstPumps() { return RecordingCheckPumps(*first, buffers, clock); }
    // "Recording workflow: <phase>".
    void logPhase(const char* phase) const;
};

// Phases 2 and 3 (recording_workflow_capture.cpp).
void runMixedInputsPhase(RecordingWorkflowRun& run);
void runCountedGraphLossPhase(RecordingWorkflowRun& run);
// Phases 4 to 6 (recording_workflow_recovery.cpp).
void runCompRefreshPhase(RecordingWorkflowRun& run);
void runFailedRecoverySavePhase(RecordingWorkflowRun& run);
void runEmptyFailedTakePhase(RecordingWorkflowRun& run);
// Phases 7 and 8 (loop false, then true) and phase 9 with the linear MIDI phase
// (recording_workflow_loops.cpp). Each logs its own progress line.
void runPunchLoopCheck(RecordingWorkflowRun& run, bool loop);
void runThreeFullPassesPhase(RecordingWorkflowRun& run);

// The three lines after the last phase.
void writeRecordingWorkflowSummary(std::ostream& out);

} // namespace velmora::selfchecks
