/*
 * Turns raw MIDI input into learn events and moves them from the MIDI thread to the message
 * thread. A message is filtered, matched to its open device by pointer, converted and queued, and
 * the async update then empties the queue into the callback. The list of open devices and the
 * queue share one lock, so opening and closing devices is split into steps that hold it briefly.
 */
#include "desktop/workspace/midi_links/midi_learn_input.h"

#include <algorithm>

namespace velmora::desktop {

std::optional<MidiLearnEvent> midiLearnEventFrom(const juce::MidiMessage& message, const std::string& device)
{
    const bool controller = message.isController();
    // Passing false makes a note-on with velocity 0, which MIDI uses as a note-off, count as no
    // note-on.
    const bool noteOn = message.isNoteOn(false);
    if (!controller && !noteOn)
        return std::nullopt;
    MidiLearnEvent event;
    event.device = device;
    event.channel = message.getChannel();
    event.note = noteOn;
    event.number = noteOn ? message.getNoteNumber() : message.getControllerNumber();
    event.value = noteOn ? message.getVelocity() : message.getControllerValue();
    return event;
}

MidiLearnInput::~MidiLearnInput()
{
    // Devices go first, because a running one could still queue an event and trigger another
    // update after the cancel.
    openDevices({});
    cancelPendingUpdate();
}

void MidiLearnInput::openDevices(const std::vector<std::string>& identifiers)
{
    std::vector<std::unique_ptr<juce::MidiInput>> closed;
    std::vector<std::string> wanted;
    {
        const std::lock_guard<std::mutex> guard(lock);
        for (auto it = inputs.begin(); it != inputs.end();) {
            if (std::find(identifiers.begin(), identifiers.end(), it->first) == identifiers.end()) {
                closed.push_back(std::move(it->second));
                it = inputs.erase(it);
            } else {
                ++it;
            }
        }
        // A device already open keeps running untouched, and an identifier listed twice is opened
        // once.
        for (const auto& identifier : identifiers)
            if (std::none_of(inputs.begin(), inputs.end(), [&](const auto& open) { return open.first == identifier; })
                && std::find(wanted.begin(), wanted.end(), identifier) == wanted.end())
                wanted.push_back(identifier);
    }
    // Stopping waits for the MIDI thread, which may be waiting for the lock.
    for (auto& device : closed)
        device->stop();
    closed.clear();
    for (const auto& identifier : wanted) {
        auto device = juce::MidiInput::openDevice(juce::String(identifier), this);
        // A device that fails to open is not stored, so the next call that lists it tries again.
        if (device == nullptr)
            continue;
        juce::MidiInput* opened = device.get();
        {
            const std::lock_guard<std::mutex> guard(lock);
            // Stored before it is started, since the callback drops messages from a source it
            // cannot find in the list.
            inputs.emplace_back(identifier, std::move(device));
        }
        opened->start();
    }
}

void MidiLearnInput::pushEvent(const MidiLearnEvent& event)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (pending.size() >= queueLimit)
            pending.pop_front();
        pending.push_back(event);
    }
    triggerAsyncUpdate();
}

std::vector<std::string> MidiLearnInput::openIdentifiers() const
{
    const std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> list;
    for (const auto& open : inputs)
        list.push_back(open.first);
    return list;
}

void MidiLearnInput::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (!message.isController() && !message.isNoteOn(false))
        return;
    std::string device;
    {
        const std::lock_guard<std::mutex> guard(lock);
        const auto found =
            std::find_if(inputs.begin(), inputs.end(), [&](const auto& open) { return open.second.get() == source; });
        if (found == inputs.end())
            return;
        device = found->first;
    }
    if (auto event = midiLearnEventFrom(message, device))
        pushEvent(*event);
}

void MidiLearnInput::handleAsyncUpdate()
{
    std::deque<MidiLearnEvent> taken;
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Taking the whole queue at once lets the callback queue new events without deadlock;
        // those wait for the next update.
        taken.swap(pending);
    }
    for (const auto& event : taken)
        if (onEvent)
            onEvent(event);
}

} // namespace velmora::desktop
