#pragma once

// The program's hosting context: it keeps the framework's GUI side alive and
// holds the plug-in format manager with the one VST3 format. The workspace keeps
// one for its whole life; the catalogue makes one briefly to list built-ins.
// Made, used and destroyed on the message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace velmora {

struct PluginFormatHost {
    juce::ScopedJuceInitialiser_GUI gui; // the first live one starts the GUI side, the last one stops it
    juce::AudioPluginFormatManager formatManager;

    // Adds one new framework VST3 format, which the manager owns from then on.
    void addVst3Format();
};

void destroyPluginFormatHost(PluginFormatHost* host) noexcept;

using PluginFormatHostPtr = std::unique_ptr<PluginFormatHost, decltype(&destroyPluginFormatHost)>;

// Throws std::logic_error off the message thread (nothing is left behind).
PluginFormatHostPtr makePluginFormatHost();

} // namespace velmora
