#pragma once

// A memory-only audio device for the self-checks: the arrangement engine opens and
// starts it like a sound card, but it plays nothing by itself. The check runs the
// started callback on its own control audio thread (or renders blocks without a
// device) and reads the shared state to tell how often the engine opened, closed or
// restarted it. The type keeps the name "Windows Audio"; nothing selects a device by
// that name. Message thread, except what the check's own audio thread calls on the
// callback.

#include <cstdint>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>

namespace velmora_test {

class FakeAudioDevice;

inline constexpr const char* fakeAudioDeviceName = "Velmora memory-only audio device";
inline constexpr const char* fakeAudioDeviceTypeName = "Windows Audio";
inline constexpr const char* fakeAudioDeviceRefusal = "The fixture is output-only stereo.";

struct FakeAudioDeviceState {
    juce::AudioIODeviceCallback* callback = nullptr;
    FakeAudioDevice* openDevice = nullptr;
    int openCount = 0;
    int closeCount = 0;
    int startCount = 0;
};

class FakeAudioDevice final : public juce::AudioIODevice {
public:
    explicit FakeAudioDevice(std::shared_ptr<FakeAudioDeviceState> state);
    ~FakeAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;
    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                      int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start(juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    bool hasControlPanel() const override;
    bool showControlPanel() override;
    bool setAudioPreprocessingEnabled(bool) override;
    int getXRunCount() const noexcept override;

    const std::shared_ptr<FakeAudioDeviceState> state;

private:
    // Tells the registered callback that the device stopped, when this device delivers.
    void endCallback();

    juce::BigInteger outputs;
    double rate = 8000.0;
    int bufferSize = 64;
    bool opened = false;
};

class FakeAudioDeviceType final : public juce::AudioIODeviceType {
public:
    explicit FakeAudioDeviceType(std::shared_ptr<FakeAudioDeviceState> state);
    ~FakeAudioDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

    std::shared_ptr<FakeAudioDeviceState> state;
};

} // namespace velmora_test
