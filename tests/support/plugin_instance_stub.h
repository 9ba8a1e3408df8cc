#pragma once

// The do-nothing half of a hosted plug-in, for test stand-ins: one program, no
// editor, no tail, no state, silence. A stand-in derives from it and overrides
// only what it does differently. It takes MIDI when it is an instrument.

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace velmora::tests {

class PluginInstanceStub : public juce::AudioPluginInstance {
public:
    PluginInstanceStub(juce::String name, juce::String format, bool instrument, const BusesProperties& buses)
        : juce::AudioPluginInstance(buses),
          stubName(std::move(name)),
          stubFormat(std::move(format)),
          stubInstrument(instrument)
    {}

    // A stereo output, after a stereo input when asked.
    static BusesProperties stereoBuses(bool input)
    {
        BusesProperties buses;
        if (input)
            buses = buses.withInput("Input", juce::AudioChannelSet::stereo(), true);
        return buses.withOutput("Output", juce::AudioChannelSet::stereo(), true);
    }

    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description.name = stubName;
        description.pluginFormatName = stubFormat;
        description.isInstrument = stubInstrument;
    }
    const juce::String getName() const override { return stubName; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return stubInstrument; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    juce::String stubName;
    juce::String stubFormat;
    bool stubInstrument;
};

} // namespace velmora::tests
