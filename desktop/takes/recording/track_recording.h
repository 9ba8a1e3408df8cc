#pragma once

// The running armed-track take, from the press of Record to the moment its captured
// passes are handed to publication. One per workspace, shared with the jobs that work
// for it; only its cancel byte is written from both threads.
//
// States: 0 preparing, 1 preparing storage, 2 capturing (count-in and passes),
// 3 stopping, 4 cancelling before capture, 5 captured, 6 publishing, 7 saving for
// recovery.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/document_session.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/capture/audio_capture_data.h"
#include "engine/capture/audio_take_rules.h"
#include "engine/live/live_engine.h"
#include "recording_project/recording_project_save.h"
#include "recording_store/recording_settings.h"

namespace velmora {
struct AudioClip;
}

namespace velmora::desktop {

// One armed audio track, from its audio input assignment.
struct AudioRecordingDestination {
    std::string trackId;
    std::string interfaceName;
    std::int32_t firstChannel = 0;
    std::int32_t secondChannel = -1; // -1: mono
};

struct TrackRecording {
    std::int32_t state = 0;
    std::optional<EditContext> startContext; // with the base snapshot
    RecordingBounds bounds;
    std::vector<std::string> midiDestinations; // song track order
    std::vector<AudioRecordingDestination> audioDestinations;
    std::vector<MidiTakePass> midiTakes; // without empty takes
    std::vector<RecordedAudioPass> audioPasses;
    MidiTakeStatus liveStatus;
    std::uint64_t audioInputGeneration = 0;
    std::uint64_t latencyStamp = 0;
    std::int32_t countInBars = 0;
    bool stopRequested = false;
    bool captureCollected = false;
    bool midiCollected = false;
    bool audioCollected = false;
    bool compApplied = false;
    // Read by the storage and publication workers; written with exchanges.
    std::atomic<std::uint8_t> cancelRequested{0};
    // The checked capture request, then the handle on the running disk writer.
    std::optional<AudioCaptureRequest> captureRequest;
    PreparedAudioCapture preparedCapture;
    // Publication results.
    std::shared_ptr<const Song> resultSong;
    std::shared_ptr<RecordingState> resultState;
    std::filesystem::path originalsPath;
    std::filesystem::path editPath;
    std::filesystem::path presetRecoveryFolder; // self-checks only
    std::optional<RecordingProjectPublication> receipt;
    std::string failureText;
    std::string jobErrorText;
    std::string takeName;
    std::vector<std::string> warnings;
    std::vector<std::string> captureWarnings;

    bool cancelled() const noexcept { return cancelRequested.load(std::memory_order_acquire) != 0; }
    void requestCancel() noexcept { cancelRequested.exchange(1, std::memory_order_acq_rel); }
    void clearCancel() noexcept { cancelRequested.exchange(0, std::memory_order_acq_rel); }
};

// Stopping, cancelling before capture, publishing or saving for recovery: the take
// comes to its end without a word from the user, soon. A take still capturing, still
// being prepared, or captured and waiting for another Finish take is not.
inline bool endsByItself(const TrackRecording& take) noexcept
{
    return take.state == 3 || take.state == 4 || take.state == 6 || take.state == 7;
}

// A track's audio input assignment as the take reads it.
struct TrackAudioInput {
    bool armed = false;
    std::string interfaceName;
    std::int32_t firstChannel = 0;
    std::int32_t secondChannel = -1;
};

// What the take needs of the track inputs and MIDI take rules, which the recording
// commands own. The workspace fills every one; a test's bare host may leave one empty,
// which then does the harmless thing noted.
struct TrackInputJoins {
    std::function<bool()> inputMapsCurrent; // both input maps made for this project (empty: true)
    std::function<void()> resetTrackInputs;
    std::function<bool(const Track&)> midiArmed; // empty: false
    std::function<TrackAudioInput(const Track&)> audioInput; // empty: unarmed, no interface
    std::function<void(const Track&, const TrackAudioInput&)> setAudioInput; // stores it armed
    std::function<void(const Track&)> armMidi;
    std::function<std::string(const Song&, const Track&)> checkMidiArmTarget; // empty: no blocker
    std::function<std::string(const Song&, const Track&)> audioInputBlocker; // empty: kind 1 only
    // Builds the armed tracks' MIDI input assignment; false when a chosen device is disconnected.
    std::function<bool(const std::string& selectedTrackId)> prepareMidiInputs;
    std::function<void(bool refreshDevices, bool armedActive)> applyTrackInputs;
    std::function<void(bool)> refreshMidiInputStatus;
};

// The workspace as the take sees it: its services, its job runner, its status line
// and the take it holds. The workspace implements it next to its take commands.
class TrackRecordingHost {
public:
    virtual ~TrackRecordingHost() = default;
    virtual DocumentSession& documentSession() = 0;
    virtual ArrangementEngine& arrangement() = 0;
    virtual LiveEngine& liveInput() = 0;
    virtual bool canEditNow() const = 0;
    virtual void runTakeJob(const std::string& label, std::function<void()> work, std::function<void()> done) = 0;
    virtual bool jobRunning() const = 0;
    virtual bool jobCancelRequested() const = 0;
    virtual void requestJobCancel() = 0;
    virtual void setStatusText(const std::string& text, bool withTooltip) = 0;
    virtual void reportError(const std::exception& failure) = 0;
    virtual std::shared_ptr<TrackRecording>& take() = 0;
    virtual void setRecordingFlag(bool on) = 0;
    virtual void refreshWorkspace() = 0;
    // Ends a running take preview and puts the playhead back (nothing when none runs).
    virtual void stopTakePreview() {}
    // Stops pattern playback, then readies the audio engine.
    virtual void prepareForRecording() = 0;
    virtual const Track* selectedTrack() const = 0;
    virtual bool loopButtonOn() const = 0;
    virtual int countInItemId() const = 0; // 1 off, 2 one bar, 3 two bars
    virtual RecordingSettings& recordingSettings() = 0;
    virtual std::uint64_t audioInputGeneration() const = 0;
    virtual std::uint64_t inputMapToken() const = 0; // the project the audio input map was made for
    virtual TrackInputJoins& trackInputs() = 0;
    virtual bool exists() const = 0; // false once the workspace is going away

    // Publication. Each default is the harmless one: no recording folder (the take stays
    // retained with that reason), the plain commit, nothing registered or shown.
    virtual std::filesystem::path recordingFolder();
    virtual bool commitRecordedTake(Song song, std::shared_ptr<RecordingSessionState> session,
                                    const EditContext& context, const std::string& label);
    virtual void registerRecordingCheckpoint(const RecordingProjectPublication&) {}
    virtual void showRecordingRecoveryBox(const std::string&, const std::filesystem::path&) {}
    virtual void updateEngine() {}
    virtual void setStatusTooltip(const std::string&) {}
    // The song's loop back into the engine once a take no longer holds it.
    virtual void syncLoopToEngine() {}
    // A take's preset recovery folder is honoured only in an isolated self-check.
    virtual bool isIsolatedSelfCheck() const { return false; }
};

// The take's operations, message thread only (see the state list above).
void beginTrackRecording(TrackRecordingHost& host);
void pollTrackRecording(TrackRecordingHost& host);
void cancelRecordingPreparation(TrackRecordingHost& host);
// Publishes a take in state 5 whose capture is collected, when no job runs: one undo
// step, or (retain-only, or after a capture failure) a recovery save of the originals.
void publishTrackRecording(TrackRecordingHost& host, bool retainOnly);
// Transport > "Save retained recording recovery".
void saveRecordingRecovery(TrackRecordingHost& host);
MidiTakeStatus liveTakeState(TrackRecordingHost& host);
// Drops the take and the recording flag, re-applies the inputs and refreshes; the
// text to append when the inputs still need attention.
std::string clearTrackRecording(TrackRecordingHost& host);

// "YYYY-MM-DD HH:MM:SS.mmm" of the local wall clock.
std::string makeTakeName();

// Probes of the recording self-checks.
// Feeds `frames` of synthetic input (two channels holding inputA and inputB) in
// blocks of at most 256; the host time starts each block at the later of `clock()` and
// where the last block left it, and moves on by the block at 8 kHz.
void pumpSyntheticInput(ArrangementEngine& engine, LiveEngine& live, int frames, double& hostTime, float inputA,
                        float inputB, const std::function<double()>& clock);
// The first channel's sample in the middle of each pass's source window.
std::vector<float> passMidpointSamples(const std::vector<RecordedAudioPass>& passes);
// The same for two audio clips (0 for a clip without audio).
std::vector<float> clipPairMidpointSamples(const AudioClip& first, const AudioClip& second);

} // namespace velmora::desktop
