#pragma once

// What the program's own processors share as plug-in instances: one program, an
// editor, no MIDI out, the description under the "Velmora" format, and the float
// parameters the host and the state blob see in index order. The built-in
// instrument, the stock effect and Sound Lab derive from it and add their sound.

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace velmora {

class BuiltinProcessorBase : public juce::AudioPluginInstance {
public:
    // How a processor names itself in its plug-in description.
    struct Identity {
        juce::String fileOrIdentifier; // such as "velmora.instrument.polysynth"
        juce::String uniqueKey; // hashed into the description's unique id
        juce::String version;
        bool isInstrument = true; // an instrument takes MIDI and has no audio input
        juce::String programName; // the one program's name
    };

    // The float parameters in index order (the framework's list owns them).
    const std::vector<juce::AudioParameterFloat*>& floatParameters() const noexcept { return parameters; }
    // Parameters added before the kind's later additions: their count.
    int legacyParameterCount() const noexcept { return legacyCount; }
    // Null when no parameter has the id.
    juce::AudioParameterFloat* parameter(const std::string& id) const noexcept;

    // juce::AudioProcessor
    void releaseResources() override { reset(); }
    using juce::AudioPluginInstance::processBlock;
    bool acceptsMidi() const override { return identity.isInstrument; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return identity.programName; }
    void changeProgramName(int, const juce::String&) override {}
    void fillInPluginDescription(juce::PluginDescription& description) const override;

protected:
    BuiltinProcessorBase(const BusesProperties& buses, Identity processorIdentity);

    // Adds a hosted float parameter at the end of floatParameters().
    juce::AudioParameterFloat* addFloatParameter(const juce::String& id, const juce::String& name,
                                                 juce::NormalisableRange<float> range, float defaultValue);
    // An instrument's one layout: a stereo output and no input.
    static bool isStereoInstrumentLayout(const BusesLayout& layouts);

    std::vector<juce::AudioParameterFloat*> parameters; // filled by addFloatParameter only
    int legacyCount = 0;

private:
    Identity identity;
};

} // namespace velmora
