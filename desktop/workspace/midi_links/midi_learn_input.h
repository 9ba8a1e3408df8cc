#pragma once

// The hardware MIDI inputs that MIDI learn and the controller links listen to. The
// framework's MIDI thread queues controller and note-on messages (at most 1,024, the
// oldest dropped first) under this object's own lock; an async update hands them,
// oldest first, to onEvent on the message thread. The lock is never held while
// onEvent runs or while a device is stopped.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

namespace velmora::desktop {

struct MidiLearnEvent {
    std::string device; // identifier of the sending input
    int channel = 1; // 1-16
    bool note = false; // note-on, else controller
    int number = 0; // note or controller number
    int value = 0; // velocity or controller value

    bool operator==(const MidiLearnEvent&) const = default;
};

// The event a message makes: controllers and note-ons with a velocity above 0; none otherwise.
std::optional<MidiLearnEvent> midiLearnEventFrom(const juce::MidiMessage& message, const std::string& device);

class MidiLearnInput final : public juce::MidiInputCallback, private juce::AsyncUpdater {
public:
    static constexpr std::size_t queueLimit = 1024;

    MidiLearnInput() = default;
    // Closes every device, then drops a pending delivery.
    ~MidiLearnInput() override;
    MidiLearnInput(const MidiLearnInput&) = delete;
    MidiLearnInput& operator=(const MidiLearnInput&) = delete;

    // Message thread; set once by the controller links.
    std::function<void(const MidiLearnEvent&)> onEvent;

    // Message thread: opens the listed devices not open yet and closes the others.
    void openDevices(const std::vector<std::string>& identifiers);
    // Any thread: queues one event and asks for a delivery.
    void pushEvent(const MidiLearnEvent& event);
    // Message thread: hands the queued events to onEvent now instead of at the async update.
    void deliverPending() { handleUpdateNowIfNeeded(); }
    // The identifiers of the open devices, in opening order.
    std::vector<std::string> openIdentifiers() const;

    // MIDI input thread.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    void handleAsyncUpdate() override;

    mutable std::mutex lock;
    std::vector<std::pair<std::string, std::unique_ptr<juce::MidiInput>>> inputs;
    std::deque<MidiLearnEvent> pending;
};

} // namespace velmora::desktop
