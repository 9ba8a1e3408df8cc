#pragma once

// JACK as the program's device managers offer it. The framework's JACK device hands
// its callback only the ports that are connected at the moment, and stops and
// restarts the callback whenever that set changes, so a patchbay change looked like a
// lost output and packed the channels differently. Here a device keeps every port it
// opened for its whole life and runs whatever they are connected to, as JACK clients
// do; only a server that goes away stops it. Each cycle's callback is told when the
// cycle's output sounds, on juce::Time's clock, so cycles the server drops leave no
// gap between the callback's time and the rest of the program's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "platform/audio/output_destination.h"

namespace velmora {

// The device type named "JACK": one device per client of the running server that has
// audio ports, our own clients excepted. A device opens its client "Velmora" when it is
// opened, with "in_N" for each output port of its input client and "out_N" for each
// input port of its output client. Its opened ports are connected as they were when
// the same device last ran in this process (up to its closing, or to the loss of its
// server), else each to its counterpart port; a connection refused because its other
// end is missing, or cut while the device ran because its other end went away (that
// program quit), is tried again at each later opening until it is made; one that a
// program made itself as it started is its own, and is let go once that program is gone.
std::unique_ptr<juce::AudioIODeviceType> makeJackDeviceType();

// The connections the JACK device's last opening could not make (their other end was
// missing), each as the full names of the port that sounds and the port that listens;
// empty for any other device.
std::vector<std::pair<std::string, std::string>> jackConnectionsNotMade(juce::AudioIODevice* device);

// Where the device's sound goes: for the JACK device, each opened output in order with
// the programs (JACK clients) it is connected to now (none when connected to nothing);
// for any other device, which plays into its card, one entry with its own name.
std::vector<OutputDestination> jackOutputDestinations(juce::AudioIODevice* device);

// Inside a JACK device's callback, on its process thread: the server's frame time at the
// start of the cycle (jack_last_frame_time, as it stood when the callback began). Two
// clients of one server can place what they hear and play against each other by it,
// across the cycles one of them missed; none outside such a callback. Never blocks.
std::optional<std::uint32_t> jackCycleFrame() noexcept;

// A device manager with the framework's device types (ALSA here) and the JACK type above.
class SystemAudioDeviceManager final : public juce::AudioDeviceManager {
public:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

} // namespace velmora
