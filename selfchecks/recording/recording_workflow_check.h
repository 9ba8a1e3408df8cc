#pragma once

// The recording workflow check: armed-track recording as a user meets it in the
// desktop, driven from a synthetic audio interface at 8,000 Hz without hardware.
// This file holds what every phase shares (the fixture song, the synthetic interface,
// the take phases and the coordinator wait) and the phases built so far. Message
// thread; the first difference throws std::runtime_error with its sentence.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace velmora {
struct Song;
}

namespace velmora::desktop {
class Workspace;
struct TrackRecording;
} // namespace velmora::desktop

namespace velmora::selfchecks {

// The state of the workspace's running take as the phases read it; the values are
// those the take coordinator writes.
enum class TakePhase : std::int32_t {
    preparing = 0, // or counting in before storage is asked for
    preparingStorage = 1,
    capturing = 2, // a count-in may still be playing
    stopping = 3,
    cancellingCountIn = 4,
    captured = 5, // waiting for publication or recovery
    publishing = 6,
    savingRecovery = 7,
};

TakePhase takePhaseOf(const desktop::TrackRecording& take) noexcept;

// The fixture song: 120 BPM, one four-bar "Verse" and the tracks "Recorded keyboard"
// (MIDI), "Recorded mono" and "Recorded stereo" (audio). Proven serializable.
Song makeRecordingWorkflowSong();

inline constexpr const char* syntheticRecordingName = "Synthetic recording interface";
inline constexpr const char* syntheticRecordingIdentity = "synthetic:recording";
inline constexpr double recordingWorkflowRate = 8000.0;
inline constexpr int recordingWorkflowMaxBlock = 256;

// The synthetic interface as the input menus list it: eight inputs "Input 1" … "Input 8".
struct SyntheticRecordingInterface {
    std::vector<std::int32_t> channels{2, 7}; // enabled physical inputs, ascending
    std::int32_t inputLatency = 5;
    std::int32_t outputLatency = 7;
};

// Gives the workspace's loaded engine the interface's topology and makes it the
// workspace's known audio interface and input device, so the input menus and
// applyTrackInputs accept it. The workspace re-applies the channels with zero latencies
// whenever it routes inputs; a phase that needs the latencies installs again afterwards.
void installSyntheticRecordingInterface(desktop::Workspace& workspace,
                                        const SyntheticRecordingInterface& interface = {});

// Prepares a self-check workspace for a phase: the refresh timer stopped (only the
// waits advance the take), `song` open as an unsaved document without recording state,
// the first track selected, the engine loaded off-device at 8,000 Hz, the interface in.
void openRecordingWorkflowSong(desktop::Workspace& workspace, const Song& song,
                               const SyntheticRecordingInterface& interface = {});

// How long the coordinator wait runs and what it reads as time; tests shorten it.
struct RecordingWaitLimits {
    std::chrono::milliseconds limit{20000};
    int sliceMilliseconds = 2;
    std::function<std::chrono::steady_clock::time_point()> now; // empty: the steady clock
};

// The diagnostics after " Status: ": the status line, the running take's phase,
// failure and worker texts, then the audio capture and MIDI recording flags.
std::string recordingCoordinatorStatus(desktop::Workspace& workspace);

// Turns the message loop in slices, collecting captured MIDI and polling the take after
// each, until the condition holds; when the limit passes, the condition is tried once
// more, then "<failure> Status: <recordingCoordinatorStatus>" is thrown.
void waitForRecordingCoordinator(desktop::Workspace& workspace, const std::function<bool()>& condition,
                                 const std::string& failure, const RecordingWaitLimits& limits = {});

// Archive destinations keep the caller's spelling of a folder path of 300+ characters
// with a non-ASCII component, and never replace a file standing where a folder must go.
void checkPortableArchivePaths(std::ostream& out);

// Every phase in order, each announced with "Recording workflow: <phase>", then the
// three summary lines; the phases are in recording_workflow_support.h.
void recordingWorkflowSmokeTest(std::ostream& out);

} // namespace velmora::selfchecks
