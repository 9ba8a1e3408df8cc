#pragma once

// The four texts of the audio and plug-in setup that the start page shows.

#include <juce_core/juce_core.h>

namespace velmora::desktop {

struct AudioSetupSummary {
    juce::String output; // the playback device
    juce::String format; // sample rate and buffer
    juce::String midi; // the MIDI inputs
    juce::String plugins; // the VST3 catalogue
};

} // namespace velmora::desktop
