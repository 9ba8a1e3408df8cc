#pragma once

// Fakes for driving a whole ArrangementEngine in tests: built-in effect slots whose
// processing is chosen by their identifier, a factory that makes them, and a
// synthetic audio device whose callbacks the test runs by hand. At 120 BPM in 4/4
// one bar lasts two seconds: 96,000 frames at 48 kHz.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/graph/plugin_slot.h"
#include "model/song.h"
#include "tests/support/plugin_instance_stub.h"

namespace velmora::tests {

// A processor factory whose built-in slots come from `createBuiltin` and which accepts
// every hosted plug-in and channel layout.
inline arrangement_detail::EngineProcessorFactory
builtinFactory(std::function<std::unique_ptr<juce::AudioPluginInstance>(const PluginState&)> createBuiltin)
{
    arrangement_detail::EngineProcessorFactory f;
    f.createBuiltin = std::move(createBuiltin);
    f.pluginStillExists = [](const juce::PluginDescription&) { return true; };
    f.applyChannelStripLayout = [](juce::AudioProcessor&, bool, bool) { return true; };
    return f;
}

// What a fake effect does to the processing buffer, by slot identifier:
// "gain.<factor>" scales, "dc.<value>" replaces the signal by a constant,
// "throws" throws, "nan" writes NaN, "level" outputs its parameter "amount";
// anything else passes through. Any of them holds the block it is in when the test
// asks (holdNextBlock), as a slow plug-in holds the audio thread.
class FakeEffect final : public PluginInstanceStub {
public:
    FakeEffect(std::string identifier, int latency)
        : PluginInstanceStub("Fake effect", "Velmora", false, stereoBuses(true)), identifier(std::move(identifier))
    {
        setLatencySamples(latency);
        if (this->identifier.rfind("gain.", 0) == 0) {
            mode = Mode::Gain;
            factor = std::stof(this->identifier.substr(5));
        } else if (this->identifier.rfind("dc.", 0) == 0) {
            mode = Mode::Constant;
            factor = std::stof(this->identifier.substr(3));
        } else if (this->identifier == "throws") {
            mode = Mode::Throw;
        } else if (this->identifier == "nan") {
            mode = Mode::NotANumber;
        } else if (this->identifier == "level") {
            mode = Mode::Level;
            auto parameter = std::make_unique<LevelParameter>();
            level = parameter.get();
            addHostedParameter(std::move(parameter));
        }
    }

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocks;
        if (holdAsked.exchange(false, std::memory_order_acq_rel)) {
            holding.store(true, std::memory_order_release);
            // A test that failed before letting go does not leave the audio thread here.
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!released.exchange(false, std::memory_order_acq_rel) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            holding.store(false, std::memory_order_release);
        }
        const int frames = buffer.getNumSamples();
        for (int c = 0; c < 2; ++c) {
            float* data = buffer.getWritePointer(c);
            switch (mode) {
            case Mode::Throw:
                throw std::runtime_error("fake failure");
            case Mode::NotANumber:
                std::fill_n(data, frames, std::numeric_limits<float>::quiet_NaN());
                break;
            case Mode::Constant:
                std::fill_n(data, frames, factor);
                break;
            case Mode::Gain:
                juce::FloatVectorOperations::multiply(data, factor, frames);
                break;
            case Mode::Level:
                std::fill_n(data, frames, level->getValue());
                break;
            case Mode::PassThrough:
                break;
            }
        }
    }

    enum class Mode { PassThrough, Gain, Constant, Throw, NotANumber, Level };

    // The next block waits inside the effect until the test lets it go on.
    void holdNextBlock() { holdAsked.store(true, std::memory_order_release); }
    bool isHolding() const { return holding.load(std::memory_order_acquire); }
    void letGo() { released.store(true, std::memory_order_release); }

    std::string identifier;
    Mode mode = Mode::PassThrough;
    float factor = 1.0f;
    // The hosted parameter "amount" of a "level" effect, 0-1.
    struct LevelParameter final : juce::AudioPluginInstance::HostedParameter {
        float getValue() const override { return value; }
        void setValue(float newValue) override { value = newValue; }
        float getDefaultValue() const override { return 1.0f; }
        juce::String getName(int) const override { return "Amount"; }
        juce::String getLabel() const override { return {}; }
        float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }
        juce::String getParameterID() const override { return "amount"; }
        float value = 1.0f;
    };
    LevelParameter* level = nullptr;
    int blocks = 0;

private:
    std::atomic<bool> holdAsked{false}, holding{false}, released{false};
};

// Makes FakeEffects for "Velmora" slots; latency.<n> in the slot's name sets the
// effect's initial latency. Keeps a pointer to every effect it made.
struct FakeEffectHost {
    std::vector<FakeEffect*> made;

    arrangement_detail::EngineProcessorFactory factory()
    {
        return builtinFactory([this](const PluginState& slot) -> std::unique_ptr<juce::AudioPluginInstance> {
            int latency = 0;
            if (const auto at = slot.name.find("latency."); at != std::string::npos)
                latency = std::stoi(slot.name.substr(at + 8));
            auto effect = std::make_unique<FakeEffect>(slot.identifier, latency);
            made.push_back(effect.get());
            return effect;
        });
    }
};

// An engine whose "Velmora" slots are FakeEffects, with `song` loaded for playback.
struct FakeEffectEngine {
    FakeEffectEngine(const Song& song, double rate)
    {
        engine.setProcessorFactory(host.factory());
        engine.load(song, false, rate);
    }
    FakeEffectHost host;
    ArrangementEngine engine;
};

inline PluginState fakeEffectSlot(const std::string& identifier, int latency = 0, const std::string& id = "fx-1")
{
    PluginState slot;
    slot.id = id;
    slot.name = "Fake latency." + std::to_string(latency);
    slot.format = "Velmora";
    slot.identifier = identifier;
    return slot;
}

// A built-in instrument slot ("Velmora" format) of the given identity.
inline PluginState instrumentSlot(const std::string& id, const std::string& name, const std::string& identifier)
{
    PluginState slot;
    slot.id = id;
    slot.name = name;
    slot.format = "Velmora";
    slot.identifier = identifier;
    slot.instrument = true;
    return slot;
}

// A synthetic output device; the test calls run() to play one device block.
class FakeDevice final : public juce::AudioIODevice {
public:
    FakeDevice(const juce::String& name, double rate, int outputs)
        : juce::AudioIODevice(name, "Synthetic"), rate(rate), outputs(outputs), rates({rate}), buffers({256})
    {}
    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < outputs; ++i)
            names.add("Out " + juce::String(i + 1));
        return names;
    }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return rates; }
    juce::Array<int> getAvailableBufferSizes() override { return buffers; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputChannels, double sampleRate,
                      int bufferSize) override
    {
        if (openError.isNotEmpty())
            return openError;
        if (rates.contains(sampleRate))
            rate = sampleRate;
        if (buffers.contains(bufferSize))
            buffer = bufferSize;
        activeOutputs = outputChannels;
        activeOutputs.setRange(outputs, 64, false);
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    ~FakeDevice() override
    {
        for (auto* kept : {record.get(), started.get()})
            if (kept != nullptr && *kept == this)
                *kept = nullptr;
    }
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (started != nullptr)
            *started = this;
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
    }
    void stop() override
    {
        if (auto* old = std::exchange(callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return buffer; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Plays one block into `channels` buffers of `frames` frames.
    void run(std::vector<std::vector<float>>& buffers, int frames)
    {
        std::vector<float*> pointers;
        for (auto& buffer : buffers) {
            buffer.assign(static_cast<std::size_t>(frames), 1.0f);
            pointers.push_back(buffer.data());
        }
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext(nullptr, 0, pointers.data(), static_cast<int>(pointers.size()),
                                                       frames, {});
    }

    double rate;
    int outputs;
    juce::Array<double> rates; // what the device offers
    juce::Array<int> buffers;
    int buffer = 256;
    juce::String openError; // refuses to open with this text when set
    juce::BigInteger activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    // The type's `lastDevice` and `startedDevice`, cleared when this device goes.
    std::shared_ptr<FakeDevice*> record, started;
};

// Offers the listed output devices; remembers the last device it made and the last it
// started (each null once that device is gone).
class FakeDeviceType final : public juce::AudioIODeviceType {
public:
    FakeDeviceType(std::vector<std::string> names, double rate, int outputs = 2)
        : juce::AudioIODeviceType("Synthetic"), names(std::move(names)), rate(rate), outputs(outputs)
    {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        juce::StringArray list;
        if (!wantInputNames)
            for (const auto& name : names)
                list.add(name);
        return list;
    }
    int getDefaultDeviceIndex(bool forInput) const override { return forInput || names.empty() ? -1 : 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        return asInput || device == nullptr ? -1 : getDeviceNames(false).indexOf(device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override
    {
        if (!getDeviceNames(false).contains(outputName))
            return nullptr;
        auto* device = new FakeDevice(outputName, rate, outputs);
        if (!rates.empty())
            device->rates = juce::Array<double>(rates.data(), static_cast<int>(rates.size()));
        device->buffers = juce::Array<int>(buffers.data(), static_cast<int>(buffers.size()));
        if (std::find(failing.begin(), failing.end(), outputName.toStdString()) != failing.end())
            device->openError = "The device is busy.";
        device->record = lastDevice;
        device->started = startedDevice;
        *lastDevice = device;
        return device;
    }

    std::vector<std::string> names;
    double rate;
    int outputs;
    std::vector<double> rates; // empty: only `rate`
    std::vector<int> buffers{256};
    std::vector<std::string> failing; // devices that refuse to open
    // Shared so the test can read it after the engine took the type.
    std::shared_ptr<FakeDevice*> lastDevice = std::make_shared<FakeDevice*>(nullptr);
    // The last device started: the one playing, not a later probe of the settings.
    std::shared_ptr<FakeDevice*> startedDevice = std::make_shared<FakeDevice*>(nullptr);
};

} // namespace velmora::tests
