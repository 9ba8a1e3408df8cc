#pragma once

// The points where live input (audio capture, MIDI takes, live MIDI routing, input
// monitoring) meets the arrangement engine's block. Only what the engine calls is
// here. Live MIDI arrives through the monitor sessions (live_midi_monitor.h), MIDI
// takes through midi_take_capture.h, audio takes through audio_take_capture.h.
// Audio thread unless noted; nothing here allocates, locks or waits.

#include <cstdint>
#include <memory>

#include "engine/arrangement/arrangement_engine.h"

namespace juce {
class MidiBuffer;
}

namespace velmora {

class AudioTakeCapture;
class LiveMidiMonitor;
class MidiTakeCapture;

class LiveInputHooks {
public:
    LiveInputHooks(); // message thread: builds the monitor's fixed storage
    ~LiveInputHooks();
    LiveInputHooks(const LiveInputHooks&) = delete;
    LiveInputHooks& operator=(const LiveInputHooks&) = delete;

    // Message thread, once, by the engine that owns these hooks.
    void attach(ArrangementEngine::Impl& owner) noexcept;

    // Ends queued and running captures with a status (1 unloaded, 2 device stopped or
    // failed, 7 latency re-planned, 11 clock jump); a running MIDI take ends
    // interrupted. Queued live MIDI is dropped unapplied.
    void finishPendingCaptures(std::int32_t status) noexcept;
    void setAudioCaptureStatus(std::int32_t status) noexcept;
    void endMidiTake(bool interrupted) noexcept;
    // Each returns the sub-block length, shortened to the next capture boundary;
    // applyCaptureRequests also applies the live MIDI that is due and stops the
    // sub-block at the first event that is not.
    std::int64_t applyCaptureRequests(std::int64_t frames) noexcept;
    std::int64_t captureSubBlockLimit(std::int64_t frames) noexcept;
    std::int64_t captureStep(std::int64_t frames) noexcept;
    // Copies the sub-block's captured inputs into the attached audio take.
    void writeCapturedInput(std::int64_t frames, std::int64_t offset) noexcept;
    // Block start: takes over the sessions the message thread opened or closed and
    // marks the channels that receive live MIDI.
    void adoptLiveMidiRoutes() noexcept;
    // Block start (after the transport command) and block end.
    void publishTransportSnapshot() noexcept;
    // A device start or an unload: the snapshot's flags (valid, playing, looping,
    // fallback clock) are cleared until the next block publishes again.
    void clearTransportSnapshotFlags() noexcept;
    // Before each MIDI history update: marks the sources the running take captures and
    // hands the history the take's capture state, so that a take starting or stopping
    // ends the history's section.
    void publishCaptureState() noexcept;
    // Moves the live MIDI of a channel for this sub-block into its instrument input.
    void mergeLiveMidi(std::int32_t channel, juce::MidiBuffer& into) noexcept;
    bool captureRunningOrPending() const noexcept;
    bool anyLiveNoteHeld() const noexcept;
    // Audio thread: a live key holds this pitch on this channel's instrument.
    bool liveNoteHeld(std::int32_t channel, int pitch) const noexcept;
    // Audio thread: a live key holds some pitch on this channel's instrument.
    bool liveNoteHeldOn(std::int32_t channel) const noexcept;
    bool inputMonitored() const noexcept { return false; }
    // Message thread, on unload: captures end with status 1, destinations and
    // monitor sessions are emptied.
    void resetOnUnload() noexcept;

    LiveMidiMonitor& midi() noexcept { return *monitor; }
    const LiveMidiMonitor& midi() const noexcept { return *monitor; }
    MidiTakeCapture& takes() noexcept { return *midiTakes; }
    const MidiTakeCapture& takes() const noexcept { return *midiTakes; }
    AudioTakeCapture& audio() noexcept { return *audioTakes; }
    const AudioTakeCapture& audio() const noexcept { return *audioTakes; }

    std::int32_t lastCaptureStatus = 0; // for inspection

private:
    ArrangementEngine::Impl* engine = nullptr;
    std::unique_ptr<LiveMidiMonitor> monitor;
    std::unique_ptr<MidiTakeCapture> midiTakes;
    std::unique_ptr<AudioTakeCapture> audioTakes;
};

} // namespace velmora
