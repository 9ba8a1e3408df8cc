#pragma once

// The inside of LiveEngine. The MIDI-input mutex guards the engine pointer, the
// route table, the open inputs, the links and the live-instrument tables; the MIDI
// input thread holds it for the whole routing of one message, and the message
// thread holds it for every table change. The status mutex guards the failure text;
// it is always taken after the MIDI-input mutex. Flags read outside both are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/monitoring/live_midi_types.h"
#include "engine/live/live_engine.h"
#include "engine/live/midi_take_recorder.h"
#include "engine/live/recent_midi_history.h"
#include "model/song.h"

namespace velmora {

using PortTable = std::array<std::array<std::uint8_t, 128>, 17>; // port 0 computer keys, 1-16 channels

struct OpenMidiInput {
    std::string identifier;
    std::unique_ptr<juce::MidiInput> device; // none when opening failed
};

// One route with its monitor session and its own port tables.
struct MidiRouteState {
    MidiInputRoute route;
    MidiMonitorHandle session = 0;
    PortTable held{};
    PortTable sounding{};
    std::array<bool, 17> sustain{};
    std::uint64_t forwardedCount = 0; // messages handed to the engine
    std::uint64_t receivedCount = 0;
    std::int32_t lastNote = -1;
    std::int32_t lastVelocity = 0;
};

// A track of a running MIDI take.
struct MidiTakeTrack {
    std::string trackId;
    MidiMonitorHandle session = 0;
    std::unique_ptr<MidiTakeRecorder> recorder;
    std::uint64_t noteCount = 0; // in the passes stored so far
    std::uint64_t otherCount = 0; // controller events and pitch-wheel points stored so far
};

class LiveEngine::Impl final : public juce::MidiInputCallback {
public:
    static constexpr std::size_t maxRoutes = 64;

    Impl();
    ~Impl() override;

    // MIDI input thread.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Message thread unless noted.
    static void requireMessageThread();
    void reset();
    // Any thread; the caller holds midiMutex.
    void playLiveMessage(const juce::MidiMessage& message, int port, bool internal); // takes midiMutex
    void routeToLiveInstrument(const juce::MidiMessage& message, int port, bool internal);
    void routeToBoundTracks(const std::string& inputId, const juce::MidiMessage& message);
    void deliverToRoute(MidiRouteState& route, const juce::MidiMessage& message, int port, bool internal,
                        bool suppressControl, bool capturable);
    void releaseRouteNotes(MidiRouteState& route, int firstPort, int lastPort);
    void releaseHeldNotes(int firstPort, int lastPort);
    MidiRouteState* focusedRoute();
    void failMonitoring(const std::string& text);
    bool sessionsOpen() const; // the caller holds midiMutex
    // Without the mutex: closes every route's session and stops every device.
    void teardownQuietly() noexcept;
    // Moves the attached engine's queued history into the retrospective history.
    void pollHistory();

    // 1. Framework and synthetic flag.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    bool synthetic = false;
    // 2. Input side.
    std::unique_ptr<juce::MidiInput> chosenInput;
    std::string chosenInputIdentifier;
    std::atomic<std::uint64_t> receivedCount{0};
    std::int32_t lastNote = -1; // the last note-on of any input, and its velocity
    std::int32_t lastVelocity = 0;
    std::atomic<std::int32_t> captureWarningBits{0};
    mutable std::mutex midiMutex;
    ArrangementEngine* engine = nullptr;
    MidiMonitorHandle focusedSession = 0; // the focused route's session and track
    std::string focusedTrack;
    std::vector<MidiLinkTrigger> midiLinks;
    std::function<void(const std::string&, const juce::MidiMessage&)> syntheticTap; // message thread
    std::vector<std::unique_ptr<MidiRouteState>> routes;
    std::vector<std::unique_ptr<OpenMidiInput>> openInputs;
    // 3. Retrospective history (message thread only).
    RetrospectiveHistory history;
    // 4. Take state and the live-instrument tables.
    std::vector<MidiTakeTrack> takeTracks;
    PortTable held{};
    std::array<std::uint8_t, 128> sounding{};
    bool sustain = false;
    std::uint64_t changeCount = 0;
    Song captureProject;
    std::atomic<std::uint64_t> takeHandle{0};
    bool passOpen = false, started = false, stopRequested = false, ended = false, failed = false, audioJoined = false;
    std::string takeFailure; // the sentence of why the take failed, once one is known
    double lastEventTime = 0.0; // seconds of the newest accepted record on the capture project
    std::vector<MidiTakePass> passes;
    RecordingBounds bounds;
    std::int32_t passIndex = 0;
    std::int64_t passStartTick = 0, furthestTick = 0;
    std::uint64_t passStartClock = 0;
    // 5. Monitoring and status.
    std::atomic<bool> monitoringEnabled{false};
    std::atomic<bool> monitoringFailed{false};
    mutable std::mutex statusMutex;
    std::string failureText;
    std::vector<std::string> captureWarnings;

    // MIDI takes (midi_take_session.cpp), message thread.
    void processCapturedRecords(const std::vector<CapturedMidiRecord>& records);
    void closeTakePass(std::int64_t endTick, std::uint64_t endClock, bool complete);
    void addCaptureWarning(const std::string& text);
    void reportTakeFailure(const std::string& text); // a capture warning that is also the take's failure
    void releaseTakeRoutes(); // the caller holds midiMutex
    void startTake(LiveEngine& live, const Song& song, std::int64_t startTick, const std::vector<std::string>& armed,
                   PreparedAudioCapture* audio, const RecordingBounds& bounds);
};

// Whether a MIDI controller link of that input owns the message (a note-on or a
// controller change matching device, channel, kind and number).
bool midiLinkConsumes(const std::vector<MidiLinkTrigger>& links, const std::string& device,
                      const juce::MidiMessage& message);

// Feeds one monitor event to a take recorder: notes, controllers and pitch bends;
// pressure and program changes are not recorded.
void recordLiveEvent(MidiTakeRecorder& recorder, const LiveMidiEvent& event, double seconds);

// Seconds of the high-resolution millisecond clock.
double liveClockSeconds() noexcept;

} // namespace velmora
