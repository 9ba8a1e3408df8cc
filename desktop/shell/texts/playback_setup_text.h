#pragma once

// The start page's playback line: the output the engine really has, not only the one
// chosen, so it never names a device while Play says there is no output.

#include <string>

#include <juce_core/juce_core.h>

namespace velmora::desktop {

struct PlaybackOutputState {
    std::string chosenOutput; // the settings' output, empty for the system default
    bool ready = false; // a live device drives the loaded engine
    std::string openDevice; // its name when ready
    bool lost = false; // loaded on a device that has since closed
    std::string failure; // why the last attempt to open an output failed
};

// The open device's name; "No audio output: " and the reason when the output stopped or
// could not open; else the chosen output, or "System default output" before any attempt.
juce::String playbackSetupText(const PlaybackOutputState& state);

} // namespace velmora::desktop
