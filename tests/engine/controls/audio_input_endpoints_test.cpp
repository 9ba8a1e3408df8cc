/*
 * Checks the list of audio inputs offered for recording: which devices it keeps, how it names and
 * orders them, and which identity goes with each name. The first tests feed
 * availableAudioInputEndpoints from an in-memory device source, so results are exact on any
 * machine; another runs it on the real system and checks only the form of what comes back. The
 * ALSA name pairing is tested on its own with handmade hints. The last test joins the two through
 * the real ALSA library, by writing a configuration file into the home folder and removing it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/controls/alsa_capture_names.h"
#include "engine/controls/audio_input_endpoints.h"

namespace velmora {
namespace {

class FakeDevices final : public CaptureDeviceSource {
public:
    std::string defaultIdentity;
    std::vector<CaptureDeviceRecord> records;
    // Makes captureDevices() throw, while the default identity can still be asked for.
    bool failEnumeration = false;

    std::string defaultCaptureIdentity() override { return defaultIdentity; }
    std::vector<CaptureDeviceRecord> captureDevices() override
    {
        if (failEnumeration)
            throw std::runtime_error("device enumeration failed");
        return records;
    }
};

// The flags for active, capture and readable keep the record's own defaults, so a test changes
// just the one it is about.
CaptureDeviceRecord device(std::string identity, std::string name, int channels = 2)
{
    CaptureDeviceRecord record;
    record.identity = std::move(identity);
    record.name = std::move(name);
    record.channelCount = channels;
    return record;
}

// Joining name and identity lets one comparison check order, naming and pairing together.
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
    // Of these nine records, five drop out: the one without a name, the one without an identity,
    // and the inactive, playback and unreadable ones. An odd channel count alone does not remove a
    // device.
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
    // The first device of a repeated name stays plain, and later ones get (2) and (3) in the order
    // they were enumerated.
    EXPECT_EQ(namesOf(list),
              (std::vector<std::string>{"Built-in = jack:system", "USB Interface = alsa:hw:0",
                                        "USB Interface (2) = alsa:hw:1", "USB Interface (3) = alsa:hw:3"}));
    ASSERT_EQ(list.size(), 4u);
    // 128 channels is the most that still get labels; the device with 129 below gets none at all
    // instead of a shortened list.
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
    // The source has a valid record, but the exception must not reach the caller: the list comes
    // back empty.
    failing.failEnumeration = true;
    EXPECT_TRUE(availableAudioInputEndpoints(failing).empty());
}

TEST(AudioInputEndpoints, TheSystemListHasStableIdentitiesAndUniqueNames)
{
    // No sound card is needed: whatever the machine reports must be well formed.
    const std::vector<AudioInputEndpoint> list = availableAudioInputEndpoints();
    std::set<std::string> names;
    for (const AudioInputEndpoint& endpoint : list) {
        // rfind with position 0 matches only at the start of the string, so this is a prefix test.
        // On a machine without inputs the loop does not run and the test passes.
        EXPECT_TRUE(endpoint.identity.rfind("alsa:", 0) == 0 || endpoint.identity.rfind("jack:", 0) == 0)
            << endpoint.identity;
        EXPECT_FALSE(endpoint.name.empty());
        EXPECT_TRUE(names.insert(endpoint.name).second) << endpoint.name;
        EXPECT_LE(endpoint.channelLabels.size(), 128u);
    }
}

// Each name the framework's ALSA type lists is paired with the PCM it opens: its
// filters, its description rule, the devices it adds by name and its numbering.
TEST(AudioInputEndpoints, EachListedAlsaNameIsPairedWithThePcmItOpens)
{
    using Pcms = std::map<std::string, std::string>;
    // The fields are the PCM to open, its description and its direction, where an empty direction
    // means both. The twins differ in nothing but the card, and the line break in the description
    // becomes "; " in the listed name.
    const AlsaPcmHint twinA{"hw:CARD=Device,DEV=0", "USB Audio Device\nUSB Audio", ""};
    const AlsaPcmHint twinB{"hw:CARD=Device_1,DEV=0", "USB Audio Device\nUSB Audio", ""};
    const AlsaPcmHint defaultDevice{"default", "Default Audio Device", ""};
    struct Case {
        const char* name;
        std::vector<AlsaPcmHint> hints;
        Pcms expected;
    };
    // Here numbering starts at (1) on the first twin and follows the order of the hints, so
    // swapping them swaps which PCM a name opens. "default" and "pulse" are added under fixed
    // names unless a hint without a direction already lists them; this is why the input-only
    // default in the last case appears under two names.
    const Case cases[] = {
        {"two identical interfaces, told apart by their cards",
         {defaultDevice, twinA, twinB},
         {{"Default Audio Device", "default"},
          {"USB Audio Device; USB Audio (1)", "hw:CARD=Device,DEV=0"},
          {"USB Audio Device; USB Audio (2)", "hw:CARD=Device_1,DEV=0"},
          {"Pulseaudio input", "pulse"}}},
        {"the same two listed the other way round",
         {defaultDevice, twinB, twinA},
         {{"Default Audio Device", "default"},
          {"USB Audio Device; USB Audio (1)", "hw:CARD=Device_1,DEV=0"},
          {"USB Audio Device; USB Audio (2)", "hw:CARD=Device,DEV=0"},
          {"Pulseaudio input", "pulse"}}},
        {"forms the framework leaves out or cannot record from",
         {{"null", "Discard all samples", ""},
          {"default:CARD=PCH", "HDA Intel PCH, Default", ""},
          {"sysdefault:CARD=PCH", "HDA Intel PCH, Default", ""},
          {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog", ""},
          {"dmix:CARD=PCH,DEV=0", "Direct sample mixing", ""},
          {"front:CARD=PCH,DEV=0", "Front speakers", "Output"},
          {"dsnoop:CARD=PCH,DEV=0", "Direct sample snooping", ""},
          {"hw:CARD=PCH,DEV=2", "", "Input"}},
         {{"Direct sample snooping", "dsnoop:CARD=PCH,DEV=0"},
          {"hw:CARD=PCH,DEV=2", "hw:CARD=PCH,DEV=2"}, // no description: the PCM's own name
          {"Default ALSA Input", "default"},
          {"Pulseaudio input", "pulse"}}},
        {"a default that is only an input is tried again under the framework's name",
         {{"default", "Default Audio Device", "Input"}, {"pulse", "PulseAudio Sound Server", ""}},
         {{"Default Audio Device", "default"},
          {"Default ALSA Input", "default"},
          {"PulseAudio Sound Server", "pulse"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(alsaCapturePcmsByName(c.hints), c.expected) << c.name;
}

// The system's own list, over two capture PCMs of one description that this test
// declares in its own home folder's ALSA configuration: each keeps its identity when
// the order, and with it the numbered name, changes.
TEST(AudioInputEndpoints, AnAlsaInputKeepsItsIdentityWhenTheDevicesAreReordered)
{
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::filesystem::path configuration = std::filesystem::path(home) / ".asoundrc";
    // The test overwrites and later deletes this file, so it refuses to run where one already
    // exists.
    ASSERT_FALSE(std::filesystem::exists(configuration));
    // Created after the check above, so an early exit there cannot delete a file the test did not
    // write. From here on the destructor removes the configuration however the test ends.
    struct Removal {
        std::filesystem::path path;
        ~Removal() { std::filesystem::remove(path); }
    } removal{configuration};
    // Each call replaces the whole file, so the order of the argument is the order of declaration.
    // The null type needs no sound card, and the hint makes the PCM show up in ALSA's list. The
    // stream closes on return, so the next listing reads a complete file.
    const auto declare = [&](const std::vector<std::string>& pcms) {
        std::ofstream out(configuration, std::ios::trunc);
        for (const std::string& pcm : pcms)
            out << "pcm." << pcm << " {\n    type null\n    hint { show on description \"Twin Recorder\" }\n}\n";
    };
    // The prefix filter leaves out the machine's own devices, which would otherwise make the
    // result depend on where the test runs.
    const auto twins = [] {
        std::map<std::string, std::string> byName;
        for (const AudioInputEndpoint& endpoint : availableAudioInputEndpoints())
            if (endpoint.name.rfind("Twin Recorder", 0) == 0)
                byName[endpoint.name] = endpoint.identity;
        return byName;
    };
    declare({"velmoraTwinA", "velmoraTwinB"});
    EXPECT_EQ(twins(),
              (std::map<std::string, std::string>{{"Twin Recorder (1)", "alsa:velmoraTwinA"},
                                                  {"Twin Recorder (2)", "alsa:velmoraTwinB"}}));
    // This second listing runs in the same process, so it also needs the changed configuration to
    // be read again. "Twin Recorder (1)" now belongs to the other PCM, and a saved choice can
    // therefore rely on the identity but not on the name.
    declare({"velmoraTwinB", "velmoraTwinA"});
    EXPECT_EQ(twins(),
              (std::map<std::string, std::string>{{"Twin Recorder (1)", "alsa:velmoraTwinB"},
                                                  {"Twin Recorder (2)", "alsa:velmoraTwinA"}}));
}

} // namespace
} // namespace velmora
