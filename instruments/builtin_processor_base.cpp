/*
 * Holds the parameter bookkeeping and the self-description that the derived processors share.
 * Derived constructors call addFloatParameter once per parameter, and the resulting vector gives
 * them lookup by id and access by index without asking the framework. The identity passed at
 * construction later fills the plug-in description.
 */
#include "instruments/builtin_processor_base.h"

#include <memory>
#include <utility>

namespace velmora {

BuiltinProcessorBase::BuiltinProcessorBase(const BusesProperties& buses, Identity processorIdentity)
    : juce::AudioPluginInstance(buses), identity(std::move(processorIdentity))
{}

juce::AudioParameterFloat* BuiltinProcessorBase::parameter(const std::string& id) const noexcept
{
    for (auto* candidate : parameters)
        if (candidate->getParameterID() == juce::StringRef(id.c_str()))
            return candidate;
    return nullptr;
}

juce::AudioParameterFloat* BuiltinProcessorBase::addFloatParameter(const juce::String& id, const juce::String& name,
                                                                   juce::NormalisableRange<float> range,
                                                                   float defaultValue)
{
    auto parameter = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, name, range, defaultValue);
    // The raw pointer is taken before the move empties the unique_ptr. The framework owns the
    // parameter from then on, so the vector must never delete it.
    auto* added = parameter.get();
    parameters.push_back(added);
    addHostedParameter(std::move(parameter));
    return added;
}

bool BuiltinProcessorBase::isStereoInstrumentLayout(const BusesLayout& layouts)
{
    return layouts.inputBuses.isEmpty() && !layouts.outputBuses.isEmpty()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void BuiltinProcessorBase::fillInPluginDescription(juce::PluginDescription& description) const
{
    description.name = getName();
    description.descriptiveName = getName();
    description.pluginFormatName = "Velmora";
    description.manufacturerName = "Velmora";
    description.version = identity.version;
    description.fileOrIdentifier = identity.fileOrIdentifier;
    description.isInstrument = identity.isInstrument;
    description.numInputChannels = identity.isInstrument ? 0 : 2;
    description.numOutputChannels = 2;
    // The id is a hash of the key text, so changing a processor's key changes the id that a host
    // sees for it.
    description.uniqueId = identity.uniqueKey.hashCode();
}

} // namespace velmora
