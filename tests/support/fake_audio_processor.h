#pragma once

// An in-process plug-in instance for tests of hosting code: its buses, the
// layouts it accepts, its role and the size of its state are set by the test.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <functional>
#include <utility>

namespace velmora::tests {

class FakeAudioProcessor final : public juce::AudioPluginInstance {
public:
    using LayoutRule = std::function<bool(const BusesLayout&)>;
    using Buses = BusesProperties;

    FakeAudioProcessor(const BusesProperties& buses, LayoutRule accepts, bool instrument = false)
        : juce::AudioPluginInstance(buses), rule(std::move(accepts)), isInstrument(instrument)
    {}

    // Main buses of the given channel counts (0: no bus), plus a stereo
    // side-chain input when asked.
    static Buses buses(int inputs, int outputs, bool sidechain = false)
    {
        BusesProperties properties;
        const auto set = [](int channels) { return juce::AudioChannelSet::canonicalChannelSet(channels); };
        if (inputs > 0)
            properties = properties.withInput("Input", set(inputs), true);
        if (sidechain)
            properties = properties.withInput("Sidechain", juce::AudioChannelSet::stereo(), true);
        if (outputs > 0)
            properties = properties.withOutput("Output", set(outputs), true);
        return properties;
    }

    std::size_t stateBytes = 16;
    bool midiInput = true;
    int prepared = 0;
    int released = 0;

    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        description.name = "Fake";
        description.pluginFormatName = "Fake";
        description.isInstrument = isInstrument;
    }
    const juce::String getName() const override { return "Fake"; }
    bool isBusesLayoutSupported(const BusesLayout& layout) const override { return rule(layout); }
    void prepareToPlay(double, int) override { ++prepared; }
    void releaseResources() override { ++released; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return midiInput; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& data) override { data.setSize(stateBytes, true); }
    void setStateInformation(const void*, int) override {}

private:
    LayoutRule rule;
    bool isInstrument;
};

} // namespace velmora::tests
