// MIDI input devices: the list, the inputs the route table needs (attached) or the
// one chosen input (detached), the saved identifier, and the default keyboard rule.
// Devices open, start and stop outside the MIDI-input mutex; only their insertion
// into and removal from the open list happen under it.

#include <algorithm>
#include <stdexcept>

#include "engine/live/live_engine_impl.h"

namespace velmora {
namespace {

const char* const unavailableText = "The selected MIDI input is disconnected or unavailable.";

bool listed(const std::vector<MidiInputDevice>& devices, const std::string& identifier)
{
    return std::any_of(devices.begin(), devices.end(),
                       [&](const MidiInputDevice& device) { return device.identifier == identifier; });
}

// Characters that divide a port name into words for the default keyboard rule.
bool isSeparator(char c)
{
    return c == ' ' || c == '-' || c == '_' || c == '(' || c == ')' || c == '[' || c == ']';
}

} // namespace

std::vector<MidiInputDevice> LiveEngine::midiInputDevices() const
{
    Impl::requireMessageThread();
    std::vector<MidiInputDevice> list;
    // A synthetic session sees no hardware, so openMidiInput finds nothing to open either.
    if (pimpl->synthetic)
        return list;
    for (const juce::MidiDeviceInfo& info : juce::MidiInput::getAvailableDevices())
        list.push_back({info.name.toStdString(), info.identifier.toStdString()});
    return list;
}

// Brings the open devices into line with what is wanted and connected, then returns the list it
// worked from. Calling it again repeats the comparison: inputs that are gone get closed, returned
// ones are opened, and the rest keep running.
std::vector<MidiInputDevice> LiveEngine::openMidiInput()
{
    const std::vector<MidiInputDevice> devices = midiInputDevices();
    Impl& d = *pimpl;
    ArrangementEngine* attached = nullptr;
    // Each input is listed once, so two tracks fed by the same keyboard share one open device. The
    // names are copied under the mutex because the opening below happens without it.
    std::vector<std::string> wanted;
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        attached = d.engine;
        for (const auto& state : d.routes)
            if (!state->route.inputId.empty()
                && std::find(wanted.begin(), wanted.end(), state->route.inputId) == wanted.end())
                wanted.push_back(state->route.inputId);
    }
    if (attached == nullptr) {
        if (d.chosenInputIdentifier.empty())
            return devices;
        // The chosen device was unplugged. Its identifier stays stored, so a later call opens it
        // again once it is listed.
        if (!listed(devices, d.chosenInputIdentifier)) {
            if (d.chosenInput != nullptr) {
                d.chosenInput->stop();
                std::unique_ptr<juce::MidiInput> gone;
                {
                    const std::lock_guard<std::mutex> lock(d.midiMutex);
                    gone = std::move(d.chosenInput);
                }
                gone.reset();
                // A vanished keyboard can no longer send its note-offs, so its notes are ended
                // here. The call takes the mutex itself and must stay outside the scope above.
                allNotesOff();
            }
        } else if (d.chosenInput == nullptr && d.monitoringEnabled.load(std::memory_order_acquire)) {
            // A failed opening leaves the input empty, and the next call tries again.
            if (auto device = juce::MidiInput::openDevice(juce::String(d.chosenInputIdentifier), &d)) {
                {
                    const std::lock_guard<std::mutex> lock(d.midiMutex);
                    d.chosenInput = std::move(device);
                }
                d.chosenInput->start();
            }
        }
        return devices;
    }

    std::vector<std::unique_ptr<OpenMidiInput>> closing;
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        for (auto it = d.openInputs.begin(); it != d.openInputs.end();) {
            const std::string& identifier = (*it)->identifier;
            // An input stays open only if a route still names it and the system still lists it.
            if (std::find(wanted.begin(), wanted.end(), identifier) != wanted.end() && listed(devices, identifier)) {
                ++it;
                continue;
            }
            // Lets go of ports 1 to 16 only, so keys held on the computer keyboard (port 0)
            // survive the loss of the device.
            for (const auto& state : d.routes)
                if (state->route.inputId == identifier)
                    d.releaseRouteNotes(*state, 1, 16);
            closing.push_back(std::move(*it));
            it = d.openInputs.erase(it);
        }
    }
    // The entries have left the open list but still own their devices, which can now be stopped
    // with the mutex free.
    for (auto& input : closing)
        if (input->device != nullptr)
            input->device->stop();
    for (const std::string& identifier : wanted) {
        bool present = false;
        {
            const std::lock_guard<std::mutex> lock(d.midiMutex);
            present = std::any_of(d.openInputs.begin(), d.openInputs.end(),
                                  [&](const auto& input) { return input->identifier == identifier; });
        }
        if (present || !listed(devices, identifier))
            continue;
        auto device = juce::MidiInput::openDevice(juce::String(identifier), &d);
        if (device == nullptr)
            continue; // the routes of that input show it closed
        // Ownership moves into the list below, but the device object stays where it is, so this
        // pointer remains valid for the start.
        juce::MidiInput* raw = device.get();
        {
            const std::lock_guard<std::mutex> lock(d.midiMutex);
            d.openInputs.push_back(std::make_unique<OpenMidiInput>(OpenMidiInput{identifier, std::move(device)}));
        }
        // Started only once it is in the open list, so its first message does not come before its
        // entry.
        raw->start();
    }
    closing.clear();
    return devices;
}

void LiveEngine::setMidiInput(const std::string& identifier)
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    // The empty identifier is still accepted, so a synthetic session can clear its choice.
    if (d.synthetic && !identifier.empty())
        throw std::logic_error("A synthetic MIDI session cannot open a hardware input.");
    bool attached = false;
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        attached = d.engine != nullptr;
    }
    // With an engine attached the routes decide which devices open, so only the identifier is
    // stored. It must be listed now, or be empty to clear the choice.
    if (attached) {
        if (identifier == d.chosenInputIdentifier)
            return;
        if (!identifier.empty() && !listed(midiInputDevices(), identifier))
            throw std::runtime_error(unavailableText);
        const std::lock_guard<std::mutex> lock(d.midiMutex); // the input thread's link filter reads it
        d.chosenInputIdentifier = identifier;
        return;
    }
    // Choosing the same input again does nothing while it is open. If its device is missing, the
    // call goes on and tries to open it once more.
    if (identifier == d.chosenInputIdentifier && (identifier.empty() || d.chosenInput != nullptr))
        return;
    std::unique_ptr<juce::MidiInput> next;
    if (!identifier.empty()) {
        // The new device is opened before the old one is touched, so a failure throws with the
        // previous input still playing.
        next = juce::MidiInput::openDevice(juce::String(identifier), &d);
        if (next == nullptr)
            throw std::runtime_error(unavailableText);
    }
    if (d.chosenInput != nullptr)
        d.chosenInput->stop();
    // Comes after the old device has stopped, so that it cannot start a note after this release.
    allNotesOff();
    std::unique_ptr<juce::MidiInput> old;
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        old = std::move(d.chosenInput);
        d.chosenInput = std::move(next);
        d.chosenInputIdentifier = identifier;
    }
    // The old device is destroyed outside the mutex and before the new one starts delivering.
    old.reset();
    if (d.chosenInput != nullptr)
        d.chosenInput->start();
}

void LiveEngine::setPreferredMidiInput(const std::string& identifier)
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    const std::lock_guard<std::mutex> lock(d.midiMutex);
    if (d.monitoringEnabled.load(std::memory_order_acquire) || d.engine != nullptr || d.chosenInput != nullptr)
        throw std::logic_error("Restore a saved MIDI input before starting live monitoring.");
    // Only stores the choice. With no engine attached, openMidiInput opens the device once
    // monitoring is enabled.
    d.chosenInputIdentifier = identifier;
}

std::string LiveEngine::midiInputIdentifier() const
{
    Impl::requireMessageThread();
    return pimpl->chosenInputIdentifier;
}

std::string chooseDefaultMidiKeyboard(const std::vector<MidiInputDevice>& devices)
{
    std::string candidate;
    bool found = false;
    for (const MidiInputDevice& device : devices) {
        if (device.identifier.empty())
            continue;
        const std::string lower = juce::String::fromUTF8(device.name.c_str()).toLowerCase().toStdString();
        // Starts with one empty word so that back() is valid from the first character.
        // Neighbouring separators add empty words, which match nothing below.
        std::vector<std::string> tokens(1);
        for (const char c : lower) {
            if (isSeparator(c))
                tokens.emplace_back();
            else
                tokens.back().push_back(c);
        }
        // Compares whole words, not parts of them: "Keys DAW" is skipped as a control surface,
        // while "Dawn Keys" stays a candidate.
        const bool controlSurface = std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) {
            return token == "daw" || token == "hui" || token == "mackie" || token == "incontrol";
        });
        bool secondary = false;
        if (lower.find("launchkey") != std::string::npos || lower.find("lkmk") != std::string::npos) {
            std::string joined;
            for (const char c : lower)
                if (!isSeparator(c))
                    joined.push_back(c);
            // Searches the name without separators, so "MIDI IN 2" and "Port-2" are found as
            // "midiin2" and "port2". The test is limited to the keyboards matched above; on others
            // a second port remains a candidate.
            secondary = joined.find("midiin2") != std::string::npos || joined.find("port2") != std::string::npos;
        }
        if (controlSurface || secondary)
            continue;
        if (!found) {
            candidate = device.identifier;
            found = true;
        } else if (device.identifier != candidate) {
            return {};
        }
    }
    return candidate;
}

} // namespace velmora
