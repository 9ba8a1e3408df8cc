#pragma once

// One trial of a bus layout for a plug-in slot: main input and output channel
// sets and a side-chain set, applied to a processor that must then feed a
// channel strip (one or two output channels, at most four inputs, and for an
// effect a main input with channels). The host repeats trials in a fixed order
// until one succeeds. Message thread, while the processor is not playing.

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora {

// Channel-set code: 2 stereo, 1 mono, anything else disabled.
juce::AudioChannelSet channelSetForKind(int code);

class BusLayoutTrial {
public:
    // Keeps the processor's layout as it is now: every trial starts from it.
    BusLayoutTrial(juce::AudioProcessor& processor, bool isInstrument);

    // Builds the layout from the starting one (later output buses and input
    // buses after the side-chain disabled), asks the processor to take it, and
    // reports whether it did and now fits a channel strip. An accepted layout
    // stays applied even when it does not fit.
    bool tryBusLayout(int mainInputCode, int mainOutputCode, int sidechainCode);

private:
    juce::AudioProcessor& processor;
    juce::AudioProcessor::BusesLayout start;
    bool isInstrument;
};

} // namespace velmora
