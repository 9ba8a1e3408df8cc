#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/controls/audio_input_endpoints.h"

namespace velmora {
namespace {

class FakeDevices final : public CaptureDeviceSource {
public:
    std::string defaultIdentity;
    std::vector<CaptureDeviceRecord> records;
    bool failEnumeration = false;

    std::string defaultCaptureIdentity() override { return defaultIdentity; }
    std::vector<CaptureDeviceRecord> captureDevices() override
    {
        if (failEnumeration)
            throw std::runtime_error("device enumeration failed");
        return records;
    }
};

CaptureDeviceRecord device(std::string identity, std::string name, int channels = 2)
{
    CaptureDeviceRecord record;
    record.identity = std::move(identity);
    record.name = std::move(name);
    record.channelCount = channels;
    return record;
}

std::vector<std::string> namesOf(const std::vector<AudioInputEndpoint>& list)
{
    std::vector<std::string> names;
    for (const AudioInputEndpoint& endpoint : list)
        names.push_back(endpoint.name + " = " + endpoint.identity);
    return names;
}

TEST(AudioInputEndpoints, ListsTheDefaultFirstWithUniqueNamesAndChannelLabels)
{
    FakeDevices devices;
    CaptureDeviceRecord inactive = device("alsa:hw:5", "Sleeping");
    inactive.active = false;
    CaptureDeviceRecord playback = device("alsa:hw:6", "Speakers");
    playback.capture = false;
    CaptureDeviceRecord locked = device("alsa:hw:7", "Locked");
    locked.readable = false;
    devices.records = {device("alsa:hw:0", "USB Interface", 4),
                       device("alsa:hw:1", "USB Interface", 0),
                       device("alsa:hw:2", "", 2),
                       device("", "Nameless identity", 2),
                       inactive,
                       playback,
                       locked,
                       device("alsa:hw:3", "USB Interface", 129),
                       device("jack:system", "Built-in", 128)};
    devices.defaultIdentity = "jack:system"; // enumerated last, listed first

    const std::vector<AudioInputEndpoint> list = availableAudioInputEndpoints(devices);
    EXPECT_EQ(namesOf(list),
              (std::vector<std::string>{"Built-in = jack:system", "USB Interface = alsa:hw:0",
                                        "USB Interface (2) = alsa:hw:1", "USB Interface (3) = alsa:hw:3"}));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].channelLabels.size(), 128u);
    EXPECT_EQ(list[0].channelLabels.front(), "Input 1");
    EXPECT_EQ(list[0].channelLabels.back(), "Input 128");
    EXPECT_EQ(list[1].channelLabels, (std::vector<std::string>{"Input 1", "Input 2", "Input 3", "Input 4"}));
    EXPECT_TRUE(list[2].channelLabels.empty()); // no channels reported: kept without labels
    EXPECT_TRUE(list[3].channelLabels.empty()); // more than 128 channels
}

TEST(AudioInputEndpoints, FailuresGiveShorterOrEmptyLists)
{
    FakeDevices none;
    EXPECT_TRUE(availableAudioInputEndpoints(none).empty());
    FakeDevices failing;
    failing.records = {device("alsa:hw:0", "Mic")};
    failing.failEnumeration = true;
    EXPECT_TRUE(availableAudioInputEndpoints(failing).empty());
}

TEST(AudioInputEndpoints, TheSystemListHasStableIdentitiesAndUniqueNames)
{
    // No sound card is needed: whatever the machine reports must be well formed.
    const std::vector<AudioInputEndpoint> list = availableAudioInputEndpoints();
    std::set<std::string> names;
    for (const AudioInputEndpoint& endpoint : list) {
        EXPECT_TRUE(endpoint.identity.rfind("alsa:", 0) == 0 || endpoint.identity.rfind("jack:", 0) == 0)
            << endpoint.identity;
        EXPECT_FALSE(endpoint.name.empty());
        EXPECT_TRUE(names.insert(endpoint.name).second) << endpoint.name;
        EXPECT_LE(endpoint.channelLabels.size(), 128u);
    }
}

} // namespace
} // namespace velmora
