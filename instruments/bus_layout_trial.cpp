/*
 * Edits a copy of the saved starting layout, asks the processor to take it, and then judges the
 * channel counts the processor really reports rather than those requested.
 */
#include "instruments/bus_layout_trial.h"

namespace velmora {

juce::AudioChannelSet channelSetForKind(int code)
{
    if (code == 2)
        return juce::AudioChannelSet::stereo();
    if (code == 1)
        return juce::AudioChannelSet::mono();
    return juce::AudioChannelSet::disabled();
}

BusLayoutTrial::BusLayoutTrial(juce::AudioProcessor& p, bool instrument)
    : processor(p), start(p.getBusesLayout()), isInstrument(instrument)
{}

bool BusLayoutTrial::tryBusLayout(int mainInputCode, int mainOutputCode, int sidechainCode)
{
    // Starts from the saved layout, not the current one, because an earlier trial may have been
    // accepted and then rejected for its channel counts.
    auto layout = start;
    for (int i = 1; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference(i) = juce::AudioChannelSet::disabled();
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference(1) = channelSetForKind(sidechainCode);
    for (int i = 2; i < layout.inputBuses.size(); ++i)
        layout.inputBuses.getReference(i) = juce::AudioChannelSet::disabled();
    if (!layout.outputBuses.isEmpty())
        layout.outputBuses.getReference(0) = channelSetForKind(mainOutputCode);
    if (!layout.inputBuses.isEmpty())
        layout.inputBuses.getReference(0) = channelSetForKind(mainInputCode);

    if (!processor.checkBusesLayoutSupported(layout) || !processor.setBusesLayout(layout))
        return false;
    const int outputs = processor.getTotalNumOutputChannels();
    // Four inputs leave room for a stereo main input plus a stereo side-chain.
    if (outputs < 1 || outputs > 2 || processor.getTotalNumInputChannels() > 4)
        return false;
    if (isInstrument)
        return true;
    // getBus returns null when the processor has no input bus at all, which rules it out as an
    // effect.
    const auto* mainInput = processor.getBus(true, 0);
    return mainInput != nullptr && mainInput->getNumberOfChannels() >= 1;
}

} // namespace velmora
