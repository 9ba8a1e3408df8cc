#pragma once

// The device commands of the toolbar and the keyboard panel, which the audio and MIDI
// settings fill on the workspace. The toolbar's other buttons call the workspace's
// own commands directly.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

struct ControlHooks {
    std::function<void()> showAudioSettings;
    // The keyboard panel's MIDI input: the devices (name, identifier) behind the input
    // box's ids 2 and up, the choice (empty: the computer keyboard only), the status
    // texts, and the audio output a MIDI track needs before it plays.
    std::function<std::vector<std::pair<std::string, std::string>>()> midiDevices;
    std::function<void(const std::string& identifier, const std::string& name)> chooseMidiInput;
    std::function<void(bool rescan)> refreshMidiInputStatus;
    std::function<void()> ensureAudioEngineReady;
};

} // namespace velmora::desktop
