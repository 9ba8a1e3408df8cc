/*
 * Answers the recorder's device queries with constants: two inputs, no outputs, blocks of 128
 * samples, 24 bits, open and playing from the start. Only the sample rate and the mask of active
 * inputs can vary; both are public fields read afresh by their getters, so a change shows at the
 * next query.
 */
#pragma once

// The synthetic input device of the quick recorder's self-check: it opens nothing and
// never calls back; the check changes its rate and inputs and delivers the callbacks.

#include "engine/live/audio_recorder.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace velmora {

class AudioRecorderTestAccess::Device final : public juce::AudioIODevice {
public:
    // Bit 0 stands for input "One", so the device starts as mono; setting bit 1 as well makes
    // "Two" active.
    Device() : juce::AudioIODevice("Synthetic quick recorder", "Test") { activeInputs.setBit(0); }

    double sampleRate = 48000.0;
    juce::BigInteger activeInputs;

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {"One", "Two"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0, 44100.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {128}; }
    int getDefaultBufferSize() override { return 128; }
    // JUCE takes an empty error string as success, so opening succeeds whatever channels or rate
    // are asked for.
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 128; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

} // namespace velmora
