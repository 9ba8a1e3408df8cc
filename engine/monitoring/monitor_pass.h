#pragma once

// The audio thread's pass over the MIDI monitor: one per call, holding the engine and
// its monitor. It refreshes the sessions from the table, applies the due events of the
// input queue at sub-block starts, counts each note's holders per track and keeps each
// session's pedal and controller log. Audio thread only: nothing allocates, locks or waits.

#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/arrangement/engine_impl.h"
#include "engine/capture/midi_take_capture.h"
#include "engine/monitoring/live_midi_monitor.h"

namespace velmora::live_midi_detail {

inline constexpr auto noteOnType = static_cast<std::int32_t>(LiveMidiEventType::NoteOn);
inline constexpr auto noteOffType = static_cast<std::int32_t>(LiveMidiEventType::NoteOff);
inline constexpr auto controllerType = static_cast<std::int32_t>(LiveMidiEventType::Controller);
inline constexpr auto pitchBendType = static_cast<std::int32_t>(LiveMidiEventType::PitchBend);
inline constexpr auto polyPressureType = static_cast<std::int32_t>(LiveMidiEventType::PolyPressure);
inline constexpr auto channelPressureType = static_cast<std::int32_t>(LiveMidiEventType::ChannelPressure);
inline constexpr auto programChangeType = static_cast<std::int32_t>(LiveMidiEventType::ProgramChange);

class MonitorPass {
public:
    MonitorPass(ArrangementEngine::Impl& engine, LiveMidiMonitor& monitor) noexcept : e(engine), m(monitor) {}

    void refresh() noexcept;
    std::int64_t drain(std::int64_t proposed) noexcept;
    void flush() noexcept;

private:
    TrackChannel* channelOf(std::int32_t owner) noexcept
    {
        if (owner < 0 || static_cast<std::size_t>(owner) >= e.channels.size()
            || static_cast<std::size_t>(owner) >= LiveMidiMonitor::maxTracks)
            return nullptr;
        return e.channels[static_cast<std::size_t>(owner)].get();
    }
    void refreshSlot(std::size_t slot) noexcept;
    void resetState(MonitorSessionState& s, MidiMonitorHandle handle) noexcept;
    void handleEvent(const MidiInputCommand& command) noexcept;
    void playMonitorNote(MonitorSessionState& s, std::int32_t note, std::int32_t velocity, bool retrigger) noexcept;
    void releaseInstrumentNote(MonitorSessionState& s, std::int32_t note) noexcept;
    void releaseMonitorNote(MonitorSessionState& s, std::int32_t port, std::int32_t note) noexcept;
    void releaseMonitorPort(MonitorSessionState& s, std::int32_t port) noexcept;
    void setMonitorAudible(MonitorSessionState& s, bool audible) noexcept;
    bool controllerIsAutomated(const TrackChannel& c, bool pitchBend, std::int32_t number) const noexcept;
    bool playbackHolds(const TrackChannel& c, std::int32_t note) const noexcept
    {
        return c.sent.keyDownByPitch[static_cast<std::size_t>(note)] != 0;
    }
    void sendToInstrument(std::int32_t owner, const juce::MidiMessage& message) noexcept;
    void logController(MonitorSessionState& s, std::int32_t channel, std::int32_t number, std::int32_t value,
                       bool pitchBend) noexcept;
    void touch(std::int32_t owner) noexcept;
    void syncSourceNote(const MonitorSessionState& s, std::int32_t note) noexcept;
    void syncSourcePedal(const MonitorSessionState& s) noexcept;
    // The engine's MIDI history keeps what the sessions applied (notes and controllers).
    void recordMidiHistoryEvent(const LiveMidiEvent& event, MidiMonitorHandle handle, bool applied) noexcept;
    // MIDI takes meet the sessions here.
    void captureMidiTakeEvent(const LiveMidiEvent& event, MidiMonitorHandle handle, bool applied) noexcept
    {
        e.liveInput.takes().captureEvent(e, event, applied, handle);
    }

    ArrangementEngine::Impl& e;
    LiveMidiMonitor& m;
};

} // namespace velmora::live_midi_detail
