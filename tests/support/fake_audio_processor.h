#pragma once

// An in-process plug-in instance for tests of hosting code: its buses, the
// layouts it accepts, its role and the size of its state are set by the test.

#include <cstddef>
#include <functional>
#include <utility>

#include "tests/support/plugin_instance_stub.h"

namespace velmora::tests {

class FakeAudioProcessor final : public PluginInstanceStub {
public:
    using LayoutRule = std::function<bool(const BusesLayout&)>;
    using Buses = BusesProperties;

    FakeAudioProcessor(const BusesProperties& buses, LayoutRule accepts, bool instrument = false)
        : PluginInstanceStub("Fake", "Fake", instrument, buses), rule(std::move(accepts))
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

    bool isBusesLayoutSupported(const BusesLayout& layout) const override { return rule(layout); }
    void prepareToPlay(double, int) override { ++prepared; }
    void releaseResources() override { ++released; }
    bool acceptsMidi() const override { return midiInput; }
    void getStateInformation(juce::MemoryBlock& data) override { data.setSize(stateBytes, true); }

private:
    LayoutRule rule;
};

} // namespace velmora::tests
