#pragma once

// The self-checks' access to the instance the arrangement engine plays in one slot:
// the engine's loaded graph read through the plug-in host's lookup rule.

#include <string>

namespace juce {
class AudioProcessor;
}

namespace velmora {

class ArrangementEngine;

// The instance of slot `slotId` of channel `channelId` (a track or bus id; empty: the
// master), owned by the engine and valid while its graph stays loaded. Refuses off
// the message thread, on a graph playing on the audio device, and when no loaded slot
// matches (the sentences of findTestPluginInstance).
juce::AudioProcessor* testPluginAccess(ArrangementEngine& engine, const std::string& channelId,
                                       const std::string& slotId);

} // namespace velmora
