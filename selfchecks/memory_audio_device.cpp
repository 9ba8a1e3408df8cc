/*
 * Implements an output-only stereo device that moves no samples, and the device type that creates
 * it. The type passes one shared state to each device it creates, so the open, close and start
 * counts run on when one device replaces another. A device has to be opened before start registers
 * a callback, and close ends that callback before it marks the device closed. Only the device
 * recorded as open may stop the callback.
 */
#include "selfchecks/memory_audio_device.h"

namespace velmora_test {

FakeAudioDevice::FakeAudioDevice(std::shared_ptr<FakeAudioDeviceState> shared)
    : juce::AudioIODevice(fakeAudioDeviceName, fakeAudioDeviceTypeName), state(std::move(shared))
{}

FakeAudioDevice::~FakeAudioDevice()
{
    // Deleting an open device counts as a close and clears its entry in the shared state, which
    // outlives the device.
    close();
}

juce::StringArray FakeAudioDevice::getOutputChannelNames()
{
    return {"Left", "Right"};
}

juce::StringArray FakeAudioDevice::getInputChannelNames()
{
    return {};
}

juce::Array<double> FakeAudioDevice::getAvailableSampleRates()
{
    return {8000.0, 44100.0, 48000.0};
}

juce::Array<int> FakeAudioDevice::getAvailableBufferSizes()
{
    return {64, 256};
}

int FakeAudioDevice::getDefaultBufferSize()
{
    return 64;
}

juce::String FakeAudioDevice::open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                   double sampleRate, int bufferSizeSamples)
{
    // A non-empty return value is how JUCE learns that opening failed. One input with two outputs
    // is refused here, before the counts or the open device change.
    if (inputChannels.countNumberOfSetBits() != 0 || outputChannels.countNumberOfSetBits() != 2)
        return fakeAudioDeviceRefusal;
    rate = sampleRate;
    bufferSize = bufferSizeSamples;
    outputs = outputChannels;
    opened = true;
    ++state->openCount;
    state->openDevice = this;
    return {};
}

void FakeAudioDevice::endCallback()
{
    // A device that is no longer the recorded one leaves the callback alone, since it may by then
    // belong to its successor.
    if (state->openDevice == this && state->callback != nullptr) {
        auto* previous = state->callback;
        // Cleared before the notification, so a callback that calls stop or close from
        // audioDeviceStopped is not told a second time.
        state->callback = nullptr;
        previous->audioDeviceStopped();
    }
}

void FakeAudioDevice::close()
{
    if (!opened)
        return;
    // Runs while the device still counts as open, so the callback hears of the stop before isOpen
    // turns false.
    endCallback();
    opened = false;
    ++state->closeCount;
    if (state->openDevice == this)
        state->openDevice = nullptr;
}

bool FakeAudioDevice::isOpen()
{
    return opened;
}

void FakeAudioDevice::start(juce::AudioIODeviceCallback* callback)
{
    // An earlier callback is stopped even when the new one is then refused, so start with null
    // works as a stop.
    endCallback();
    if (!opened || callback == nullptr)
        return;
    // Set before the callback is told, so isPlaying already answers true inside
    // audioDeviceAboutToStart.
    state->callback = callback;
    ++state->startCount;
    callback->audioDeviceAboutToStart(this);
}

void FakeAudioDevice::stop()
{
    endCallback();
}

bool FakeAudioDevice::isPlaying()
{
    return opened && state->openDevice == this && state->callback != nullptr;
}

juce::String FakeAudioDevice::getLastError()
{
    return {};
}

int FakeAudioDevice::getCurrentBufferSizeSamples()
{
    return bufferSize;
}

double FakeAudioDevice::getCurrentSampleRate()
{
    return rate;
}

int FakeAudioDevice::getCurrentBitDepth()
{
    return 32;
}

juce::BigInteger FakeAudioDevice::getActiveOutputChannels() const
{
    return outputs;
}

juce::BigInteger FakeAudioDevice::getActiveInputChannels() const
{
    return {};
}

int FakeAudioDevice::getOutputLatencyInSamples()
{
    return 0;
}

int FakeAudioDevice::getInputLatencyInSamples()
{
    return 0;
}

bool FakeAudioDevice::hasControlPanel() const
{
    return false;
}

// The base asserts here: it expects only devices with a panel to be asked.
bool FakeAudioDevice::showControlPanel()
{
    return false;
}

bool FakeAudioDevice::setAudioPreprocessingEnabled(bool)
{
    return false;
}

int FakeAudioDevice::getXRunCount() const noexcept
{
    return -1;
}

FakeAudioDeviceType::FakeAudioDeviceType(std::shared_ptr<FakeAudioDeviceState> shared)
    : juce::AudioIODeviceType(fakeAudioDeviceTypeName), state(std::move(shared))
{}

FakeAudioDeviceType::~FakeAudioDeviceType() = default;

void FakeAudioDeviceType::scanForDevices() {}

juce::StringArray FakeAudioDeviceType::getDeviceNames(bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return {fakeAudioDeviceName};
}

int FakeAudioDeviceType::getDefaultDeviceIndex(bool forInput) const
{
    return forInput ? -1 : 0;
}

int FakeAudioDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    // With one output name, each non-null device maps to index 0 without a look at which device it
    // is.
    return device == nullptr || asInput ? -1 : 0;
}

bool FakeAudioDeviceType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice(const juce::String& outputDeviceName,
                                                       const juce::String& inputDeviceName)
{
    if (inputDeviceName.isNotEmpty() || outputDeviceName != fakeAudioDeviceName)
        return nullptr;
    // The caller owns the raw pointer; the state stays shared with this type.
    return new FakeAudioDevice(state);
}

} // namespace velmora_test
