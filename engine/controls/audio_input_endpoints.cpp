#include "engine/controls/audio_input_endpoints.h"

#include <map>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/controls/alsa_capture_names.h"
#include "platform/audio/alsa_pcm_hints.h"
#include "platform/audio/jack_audio_device.h"
#include "platform/audio/jack_library.h"

namespace velmora {
namespace {

constexpr int maxLabelledChannels = 128;

std::vector<std::string> channelLabels(int count)
{
    std::vector<std::string> labels;
    if (count < 1 || count > maxLabelledChannels)
        return labels;
    labels.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        labels.push_back("Input " + std::to_string(i));
    return labels;
}

class FrameworkCaptureDevices final : public CaptureDeviceSource {
public:
    FrameworkCaptureDevices()
    {
        quietJackLibraryMessages();
        addType(juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
        // Right after the framework's scan, so that both see the same devices.
        alsaPcms = alsaCapturePcmsByName(alsaPcmHints());
        addType(makeJackDeviceType().release());
    }

    std::string defaultCaptureIdentity() override
    {
        for (juce::AudioIODeviceType* type : types) {
            const juce::StringArray names = type->getDeviceNames(true);
            const int index = type->getDefaultDeviceIndex(true);
            if (index >= 0 && index < names.size())
                return identityOf(*type, names[index]);
        }
        return {};
    }

    std::vector<CaptureDeviceRecord> captureDevices() override
    {
        std::vector<CaptureDeviceRecord> records;
        for (juce::AudioIODeviceType* type : types) {
            for (const juce::String& name : type->getDeviceNames(true)) {
                CaptureDeviceRecord record;
                record.identity = identityOf(*type, name);
                record.name = name.toStdString();
                // The device's channel count; a device that cannot be opened keeps none.
                if (const std::unique_ptr<juce::AudioIODevice> device{type->createDevice({}, name)})
                    record.channelCount = device->getInputChannelNames().size();
                records.push_back(std::move(record));
            }
        }
        return records;
    }

private:
    void addType(juce::AudioIODeviceType* type)
    {
        if (type == nullptr)
            return;
        types.add(type);
        type->scanForDevices();
    }

    // The type's name in lowercase, ":" and what names the device: for ALSA the PCM
    // the listed name opens ("alsa:hw:CARD=PCH,DEV=0"), for JACK the client whose
    // ports it records ("jack:system"). A name the PCM hints do not explain (a device
    // that came or went between the two scans) keeps the listed name, so it can still
    // be chosen.
    std::string identityOf(const juce::AudioIODeviceType& type, const juce::String& device) const
    {
        if (device.isEmpty())
            return {};
        const std::string prefix = type.getTypeName().toLowerCase().toStdString() + ":";
        if (type.getTypeName() == alsaTypeName)
            if (const auto pcm = alsaPcms.find(device.toStdString()); pcm != alsaPcms.end())
                return prefix + pcm->second;
        return prefix + device.toStdString();
    }

    static constexpr const char* alsaTypeName = "ALSA";
    juce::OwnedArray<juce::AudioIODeviceType> types;
    std::map<std::string, std::string> alsaPcms; // listed ALSA capture name -> its PCM
};

} // namespace

std::vector<AudioInputEndpoint> availableAudioInputEndpoints(CaptureDeviceSource& source)
{
    std::vector<AudioInputEndpoint> list;
    try {
        const std::string defaultIdentity = source.defaultCaptureIdentity();
        for (const CaptureDeviceRecord& record : source.captureDevices()) {
            if (!record.active || !record.capture || !record.readable)
                continue;
            AudioInputEndpoint endpoint;
            endpoint.name = record.name;
            if (!record.identity.empty() && !record.name.empty())
                endpoint.identity = record.identity;
            endpoint.channelLabels = channelLabels(record.channelCount);
            const bool isDefault = !defaultIdentity.empty() && record.identity == defaultIdentity;
            list.insert(isDefault ? list.begin() : list.end(), std::move(endpoint));
        }
    } catch (...) {
        // A failing system call shortens the list; what was read so far stays.
    }

    // Later repeats of a name are numbered in order of appearance: N, N (2), N (3).
    std::map<std::string, int> seen;
    for (AudioInputEndpoint& endpoint : list) {
        const int count = ++seen[endpoint.name];
        if (count > 1)
            endpoint.name += " (" + std::to_string(count) + ")";
    }
    std::erase_if(list, [](const AudioInputEndpoint& endpoint) { return endpoint.identity.empty(); });
    return list;
}

std::vector<AudioInputEndpoint> availableAudioInputEndpoints()
{
    try {
        FrameworkCaptureDevices devices;
        return availableAudioInputEndpoints(devices);
    } catch (...) {
        return {};
    }
}

} // namespace velmora
