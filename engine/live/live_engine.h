#pragma once

// The live input engine: opens MIDI input devices, routes their messages to up to
// 64 monitored MIDI tracks of an attached ArrangementEngine (or, without one, keeps
// the tables of its own live-instrument path), and answers the status queries of
// the workspace. Every operation runs on the message thread and throws
// "Live audio controls must run on the application main thread." elsewhere, except
// noteOn, noteOff, allNotesOff, isRecording, isMonitoringReady and monitoringFault.
// engine/live/live_engine_impl.h holds the inside; docs/live_midi.md the flow.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/live/live_take_types.h"

namespace juce {
class MidiMessage;
}

namespace velmora {

class ArrangementEngine;
class PreparedAudioCapture;
struct AudioRecordingStatus;
struct Song;
struct RetrospectiveMidiSegment;
struct RetrospectiveMidiRecovery;

// One route from a MIDI input to a track.
struct MidiInputRoute {
    std::string trackId; // must not be empty
    std::string inputId; // empty: only the computer keys reach the route
    std::int32_t channel = 0; // 0 = All, 1-16
    bool monitor = true; // the track plays what it receives
    bool focused = false; // receives the computer keys and on-screen keyboard

    bool operator==(const MidiInputRoute&) const = default;
};

struct MidiInputDevice {
    std::string name;
    std::string identifier;

    bool operator==(const MidiInputDevice&) const = default;
};

// A MIDI controller link: messages matching it are consumed before routing.
struct MidiLinkTrigger {
    std::string device; // input identifier
    std::int32_t channel = 1;
    bool isNote = false; // note-on link, else controller link
    std::int32_t number = 0;

    bool operator==(const MidiLinkTrigger&) const = default;
};

struct MidiTrackActivity {
    std::string trackId;
    bool inputOpen = false;
    std::uint64_t receivedCount = 0;
    std::int32_t lastNote = -1;
    std::int32_t lastVelocity = 0;
    std::vector<std::int32_t> appHeldKeys; // keys the program itself holds (auditions, on-screen keys)
};

class LiveEngine {
public:
    class Impl;

    LiveEngine();
    // Resets (closing sessions and devices); never throws.
    ~LiveEngine();
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    void reset();
    // A device-free session for self-checks; refused while hardware or an engine is in use.
    void beginSyntheticSession();

    // Computer keys and on-screen keyboard (any thread).
    void noteOn(int pitch, int velocity);
    void noteOff(int pitch);
    void allNotesOff();
    void releaseLiveNotes();

    bool isAttached() const;
    bool isRecording() const; // any thread

    // Routing.
    void setMidiInputRouting(ArrangementEngine* engine, const std::vector<MidiInputRoute>& routes);
    std::vector<MidiInputRoute> midiInputRouting() const;
    std::string focusedInputTrack() const;
    std::vector<MidiTrackActivity> midiTrackActivity() const;
    void setMidiLinks(std::vector<MidiLinkTrigger> links);
    // Injects one message as if the input with that identifier had sent it. A control
    // a MIDI link reserves reaches only the tap, as a real input's would reach only the
    // workspace's own controller input.
    void sendSyntheticMidi(const std::string& inputId, int status, int data1, int data2, double timeSeconds);
    // Message thread: also hands every injected message to `tap` (empty: none).
    void setSyntheticMidiTap(std::function<void(const std::string& inputId, const juce::MidiMessage&)> tap);

    // Devices.
    std::vector<MidiInputDevice> midiInputDevices() const;
    std::vector<MidiInputDevice> openMidiInput();
    void setMidiInput(const std::string& identifier);
    void setPreferredMidiInput(const std::string& identifier);
    std::string midiInputIdentifier() const;

    // Status.
    bool isMonitoringReady() const; // any thread
    std::string monitoringFault() const; // any thread; empty when nothing is wrong
    std::vector<std::string> midiCaptureWarnings() const;

    // MIDI takes (engine/live/midi_take_session.cpp; docs/live_midi.md).
    void startRecording(const Song& song, std::int64_t startTick, const std::vector<std::string>& armedTracks,
                        const RecordingBounds& bounds = {});
    // A take joined by a prepared audio take (0-64 armed MIDI tracks); the handle is
    // emptied once the engine has it.
    void startRecording(const Song& song, std::int64_t startTick, const std::vector<std::string>& armedTracks,
                        PreparedAudioCapture& audio, const RecordingBounds& bounds);
    void collectCapturedMidi();
    void requestMidiTakeStop();
    MidiTakeStatus midiTakeStatus(std::uint32_t noteLimit);
    std::vector<MidiTakePass> finishRecordedTakes();
    RecordedMidi finishRecordedTake();
    void discardCapture();
    bool isCaptureIdle() const;
    // The joined audio take (engine/live/audio_take_session.cpp): the MIDI passes of a
    // take whose audio failed, the audio status, the recorded audio passes, and what a
    // failed audio take kept on disk for recovery.
    std::vector<MidiTakePass> recoverMidiAfterAudioFailure();
    AudioRecordingStatus audioRecordingStatus() const;
    std::vector<RecordedAudioPass> collectAudioRecording();
    std::vector<RetainedCaptureAudio> retainedAudioRecording() const;

    // Retrospective MIDI (engine/live/recent_midi_recovery.cpp): moves what the attached
    // engine queued into the history; registers the current song, schedule and routes
    // as the source of the sections started from now on; lists the sections, newest
    // first; recovers up to 120 seconds of one section (0: the most recent coherent one).
    void pollCapturedMidi();
    void attachRetrospectiveSource(const Song& song, std::uint64_t documentIdentity, const void* sourceToken);
    std::vector<RetrospectiveMidiSegment> recentMidiSnapshot();
    RetrospectiveMidiRecovery recoverRecentMidi(std::uint64_t sectionId, double durationSeconds);

    Impl& impl() noexcept { return *pimpl; }

private:
    std::unique_ptr<Impl> pimpl;
};

// The one playable keyboard among the ports (control surfaces and a keyboard's
// second port skipped), or empty when there is none or more than one. No thread rule.
std::string chooseDefaultMidiKeyboard(const std::vector<MidiInputDevice>& devices);

} // namespace velmora
